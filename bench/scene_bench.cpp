// Rasterise 2,000 rounded rectangles with a label each at 960×540 and
// 1920×1080 (cold, and served again from the raster cache), 100 cards with
// shadows; the retained raster of a card grid with every kind of draw, whole
// and after one card changed, beside the full raster of the same frame; a
// page of text beside two Cairo floors (filling the same glyph paths, and
// Cairo's own glyph cache) and Cairo's fill of it in parts of 32 rows;
// fingerprint a 10,000-element scene; fills whose edges might cross (a
// sawtooth, a star drawn in one stroke, its decagon) beside Cairo's fill.
//
// bench/glyph-masks-compare runs the page of glyphs from masks beside
// Cairo's glyph cache for a base revision and this tree in turn.

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// 120 cards of every kind of draw at 960×540: a rounded fill under a
// blurred shadow, a scaled avatar image (bilinear), a gradient band, a
// dashed outline, a clipped layer and a label; every 8th avatar rotated,
// every 6th band a sweep gradient. `lit` recolours one card.
Scene mixed_cards(int lit) {
  static const ImageData avatar = [] {
    std::vector<std::uint8_t> px(32 * 32 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 7));
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return ImageData::make(std::move(px), ImageFormat::Rgba8, ImageAlphaType::Alpha, 32, 32);
  }();
  Scene s;
  GlyphRun run;
  run.font = font();
  run.font_size = 11;
  run.brush = Color{0.1f, 0.1f, 0.1f, 1};
  const auto glyphs = label("Devolver", 11);
  for (int i = 0; i < 120; ++i) {
    const double x = (i % 12) * 80.0 + 4, y = (i / 12) * 54.0 + 3;
    const Rect card{x, y, x + 72, y + 46};
    s.draw_blurred_rounded_rect(Affine::translate(0, 2), card, Color{0, 0, 0, 0.25f}, 6, 3);
    const Color fill = i == lit ? Color{1.0f, 0.85f, 0.6f, 1} : Color{0.97f, 0.97f, 1.0f, 1};
    s.fill(FillRule::NonZero, Affine::identity(), fill, std::nullopt, RoundedRect{card, RoundedRectRadii::uniform(6)});
    const Affine at = i % 8 == 0 ? Affine::translate(x + 18, y + 18) * Affine::rotate(0.3) * Affine::scale(0.7) *
                                       Affine::translate(-16, -16)
                                 : Affine::translate(x + 4, y + 4) * Affine::scale(0.9);
    s.draw_image(ImageBrush{avatar}, at);
    const Gradient g = i % 6 == 0 ? Gradient::sweep({x + 56, y + 20}, 0, 6.283f)
                                  : Gradient::linear({x + 36, y}, {x + 68, y});
    s.fill(FillRule::NonZero, Affine::identity(),
           g.with_stops({{0, Color{0.2f, 0.5f, 0.9f, 1}}, {1, Color{0.9f, 0.3f, 0.4f, 1}}}), std::nullopt,
           Rect{x + 38, y + 6, x + 68, y + 14});
    s.stroke(Stroke{}.with_width(1.5).with_dashes(0, {4, 2}), Affine::identity(), Color{0.3f, 0.3f, 0.4f, 1},
             std::nullopt, RoundedRect{card.inflate(-2, -2), RoundedRectRadii::uniform(5)});
    s.push_layer(BlendMode{}, 0.9f, Affine::identity(), Circle{{x + 60, y + 32}, 8});
    s.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.7f, 0.3f, 1}, std::nullopt,
           Rect{x + 50, y + 22, x + 70, y + 42});
    s.pop_layer();
    run.transform = Affine::translate(x + 6, y + 40);
    s.draw_glyphs(run, glyphs);
  }
  return s;
}

