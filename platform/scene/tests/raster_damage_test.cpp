// The retained rasteriser against the full one: draws that reach far from
// their points.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "scene/raster.hpp"

namespace {

using namespace scene;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kNotoArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
constexpr const char* kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";

std::optional<FontData> load_font(const char* path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  return FontData::make(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {}));
}

std::vector<std::uint8_t> full_raster(const Scene& s, std::uint32_t w, std::uint32_t h, const Color& base) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  EXPECT_TRUE(rasterize(s, w, h, base, px).ok());
  return px;
}

std::vector<std::uint8_t> retained_raster(Rasterizer& r, const Scene& s, std::optional<std::uint64_t> fp,
                                          std::uint32_t w, std::uint32_t h, const Color& base) {
  auto px = r.render(s, fp, w, h, base);
  EXPECT_TRUE(px.ok());
  return px.ok() ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
}

std::size_t inked(std::span<const std::uint8_t> px) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < px.size(); i += 4) n += px[i] != 0;
  return n;
}

// Where two rasters differ first, and by how much at most.
std::string difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint32_t w) {
  if (a.size() != b.size()) return "sizes differ";
  int worst = 0;
  std::size_t first = a.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    if (d > 0 && first == a.size()) first = i;
    worst = std::max(worst, d);
  }
  if (worst == 0) return {};
  return "first at " + std::to_string(first / 4 % w) + "," + std::to_string(first / 4 / w) + ", up to " +
         std::to_string(worst) + " levels";
}

// ---- draws that reach far from their points -----------------------------------

BezPath zig_zag(double x0, double y0, double step, int teeth) {
  BezPath p;
  p.move_to({x0, y0});
  for (int i = 1; i <= teeth; ++i) p.line_to({x0 + i * step, y0 + (i % 2 ? step * 3 : 0)});
  return p;
}

// Each case draws something whose ink lies far from its path's points or
// its glyphs' origins; the retained raster, whole or with only some bands
// changed, must draw it as the full raster does.
TEST(RasterDamage, FarReachingDrawsMeetTheirBands) {
  static const std::optional<FontData> dejavu = load_font(kDejaVu);
  static const std::optional<FontData> arabic = load_font(kNotoArabic);
  static const std::optional<FontData> naskh = load_font(kNaskh);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    const std::optional<FontData>* font;  // null: a path
    double miter;
    Join join;
    std::uint32_t glyph;
    double origin_x;
  };
  const Case cases[] = {
      {"zig-zag, miter limit NaN", nullptr, kNaN, Join::Miter, 0, 0},
      {"zig-zag, miter limit +inf", nullptr, kInf, Join::Miter, 0, 0},
      {"zig-zag, miter limit -inf", nullptr, -kInf, Join::Miter, 0, 0},
      {"zig-zag, round join, miter limit NaN", nullptr, kNaN, Join::Round, 0, 0},
      {"stroked glyphs, miter limit NaN", &dejavu, kNaN, Join::Miter, 43, 20},
      {"stroked glyphs, miter limit +inf", &dejavu, kInf, Join::Miter, 43, 20},
      // 7.2 em and 6.1 em wide, their origins far off the left edge.
      {"Noto Sans Arabic glyph 169 off the left edge", &arabic, 4, Join::Round, 169, -90},
      {"Noto Naskh Arabic glyph 1382 off the left edge", &naskh, 4, Join::Round, 1382, -80},
  };
  const std::uint32_t W = 200, H = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.font && !*c.font) {
      std::cout << "skipped, font missing: " << c.name << "\n";
      continue;
    }
    Scene s;
    if (!c.font) {
      s.stroke(Stroke{}.with_width(4).with_join(c.join).with_miter_limit(c.miter), Affine::identity(),
               Color{0, 0, 0, 1}, std::nullopt, zig_zag(20, 20, 6, 20));
    } else {
      GlyphRun run;
      run.font = **c.font;
      run.font_size = 20;
      run.transform = Affine::translate(c.origin_x, 40);
      run.brush = Color{0, 0, 0, 1};
      if (c.glyph == 43) run.style = Stroke{}.with_width(2).with_join(c.join).with_miter_limit(c.miter);
      const Glyph g[] = {{c.glyph, 0, 0}, {c.glyph, 30, 0}};
      s.draw_glyphs(run, g);
    }
    const auto want = full_raster(s, W, H, colors::kTransparent);
    EXPECT_GT(inked(want), 100u);
    Rasterizer fresh;
    EXPECT_EQ(difference(retained_raster(fresh, s, 1, W, H, colors::kTransparent), want, W), "");
    // Drawn anew after an empty frame: the bands it meets must be named changed.
    Rasterizer after;
    retained_raster(after, Scene{}, 1, W, H, colors::kTransparent);
    EXPECT_EQ(difference(retained_raster(after, s, 2, W, H, colors::kTransparent), want, W), "");
  }
}

}  // namespace
