#pragma once
// What the retained raster's frames are held against: the full raster of
// the same scene, and the frame before as the caller kept it, moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "scene/raster.hpp"

namespace scene_test {

inline std::vector<std::uint8_t> full_raster(const scene::Scene& s, std::uint32_t w, std::uint32_t h,
                                             const scene::Color& base) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  EXPECT_TRUE(scene::rasterize(s, w, h, base, px).ok());
  return px;
}

// What a render's changed rectangles held before it drew them, from the
// frame before it kept by the caller: that frame moved by the render's shift
// (pixel by pixel, the source of each pixel of the moved region), rectangle
// after rectangle, row by row.
inline std::vector<std::uint8_t> replaced_by_hand(const scene::Rasterizer& r, std::span<const std::uint8_t> before,
                                                  std::uint32_t w) {
  std::vector<std::uint8_t> out;
  const auto shift = r.last_shift();
  for (const scene::PixelRect& z : r.last_changed_rects()) {
    for (std::uint32_t y = z.y0; y < z.y1; ++y) {
      for (std::uint32_t x = z.x0; x < z.x1; ++x) {
        std::int64_t sx = x, sy = y;
        if (shift && x >= shift->to.x0 && x < shift->to.x1 && y >= shift->to.y0 && y < shift->to.y1)
          sx -= shift->dx, sy -= shift->dy;
        const std::uint8_t* p = before.data() + (std::size_t(sy) * w + std::size_t(sx)) * 4;
        out.insert(out.end(), p, p + 4);
      }
    }
  }
  return out;
}

// Where two rasters differ first, and by how much at most; empty when they
// are the same.
inline std::string difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint32_t w) {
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

}  // namespace scene_test
