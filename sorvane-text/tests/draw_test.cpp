#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/raster.hpp"
#include "scene/scene.hpp"
#include "sorvane_text/draw.hpp"
#include "sorvane_text/text_block.hpp"

namespace {

using sorvane_text::Typesetter;

Typesetter& ts() {
  static Typesetter t;
  return t;
}

// The scene a run should produce: its glyphs, then the decoration
// rectangles placed from the run's own metrics.
void expected_run(scene::Scene& s, const richtext::GlyphRun& run, const scene::Brush& brush, const scene::Affine& xf,
                  const scene::FontData& font) {
  scene::GlyphRun gr;
  gr.font = font;
  gr.font_size = run.font_size;
  gr.transform = xf;
  gr.normalized_coords = run.normalized_coords;
  gr.brush = brush;
  std::vector<scene::Glyph> glyphs;
  for (const auto& g : run.glyphs) glyphs.push_back({g.id, g.x, g.y});
  s.draw_glyphs(gr, glyphs);
  const auto rect = [&](float offset, float size) {
    const double top = run.baseline - offset;
    s.fill(scene::FillRule::NonZero, xf, brush, std::nullopt,
           scene::Rect{run.offset, top, run.offset + run.advance - run.hanging, top + size});
  };
  if (run.underline) rect(run.metrics.underline_offset, run.metrics.underline_size);
  if (run.strikethrough) rect(run.metrics.strikethrough_offset, run.metrics.strikethrough_size);
}

TEST(Draw, UnderlineAndStrikethroughFromTheRunMetrics) {
  const auto l = ts().layout("subrayado", 20, std::nullopt, 0, 1.2f, false, std::nullopt, 400, true, true, 0, 0);
  ASSERT_EQ(l.lines().size(), 1u);
  ASSERT_EQ(l.lines()[0].runs.size(), 1u);
  const auto& run = l.lines()[0].runs[0];
  // The underline lies below the baseline, the strikethrough above it.
  EXPECT_GT(run.baseline - run.metrics.underline_offset, run.baseline);
  EXPECT_LT(run.baseline - run.metrics.strikethrough_offset + run.metrics.strikethrough_size, run.baseline);
  EXPECT_GT(run.metrics.underline_size, 0.5f);

  const scene::Color red{1, 0, 0, 1};
  const auto xf = scene::Affine::translate(10, 20);
  scene::Scene got;
  sorvane_text::draw_layout(got, l, red, 10, 20);
  ASSERT_EQ(got.encoding().resources.glyph_runs.size(), 1u);
  scene::Scene want;
  expected_run(want, run, red, xf, got.encoding().resources.glyph_runs[0].font);
  EXPECT_EQ(got.encoding(), want.encoding());
}

// A justified, underlined box drawn on white and read back: no dark pixel
// in the underline rows past the box's edge, on the right for a
// left-to-right text, on the left for a right-to-left one. The runs of
// wrapped lines hold the hanging space the line broke at.
TEST(Draw, DecorationsEndWhereTheLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    bool rtl;
  } cases[] = {
      {"left-to-right", "Cada objeto cambia de manos con una firma: la taladradora esta disponible y la escalera no",
       false},
      {"right-to-left",
       "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D6\u05D4 \u05D8\u05E7\u05E1\u05D8 "
       "\u05D0\u05E8\u05D5\u05DA \u05E9\u05DC \u05DB\u05DE\u05D4 \u05E9\u05D5\u05E8\u05D5\u05EA "
       "\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA \u05E4\u05E9\u05D5\u05D8\u05D4 \u05E9\u05DC\u05D5\u05DD "
       "\u05E2\u05D5\u05DC\u05DD \u05D6\u05D4 \u05D8\u05E7\u05E1\u05D8 \u05D0\u05E8\u05D5\u05DA",
       true},
  };
  constexpr float kBox = 280;
  constexpr std::uint32_t kMargin = 20, kW = 320, kH = 200;
  for (const auto& c : cases) {
    const auto l = ts().layout(c.text, 16, kBox, 3, 1.2f, false, std::nullopt, 400, true, false, 0, 0);
    ASSERT_GE(l.lines().size(), 3u) << c.name;
    ASSERT_LT(l.height(), kH) << c.name;
    EXPECT_GT(l.lines()[0].metrics.trailing_whitespace, 0) << c.name;
    scene::Scene s;
    sorvane_text::draw_layout(s, l, scene::Color{0, 0, 0, 1}, kMargin, 0);
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
    ASSERT_TRUE(scene::rasterize(s, kW, kH, scene::colors::kWhite, px, scene::PixelLayout::RgbaStraight));
    std::size_t outside = 0;
    for (const auto& line : l.lines()) {
      for (const auto& run : line.runs) {
        const int top = static_cast<int>(std::floor(run.baseline - run.metrics.underline_offset));
        const int bottom = static_cast<int>(std::ceil(run.baseline - run.metrics.underline_offset +
                                                      run.metrics.underline_size));
        for (int y = top; y < bottom; ++y) {
          for (std::uint32_t x = 0; x < kW; ++x) {
            const bool past = c.rtl ? x < kMargin : x >= kMargin + static_cast<std::uint32_t>(kBox);
            if (past && px[(std::size_t(y) * kW + x) * 4] < 128) ++outside;
          }
        }
      }
    }
    EXPECT_EQ(outside, 0u) << c.name;
  }
}

