#include <gtest/gtest.h>

#include <algorithm>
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

// The scene drawn on white and read back, RGBA.
std::vector<std::uint8_t> pixels(const scene::Scene& s, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  EXPECT_TRUE(scene::rasterize(s, w, h, scene::colors::kWhite, px, scene::PixelLayout::RgbaStraight));
  return px;
}

// A band of the picture, in pixels: [x0, x1) × [y0, y1).
struct Band {
  double x0, x1, y0, y1;
  bool near(std::uint32_t x, std::uint32_t y) const {  // within a pixel of it, for the antialiased edge
    return x + 1 >= x0 && x <= x1 && y + 1 >= y0 && y <= y1;
  }
  bool covers(std::uint32_t x, std::uint32_t y) const {  // the whole pixel inside it
    return x >= x0 && x + 1 <= x1 && y >= y0 && y + 1 <= y1;
  }
};

// The decorations, drawn and read back beside the same text without them:
// every pixel they change lies in a band placed from the run's own metrics
// (below or above the baseline by the offset, as thick as the size, over the
// run's advance less its hanging white space), and every pixel wholly inside
// a band is the text's colour.
TEST(Draw, UnderlineAndStrikethroughFromTheRunMetrics) {
  const auto con = [](bool decorada) {
    return ts().layout("subrayado", 40, std::nullopt, 0, 1.2f, false, std::nullopt, 400, decorada, decorada, 0, 0);
  };
  const auto l = con(true);
  ASSERT_EQ(l.lines().size(), 1u);
  ASSERT_EQ(l.lines()[0].runs.size(), 1u);
  const auto& run = l.lines()[0].runs[0];
  // The underline lies below the baseline, the strikethrough above it.
  EXPECT_GT(run.baseline - run.metrics.underline_offset, run.baseline);
  EXPECT_LT(run.baseline - run.metrics.strikethrough_offset + run.metrics.strikethrough_size, run.baseline);
  EXPECT_GT(run.metrics.underline_size, 0.5f);

  constexpr double kX = 10, kY = 20;
  const auto w = static_cast<std::uint32_t>(kX + run.advance + 20);
  const auto h = static_cast<std::uint32_t>(kY + l.height() + 20);
  const auto banda = [&](float offset, float size) {
    const double top = kY + run.baseline - offset;
    return Band{kX + run.offset, kX + run.offset + run.advance - run.hanging, top, top + size};
  };
  const Band bandas[] = {banda(run.metrics.underline_offset, run.metrics.underline_size),
                         banda(run.metrics.strikethrough_offset, run.metrics.strikethrough_size)};

  const scene::Color red{1, 0, 0, 1};
  scene::Scene decorada, lisa;
  sorvane_text::draw_layout(decorada, l, red, kX, kY);
  sorvane_text::draw_layout(lisa, con(false), red, kX, kY);
  const auto con_px = pixels(decorada, w, h);
  const auto sin_px = pixels(lisa, w, h);
  std::size_t fuera = 0;
  std::size_t cubiertos[2] = {0, 0};
  std::size_t sin_color = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t(y) * w + x) * 4;
      const bool cambia = !std::equal(&con_px[i], &con_px[i] + 4, &sin_px[i]);
      if (cambia && !bandas[0].near(x, y) && !bandas[1].near(x, y)) ++fuera;
      for (int b = 0; b < 2; ++b) {
        if (!bandas[b].covers(x, y)) continue;
        ++cubiertos[b];
        if (con_px[i] < 230 || con_px[i + 1] > 25 || con_px[i + 2] > 25) ++sin_color;
      }
    }
  }
  EXPECT_EQ(fuera, 0u) << "pixels changed outside the decorations' bands";
  EXPECT_EQ(sin_color, 0u) << "pixels inside a band not in the text's colour";
  // Each band is thick enough to hold whole pixels, or the check above saw
  // none of it.
  EXPECT_GT(cubiertos[0], 0u);
  EXPECT_GT(cubiertos[1], 0u);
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
  // Read back, the ink over the first run is red and over the second blue.
  const auto& corridas = l.lines()[0].runs;
  ASSERT_EQ(corridas.size(), 2u);
  const double corte = corridas[1].offset;
  const auto w = static_cast<std::uint32_t>(std::ceil(corte + corridas[1].advance)) + 2;
  const auto h = static_cast<std::uint32_t>(std::ceil(l.height())) + 2;
  const auto px = pixels(got, w, h);
  std::size_t tinta[2][2] = {};  // [run][red, blue]
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t(y) * w + x) * 4;
      const int r = px[i], b = px[i + 2];
      const int corrida = x < corte ? 0 : 1;
      if (r > b + 60) ++tinta[corrida][0];
      if (b > r + 60) ++tinta[corrida][1];
    }
  }
  EXPECT_GT(tinta[0][0], 0u);
  EXPECT_EQ(tinta[0][1], 0u) << "blue over the red run";
  EXPECT_EQ(tinta[1][0], 0u) << "red over the blue run";
  EXPECT_GT(tinta[1][1], 0u);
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