// The full raster of the frame, one thread, nothing kept: what the
// retained raster must equal.
void BM_MixedFull(benchmark::State& state) {
  const Scene s = mixed_cards(-1);
  std::vector<std::uint8_t> out(std::size_t{960} * 540 * 4);
  for (auto _ : state) {
    auto r = rasterize(s, 960, 540, colors::kWhite, out);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel("120 mixed cards, 960x540, rasterize(), one thread");
}
BENCHMARK(BM_MixedFull)->Unit(benchmark::kMillisecond);

// The retained raster of the whole frame (no fingerprint), on `threads`
// workers (0: one per core).
void BM_MixedRetainedWhole(benchmark::State& state) {
  const Scene s = mixed_cards(-1);
  Rasterizer r;
  r.set_threads(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    auto px = r.render(s, std::nullopt, 960, 540, colors::kWhite);
    benchmark::DoNotOptimize(px);
  }
  state.SetLabel("120 mixed cards, 960x540, retained, whole frame");
}
BENCHMARK(BM_MixedRetainedWhole)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// `b` and `a` in turn at 960×540, each frame with a fingerprint of its own,
// counting from 1.
void frames_in_turn(benchmark::State& state, Rasterizer& r, const Scene& a, const Scene& b) {
  std::uint64_t fp = 0;
  for (auto _ : state) {
    ++fp;
    auto px = r.render(fp % 2 ? b : a, fp, 960, 540, colors::kWhite);
    benchmark::DoNotOptimize(px);
  }
}

// The retained raster after one card changed colour: only its bands.
void BM_MixedRetainedEdit(benchmark::State& state) {
  const Scene a = mixed_cards(-1), b = mixed_cards(41);
  Rasterizer r;
  r.set_threads(1);
  frames_in_turn(state, r, a, b);
  state.SetLabel("one card recoloured, retained, one thread");
}
BENCHMARK(BM_MixedRetainedEdit)->Unit(benchmark::kMicrosecond);

// Cards in a view clipped to a rectangle, each with a badge clipped to a
// circle, panned 4 px across and back a frame, as a graph is dragged: the
// retained raster moves the view's pixels and draws the strips that came
// into view, each through the view's layer and the badges' own.
void BM_RetainedPanThroughLayers(benchmark::State& state) {
  auto frame = [](double dx) {
    Scene s;
    s.push_layer(BlendMode{}, 1.0f, Affine::identity(), Rect{24, 20, 936, 520});
    Scene content = cards(1200, 540, 600);
    for (int i = 0; i < 600; ++i) {
      const double x = (i % 50) * 24.0 + 18, y = (i / 50) * 45.0 + 8;
      content.push_layer(BlendMode{}, 0.9f, Affine::identity(), Circle{{x, y}, 4});
      content.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.7f, 0.3f, 1}, std::nullopt,
                   Rect{x - 6, y - 6, x + 6, y + 6});
      content.pop_layer();
    }
    s.append(content, Affine::translate(dx - 100, 0));
    s.pop_layer();
    return s;
  };
  const Scene a = frame(0), b = frame(4);
  Rasterizer r;
  // The whole frame first, on every core, then a pan each way: the strips
  // are drawn on this thread, whose caches then hold what they draw.
  for (std::uint64_t fp = 100; fp < 103; ++fp) (void)r.render(fp % 2 ? b : a, fp, 960, 540, colors::kWhite);
  frames_in_turn(state, r, a, b);
  state.counters["moved"] = r.last_shift() ? 1 : 0;
  state.counters["rows"] = static_cast<double>(r.last_rows_rastered());
  state.SetLabel("600 cards with a clipped badge each in a clipped view, panned 4 px, retained");
}
BENCHMARK(BM_RetainedPanThroughLayers)->Unit(benchmark::kMicrosecond);

// A page of text at 960×540: 38 lines of 120 glyphs of DejaVu Sans at
// 12 px, pen positions fractional as shaping gives them, baselines 13.7 px
// apart. All three draw the same glyphs in black on white, one thread.
constexpr int kLines = 38;
constexpr int kPerLine = 120;
constexpr float kTextPx = 12.0f;

