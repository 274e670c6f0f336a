#include <gtest/gtest.h>

#include <cstdlib>

#include "paragraph.hpp"
#include "png.hpp"

namespace {

// The paragraph drawn through the scene and rasterised matches the kept
// image. Regenerate it, after looking at it, with
//   build/<dir>/sorvane-text/sorvane_text_golden sorvane-text/tests/golden/paragraph.png
TEST(Golden, ParagraphMatchesTheKeptImage) {
  sorvane_text::Typesetter ts;
  auto px = sorvane_text_test::paragraph_pixels(ts);
  ASSERT_TRUE(px) << scene::message(px.error());
  const auto golden = sorvane_text_test::read_png(ORMEL_SOURCE_DIR "/sorvane-text/tests/golden/paragraph.png");
  ASSERT_TRUE(golden);
  ASSERT_EQ(golden->width, sorvane_text_test::kGoldenWidth);
  ASSERT_EQ(golden->height, sorvane_text_test::kGoldenHeight);
  // Anti-aliasing may move by a level or two between rasteriser versions;
  // a glyph that moves or changes shape does not.
  std::size_t off = 0, ink = 0;
  for (std::size_t i = 0; i < px->size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int((*px)[i + c]) - int(golden->rgba[i + c])));
    if (d > 24) ++off;
    if (golden->rgba[i] < 128) ++ink;
  }
  EXPECT_GT(ink, 2000u);  // the golden image holds text at all
  EXPECT_LT(off, 40u) << "pixels that differ from the golden image";
  if (off >= 40) {
    sorvane_text_test::write_png(ORMEL_BINARY_DIR "/paragraph-actual.png",
                                 {sorvane_text_test::kGoldenWidth, sorvane_text_test::kGoldenHeight, *px});
  }
}

}  // namespace
