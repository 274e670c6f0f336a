// Gradients whose stops hold NaN drawn beside others in one frame: each
// must draw its own ramp, as it does drawn alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "raster_oracles.hpp"
#include "scene/raster.hpp"

namespace {

using namespace scene;
using scene_test::full_raster;

constexpr std::uint32_t W = 96, H = 24;

// Three gradients side by side, each in its own third of the frame.
struct Three {
  std::vector<ColorStop> stops[3];
};

Rect third(int k) { return {double(k) * 32 + 1, 2, double(k) * 32 + 31, 22}; }

void draw(Scene& s, const Three& g, int k) {
  const Rect r = third(k);
  s.fill(FillRule::NonZero, Affine::identity(),
         Gradient::linear({r.x0, r.y0}, {r.x1, r.y1}).with_stops(std::vector<ColorStop>(g.stops[k])), std::nullopt, r);
}

// The pixels of third `k` of a frame.
std::vector<std::uint8_t> pixels_of(std::span<const std::uint8_t> px, int k) {
  std::vector<std::uint8_t> out;
  const Rect r = third(k);
  for (int y = int(r.y0); y < int(r.y1); ++y)
    out.insert(out.end(), px.begin() + (std::ptrdiff_t(y) * W + std::ptrdiff_t(r.x0)) * 4,
               px.begin() + (std::ptrdiff_t(y) * W + std::ptrdiff_t(r.x1)) * 4);
  return out;
}

// Seeded triples of gradients whose offsets and channels are now and then
// NaN or infinite, drawn in each order in one frame by the full raster and
// by a retained raster that keeps its ramps from frame to frame, on one to
// four threads: each third is the third its gradient draws alone.
TEST(RampCache, GradientsWithNaNStopsDrawTheirOwnRampsBesideOthers) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()};
  std::vector<std::string> failures;
  for (std::uint32_t seed = 0; seed < 48; ++seed) {
    std::mt19937 rng(seed * 7919u + 3u);
    auto value = [&](float lo, float hi) {
      return rng() % 5 == 0 ? odd[rng() % 3] : std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    Three g;
    for (auto& stops : g.stops) {
      const int n = 2 + int(rng() % 2);
      for (int i = 0; i < n; ++i)
        stops.push_back({rng() % 2 ? float(i) / float(n - 1) : value(0, 1), Color{value(0, 1), value(0, 1), value(0, 1), value(0.5f, 1)}});
    }
    std::vector<std::uint8_t> alone[3];
    for (int k = 0; k < 3; ++k) {
      Scene s;
      draw(s, g, k);
      alone[k] = pixels_of(full_raster(s, W, H, colors::kWhite), k);
    }
    Rasterizer kept;
    kept.set_threads(1 + seed % 4);
    constexpr int kOrders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
    for (std::size_t o = 0; o < std::size(kOrders); ++o) {
      Scene s;
      for (const int k : kOrders[o]) draw(s, g, k);
      const auto whole = full_raster(s, W, H, colors::kWhite);
      auto px = kept.render(s, o + 1, W, H, colors::kWhite);
      ASSERT_TRUE(px.ok());
      for (int k = 0; k < 3; ++k) {
        const std::string where = "seed " + std::to_string(seed) + " order " + std::to_string(o) + " gradient " + std::to_string(k);
        if (pixels_of(whole, k) != alone[k]) failures.push_back(where + ": the full raster");
        if (pixels_of(*px, k) != alone[k]) failures.push_back(where + ": the kept raster");
      }
    }
  }
  for (std::size_t i = 0; i < failures.size() && i < 12; ++i) ADD_FAILURE() << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " thirds differ";
}

}  // namespace