std::vector<Glyph> page_line(int line) {
  std::vector<Glyph> out;
  float x = 0;
  for (int i = 0; i < kPerLine; ++i) {
    const char c = static_cast<char>(i % 11 == 10 ? ' ' : 'a' + (i * 7 + line * 3) % 26);
    out.push_back({static_cast<std::uint32_t>(c - 29), x, 0});
    x += kTextPx * (c == ' ' ? 0.318f : 0.5537f);
  }
  return out;
}

double page_baseline(int line) { return 14.25 + line * 13.7; }

// Rendered into Cairo's own byte order (BGRA, premultiplied), the floors'
// target, unless `rgba`: the application's layout, which adds a pass over
// the frame that is not the glyphs' cost.
void BM_RasterGlyphs(benchmark::State& state) {
  Scene s;
  GlyphRun run;
  run.font = font();
  run.font_size = kTextPx;
  run.brush = Color{0, 0, 0, 1};
  for (int l = 0; l < kLines; ++l) {
    run.transform = Affine::translate(6.3, page_baseline(l));
    s.draw_glyphs(run, page_line(l));
  }
  Rasterizer r;
  r.set_threads(1);
  const bool masks = state.range(0) != 0;
  const bool rgba = state.range(1) != 0;
  r.set_glyph_masks(masks);
  const PixelLayout layout = rgba ? PixelLayout::RgbaPremultiplied : PixelLayout::BgraPremultiplied;
  // The first frame loads the face and makes the masks (some 20 ms): a
  // frame drawn from them is what is measured.
  benchmark::DoNotOptimize(r.render(s, std::nullopt, 960, 540, colors::kWhite, layout));
  for (auto _ : state) {
    auto px = r.render(s, std::nullopt, 960, 540, colors::kWhite, layout);
    benchmark::DoNotOptimize(px);
  }
  std::string label = masks ? "page of 4560 glyphs from cached masks" : "page of 4560 glyphs filled from outlines";
  label += rgba ? ", 960x540 RGBA, one thread" : ", 960x540 BGRA, one thread";
  state.SetLabel(label);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines * kPerLine);
}
BENCHMARK(BM_RasterGlyphs)
    ->ArgNames({"masks", "rgba"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// The page through Cairo with DejaVu Sans as a FreeType face, unhinted,
// greyscale antialiasing: either filling each line's glyph path (built once,
// appended every frame, curves flattened to `tolerance`) or showing the
// glyphs through Cairo's glyph cache.
class CairoPage {
 public:
  CairoPage() {
    FT_Init_FreeType(&lib_);
    const auto bytes = font().data.bytes();
    FT_New_Memory_Face(lib_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_);
    ft_ = cairo_ft_font_face_create_for_ft_face(face_, FT_LOAD_NO_HINTING);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 960, 540);
    cr_ = cairo_create(surface_);
    cairo_set_font_face(cr_, ft_);
    cairo_set_font_size(cr_, kTextPx);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, o);
    cairo_font_options_destroy(o);
    for (int l = 0; l < kLines; ++l) {
      std::vector<cairo_glyph_t> line;
      for (const Glyph& g : page_line(l)) line.push_back({g.id, 6.3 + g.x, page_baseline(l) + g.y});
      cairo_new_path(cr_);
      cairo_glyph_path(cr_, line.data(), static_cast<int>(line.size()));
      double x0, y0, x1, y1;
      cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
      rows_.push_back({y0, y1});
      paths_.push_back(cairo_copy_path(cr_));
      lines_.push_back(std::move(line));
    }
    cairo_new_path(cr_);
  }
  ~CairoPage() {
    for (cairo_path_t* p : paths_) cairo_path_destroy(p);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    cairo_font_face_destroy(ft_);
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  CairoPage(const CairoPage&) = delete;
  CairoPage& operator=(const CairoPage&) = delete;

  void fill_paths(double tolerance) {
    clear();
    cairo_set_tolerance(cr_, tolerance);
    for (cairo_path_t* p : paths_) {
      cairo_append_path(cr_, p);
      cairo_fill(cr_);
    }
    cairo_surface_flush(surface_);
  }
  // As fill_paths, a part of `part_rows` rows at a time under its clip,
  // each part filling the lines that reach it.
  void fill_paths_in_parts(double tolerance, int part_rows) {
    clear();
    cairo_set_tolerance(cr_, tolerance);
    for (int y = 0; y < 540; y += part_rows) {
      cairo_save(cr_);
      cairo_rectangle(cr_, 0, y, 960, part_rows);
      cairo_clip(cr_);
      for (std::size_t l = 0; l < paths_.size(); ++l) {
        if (rows_[l].second <= y || rows_[l].first >= y + part_rows) continue;
        cairo_append_path(cr_, paths_[l]);
        cairo_fill(cr_);
      }
      cairo_restore(cr_);
    }
    cairo_surface_flush(surface_);
  }
  void show_glyphs() {
    clear();
    for (const auto& line : lines_) cairo_show_glyphs(cr_, line.data(), static_cast<int>(line.size()));
    cairo_surface_flush(surface_);
  }

 private:
  void clear() {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  cairo_font_face_t* ft_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::vector<cairo_path_t*> paths_;
  std::vector<std::pair<double, double>> rows_;  // each line's ink, top and bottom
  std::vector<std::vector<cairo_glyph_t>> lines_;
};

// The floors: Cairo filling the page's glyph paths (glyph_cache 0) at its
// default tolerance of 0.1 px and at the rasteriser's 0.025 px, which
// flattens the letters at 12 px into 1.8 times the edges (tolerance in
// thousandths of a pixel); and Cairo drawing them through its own glyph
// cache (glyph_cache 1).
//
// The floor the outlines (masks 0) are held to is the fill at 0.025 px:
// the same glyphs at the same size and positions (the rasteriser snaps them
// to a quarter pixel), unhinted, Cairo's default antialiasing, into an
// ARGB32 frame cleared to white, on one thread. At 0.1 px the outline fills
// stray up to 19 levels from the true coverage (0.33 on average) where
// RasterGlyphs.MasksAndOutlinesAreNearTheTrueCoverage holds them to 10
// (0.13), and at 0.05 px up to 12 (0.20): the coarser floor is shown
// beside, not matched. The floor fills each line once over the whole frame;
// the rasteriser draws the frame in parts of a few rows even on one thread,
// so the lines a part's edge cuts are filled by both parts
// (BM_CairoGlyphFillInParts shows what that costs Cairo), and it measures
// every draw first (its bounds and digests, which a retained frame needs)
// and keeps the frame it replaced: all of that is counted against it.
void BM_CairoGlyphFloor(benchmark::State& state) {
  CairoPage page;
  const bool cache = state.range(0) != 0;
  const double tolerance = static_cast<double>(state.range(1)) / 1000.0;
  // As the rasteriser's: the glyph cache filled before the frames measured.
  cache ? page.show_glyphs() : page.fill_paths(tolerance);
  for (auto _ : state) cache ? page.show_glyphs() : page.fill_paths(tolerance);
  state.SetLabel(cache ? "floor: Cairo's glyph cache (whole-pixel positions)"
                 : state.range(1) == 100 ? "floor: Cairo filling the page's glyph paths, its default tolerance"
                                         : "floor: Cairo filling the page's glyph paths, the rasteriser's tolerance");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines * kPerLine);
}
BENCHMARK(BM_CairoGlyphFloor)
    ->ArgNames({"glyph_cache", "tolerance"})
    ->Args({0, 100})
    ->Args({0, 25})
    ->Args({1, 100})
    ->Unit(benchmark::kMillisecond);

// Not a floor: the fill at 0.025 px in parts of 32 rows, as the rasteriser
// draws a frame on one thread, to show what cutting the frame into parts
// costs beside the fill of the whole frame.
void BM_CairoGlyphFillInParts(benchmark::State& state) {
  CairoPage page;
  for (auto _ : state) page.fill_paths_in_parts(0.025, 32);
  state.SetLabel("Cairo filling the page's glyph paths in clipped parts of 32 rows, the rasteriser's tolerance");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines * kPerLine);
}
BENCHMARK(BM_CairoGlyphFillInParts)->Unit(benchmark::kMillisecond);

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

