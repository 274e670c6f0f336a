#include <gtest/gtest.h>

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
           scene::Rect{run.offset, top, run.offset + run.advance, top + size});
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

TEST(Draw, RunsInTheirOwnColoursAndOneFontBlobPerFile) {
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
