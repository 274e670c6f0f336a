#include <gtest/gtest.h>

#include "richtext/layout.hpp"
#include "test_fonts.hpp"

namespace {

using namespace richtext;

TEST(Smoke, Basic) {
  auto fc = richtext_test::pinned_collection();
  for (auto& f : fc.family_names()) printf("family %s\n", f.c_str());
  for (auto& f : fc.generic_families(Generic::SansSerif)) printf("sans %s\n", f.c_str());
  for (auto& f : fc.generic_families(Generic::Emoji)) printf("emoji %s\n", f.c_str());
  LayoutContext cx;
  RangedBuilder b(cx, fc, "Hola mundo ⏰ مرحبا 你好");
  b.push_default(FontSize{16});
  auto l = b.build();
  l.break_all_lines(60);
  l.align(std::nullopt, Alignment::Start);
  for (auto& line : l.lines()) {
    printf("line %zu-%zu adv %.2f trail %.2f base %.2f [%.2f,%.2f]\n", line.text_start, line.text_end, line.metrics.advance,
           line.metrics.trailing_whitespace, line.metrics.baseline, line.metrics.min_coord, line.metrics.max_coord);
    for (auto& r : line.runs) printf("  run %zu-%zu glyphs %zu off %.2f adv %.2f color %d font %u\n", r.text_start, r.text_end, r.glyphs.size(), r.offset, r.advance, r.color_bitmap, r.font.index);
  }
}

}  // namespace