// ---- fills whose edges might cross -------------------------------------------

// A sawtooth of `spikes` teeth across 960 × 540, crossing nowhere; a
// five-pointed star over the frame drawn in one stroke (its edges cross);
// the decagon of its outline, the same pixels without a crossing.
BezPath sawtooth(int spikes) {
  BezPath p;
  p.move_to({0, 500});
  for (int i = 0; i < spikes; ++i) {
    p.line_to({960.0 * i / spikes, 60});
    p.line_to({960.0 * (i + 0.5) / spikes, 470});
  }
  p.line_to({960, 500});
  p.close_path();
  return p;
}

BezPath star(bool outline) {
  const double pi = 3.14159265358979323846, r = 265, inner = r * std::cos(2 * pi / 5) / std::cos(pi / 5);
  BezPath p;
  for (int i = 0; i < (outline ? 10 : 5); ++i) {
    const double a = outline ? i * pi / 5 : i * 4 * pi / 5;
    const double d = outline && i % 2 ? inner : r;
    const Point q{480 + d * std::sin(a), 272 - d * std::cos(a)};
    if (i == 0) p.move_to(q);
    else p.line_to(q);
  }
  p.close_path();
  return p;
}

enum FillCase { kSawtooth16000, kSawtooth4000, kStar, kDecagon };