TEST(Draw, RunsInTheirOwnColoursAndOneSharedFontBlobPerFile) {
  const std::vector<sorvane_text::ColorRun> runs{{0, 3, {1, 0, 0, 1}}};
  const auto l = ts().layout_runs("uno dos", 16, {0, 0, 1, 1}, runs, 0, 1.2f, 400, false, false, std::nullopt);
  scene::Scene got;
  sorvane_text::draw_layout_runs(got, l, 0, 0);
  const auto& recs = got.encoding().resources.glyph_runs;
  ASSERT_EQ(recs.size(), 2u);
  // Both runs come from Inter: the scene sees one font blob, so the
  // rasteriser loads the face once.
  EXPECT_EQ(recs[0].font, recs[1].font);
  scene::Scene want;
  expected_run(want, l.lines()[0].runs[0], scene::Color{1, 0, 0, 1}, scene::Affine::identity(), recs[0].font);
  expected_run(want, l.lines()[0].runs[1], scene::Color{0, 0, 1, 1}, scene::Affine::identity(), recs[0].font);
  EXPECT_EQ(got.encoding(), want.encoding());
  // A second typesetter's Inter is the same blob too.
  Typesetter other;
  scene::Scene again;
  sorvane_text::draw_layout(again, other.layout("uno", 16, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false,
                                                false, 0, 0),
                            scene::Color{}, 0, 0);
  EXPECT_EQ(again.encoding().resources.glyph_runs[0].font, recs[0].font);
  // The scene shares the font's bytes instead of copying them: the built-in
  // font's and a system file's (the colour emoji, mapped), whose blob is
  // also one per file across typesetters.
  EXPECT_EQ(recs[0].font.data.bytes().data(), l.lines()[0].runs[0].font.blob->bytes.data());
  const auto emoji_font = [](Typesetter& t) {
    const auto e = t.layout("\u23F0", 16, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
    scene::Scene s;
    sorvane_text::draw_layout(s, e, scene::Color{}, 0, 0);
    const auto& drawn = s.encoding().resources.glyph_runs;
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(e.lines()[0].runs[0].color_bitmap);
    EXPECT_EQ(drawn.at(0).font.data.bytes().data(), e.lines()[0].runs[0].font.blob->bytes.data());
    return drawn.at(0).font;
  };
  EXPECT_EQ(emoji_font(ts()), emoji_font(other));
}

TEST(Draw, EmptyLayoutDrawsNothing) {
  scene::Scene s;
  sorvane_text::draw_block(s, ts(), sorvane_text::TextBlock{});
  EXPECT_TRUE(s.is_empty());
}

}  // namespace

namespace {

TEST(Draw, SynthesisedItalicSlantsTheGlyphs) {
  const auto l = ts().layout("mono", 16, std::nullopt, 0, 1.2f, true, "Liberation Mono", 400, false, false, 0, 0);
  scene::Scene s;
  sorvane_text::draw_layout(s, l, scene::Color{}, 0, 0);
  const auto& rec = s.encoding().resources.glyph_runs.at(0);
  ASSERT_TRUE(rec.glyph_transform);
  // x' = x + k y with k = -tan 14°: tops lean right in a y-down space.
  EXPECT_NEAR(rec.glyph_transform->matrix[2], -0.2493, 1e-3);
}

}  // namespace
