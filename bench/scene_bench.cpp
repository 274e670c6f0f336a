// Rasterise 2,000 rounded rectangles with a label each at 960×540 and
// 1920×1080 (cold, and served again from the raster cache), 100 cards with
// shadows; fingerprint a
// 10,000-element scene.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "scene/raster.hpp"
#include "sorvane_raster/huella.hpp"

namespace {

using namespace scene;

const FontData& font() {
  static const FontData f = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return FontData::make(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }();
  return f;
}

// DejaVu Sans keeps printable ASCII in code-point order from glyph 3.
std::vector<Glyph> label(std::string_view text, float size) {
  std::vector<Glyph> out;
  float x = 0;
  for (char c : text) {
    out.push_back({static_cast<std::uint32_t>(c - 29), x, 0});
    x += size * 0.6f;
  }
  return out;
}

Scene cards(double width, double height, int count) {
  Scene s;
  const int cols = 50;
  const int rows = (count + cols - 1) / cols;
  const double cw = width / cols, ch = height / rows;
  const float size = static_cast<float>(std::max(6.0, ch * 0.35));
  GlyphRun run;
  run.font = font();
  run.font_size = size;
  run.brush = Color{0.1f, 0.1f, 0.1f, 1};
  for (int i = 0; i < count; ++i) {
    const double x = (i % cols) * cw, y = (i / cols) * ch;
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.9f, 0.93f, 1.0f, 1}, std::nullopt,
           RoundedRect{{x + 1, y + 1, x + cw - 1, y + ch - 1}, RoundedRectRadii::uniform(std::min(cw, ch) * 0.2)});
    run.transform = Affine::translate(x + 2, y + ch * 0.7);
    const auto glyphs = label("Tomar", size);
    s.draw_glyphs(run, glyphs);
  }
  return s;
}

void BM_RasterCards(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const Scene s = cards(w, h, 2000);
  Rasterizer r;
  for (auto _ : state) {
    auto px = r.render(s, std::nullopt, w, h, colors::kWhite);
    benchmark::DoNotOptimize(px);
  }
  state.SetLabel("2000 rounded rects + labels, no fingerprint");
}
BENCHMARK(BM_RasterCards)->Args({960, 540})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_RasterShadows(benchmark::State& state) {
  Scene s;
  for (int i = 0; i < 100; ++i) {
    const double x = (i % 10) * 96.0 + 8, y = (i / 10) * 54.0 + 6;
    s.draw_blurred_rounded_rect(Affine::translate(0, 2), Rect{x, y, x + 80, y + 40}, Color{0, 0, 0, 0.3f}, 6, 4);
    s.fill(FillRule::NonZero, Affine::identity(), colors::kWhite, std::nullopt,
           RoundedRect{{x, y, x + 80, y + 40}, RoundedRectRadii::uniform(6)});
  }
  Rasterizer r;
  for (auto _ : state) {
    auto px = r.render(s, std::nullopt, 960, 540, Color{0.95f, 0.95f, 0.95f, 1});
    benchmark::DoNotOptimize(px);
  }
  state.SetLabel("100 cards with blurred shadows, 960x540");
}
BENCHMARK(BM_RasterShadows)->Unit(benchmark::kMillisecond);

void BM_RasterCardsCached(benchmark::State& state) {
  const Scene s = cards(960, 540, 2000);
  Rasterizer r;
  const auto fp = sorvane_raster::huella::huella_escena(s);
  for (auto _ : state) {
    auto px = r.render(s, fp, 960, 540, colors::kWhite);
    benchmark::DoNotOptimize(px);
  }
  state.SetLabel("unchanged scene, served from the raster cache");
}
BENCHMARK(BM_RasterCardsCached)->Unit(benchmark::kMicrosecond);

void BM_Fingerprint(benchmark::State& state) {
  Scene s;
  const Gradient g = Gradient::linear({0, 0}, {1, 0}).with_stops({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
  for (int i = 0; i < 10000; ++i) {
    const double x = i % 100, y = i / 100;
    if (i % 10 == 0) {
      s.fill(FillRule::NonZero, Affine::translate(x, y), g, std::nullopt, Rect{0, 0, 8, 8});
    } else {
      s.fill(FillRule::NonZero, Affine::translate(x, y), Color{0.5f, 0.5f, 0.5f, 1}, std::nullopt,
             RoundedRect{{0, 0, 8, 8}, RoundedRectRadii::uniform(2)});
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(sorvane_raster::huella::huella_escena(s));
  state.SetLabel("10,000 elements");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s.encoding().path_data.size() * 4 + s.encoding().draw_data.size() * 4));
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMicrosecond);

}  // namespace