BezPath fill_case(std::int64_t k) {
  switch (k) {
    case kSawtooth16000: return sawtooth(16000);
    case kSawtooth4000: return sawtooth(4000);
    case kStar: return star(false);
    default: return star(true);
  }
}

const char* fill_name(std::int64_t k) {
  static const char* const names[] = {"sawtooth of 16,000 spikes", "sawtooth of 4,000 spikes", "star drawn in one stroke",
                                      "decagon of the star's outline"};
  return names[k];
}

Scene filled(const BezPath& p) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Color{0.2f, 0.3f, 0.7f, 1}, std::nullopt, p);
  return s;
}

// rasterize(), one thread, nothing kept.
void BM_FillRasterize(benchmark::State& state) {
  const Scene s = filled(fill_case(state.range(0)));
  std::vector<std::uint8_t> out(std::size_t{960} * 540 * 4);
  for (auto _ : state) benchmark::DoNotOptimize(rasterize(s, 960, 540, colors::kWhite, out));
  state.SetLabel(fill_name(state.range(0)));
}
BENCHMARK(BM_FillRasterize)->Arg(kSawtooth16000)->Arg(kStar)->Arg(kDecagon)->Unit(benchmark::kMillisecond);

// The retained raster's whole frame (no fingerprint: every band), on one
// thread per core, as a first frame draws it.
void BM_FillRetainedWhole(benchmark::State& state) {
  const Scene s = filled(fill_case(state.range(0)));
  Rasterizer r;
  for (auto _ : state) benchmark::DoNotOptimize(r.render(s, std::nullopt, 960, 540, colors::kWhite));
  state.SetLabel(fill_name(state.range(0)));
}
BENCHMARK(BM_FillRetainedWhole)->Arg(kSawtooth4000)->Arg(kStar)->Arg(kDecagon)->Unit(benchmark::kMillisecond);

// The floor: Cairo filling the same path over the whole frame.
void BM_FillCairo(benchmark::State& state) {
  const BezPath p = fill_case(state.range(0));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 960, 540);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.025);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const PathEl& el : p.elements()) {
      if (el.verb == PathVerb::MoveTo) cairo_move_to(cr, el.p[0].x, el.p[0].y);
      else if (el.verb == PathVerb::LineTo) cairo_line_to(cr, el.p[0].x, el.p[0].y);
      else if (el.verb == PathVerb::ClosePath) cairo_close_path(cr);
    }
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.7);
    cairo_fill(cr);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetLabel(fill_name(state.range(0)));
}
BENCHMARK(BM_FillCairo)->Arg(kSawtooth16000)->Arg(kSawtooth4000)->Arg(kStar)->Arg(kDecagon)->Unit(benchmark::kMillisecond);

}  // namespace
