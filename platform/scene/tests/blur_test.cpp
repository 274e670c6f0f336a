// The shadows' grid, its columns kept from frame to frame, against the grid
// that tabulated every column afresh for each shadow.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "../src/blur.hpp"
#include "long_runs.hpp"

namespace scene::blur {
namespace {

// The grid as first written, every term made anew for each shadow drawn.
namespace model {

// The standard normal distribution's integral up to z, so phi(0) is 0.5. Going through erfc keeps
// the digits of very small results, which 1 + erf would lose to cancellation.
double phi(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }
constexpr double kReach = 5.0;
// The positive half of the twelve-point Gauss-Legendre rule on [-1, 1]. for_each_node mirrors each
// node, and the six weights sum to 1, so both halves together give the interval's length, 2.
constexpr double kNodes[6] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                              0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
constexpr double kWeights[6] = {0.2491470458134028, 0.2334925365383548, 0.2031674267230659,
                                0.1600783685463558, 0.1069393259953184, 0.0471753363865118};
// Brings a negative radius to 0 and a large one to half the shorter side: 1e9 on a 100 by 40 rect
// gives 20. The sides must not be negative, or std::clamp gets its bounds the wrong way round.
double clamp_radius(const Rect& r, double radius) {
  return std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2.0);
}
double span(const Rect& r, double inset, double sigma, double x) {
  return phi((x - (r.x0 + inset)) / sigma) - phi((x - (r.x1 - inset)) / sigma);
}
// How far the corner's arc draws the side in at height y. With r = 10 and yc = 10, y = 4 gives dy
// = 6 and an inset of 10 - 8 = 2. Capping dy at r makes the inset r beyond the arc's end.
double inset_at(double y, double yc, double r) {
  const double dy = std::min(std::abs(y - yc), r);
  return r - std::sqrt(std::max(0.0, r * r - dy * dy));
}
// Visits only the two bands of height r that hold the corners, handing f a height, its weight and
// the arc's centre. Between them the sides are straight, and set_row integrates that part in
// closed form.
template <class F>
void for_each_node(const Rect& rect, double r, double sigma, F&& f) {
  if (r <= 0.0) return;
  // Pieces are at most two sigmas high until the cap of 16 is reached: r = 20 and sigma = 4 give
  // ceil(2.5) = 3.
  const int pieces = std::clamp(static_cast<int>(std::ceil(r / (2.0 * sigma))), 1, 16);
  const double step = r / pieces;
  const double y_top = rect.y0 + r, y_bottom = rect.y1 - r;
  for (int band = 0; band < 2; ++band) {
    const double start = band == 0 ? rect.y0 : y_bottom;
    const double yc = band == 0 ? y_top : y_bottom;
    for (int k = 0; k < pieces; ++k) {
      const double half = step / 2.0, mid = start + (k + 0.5) * step;
      for (int i = 0; i < 6; ++i) {
        f(mid - kNodes[i] * half, kWeights[i] * half, yc);
        f(mid + kNodes[i] * half, kWeights[i] * half, yc);
      }
    }
  }
}
double gauss(double d, double sigma) {
  return std::exp(-d * d / (2.0 * sigma * sigma)) / (sigma * std::sqrt(2.0 * std::numbers::pi));
}

class Grid {
 public:
  Grid(const Rect& rect, double radius, double sigma, std::span<const double> xs, double y0, double y1)
      : rect_(rect.abs()), sigma_(sigma), columns_(xs.size()) {
    r_ = clamp_radius(rect_, radius);
    for_each_node(rect_, r_, sigma_, [&](double y, double w, double yc) {
      // Drops nodes out of reach of the nearest row in y0..y1, which set_row would pass over for
      // each of those rows anyway. Rows outside that range would therefore lack nodes. y0 must not
      // exceed y1.
      if (std::abs(y - std::clamp(y, y0, y1)) > kReach * sigma_) return;
      node_y_.push_back(y);
      node_w_.push_back(w);
      const double inset = inset_at(y, yc, r_);
      // Stored node after node, so the value for node k at a column is at k * columns_ + column,
      // as at() reads it.
      for (double x : xs) node_span_.push_back(span(rect_, inset, sigma_, x));
    });
    for (double x : xs) mid_span_.push_back(span(rect_, 0.0, sigma_, x));
  }
  // Must run before at(), which reads the weights left here for the current row.
  void set_row(double y) {
    mid_weight_ = phi((y - (rect_.y0 + r_)) / sigma_) - phi((y - (rect_.y1 - r_)) / sigma_);
    active_.clear();
    for (std::size_t k = 0; k < node_y_.size(); ++k) {
      if (std::abs(node_y_[k] - y) > kReach * sigma_) continue;
      active_.emplace_back(k, node_w_[k] * gauss(y - node_y_[k], sigma_));
    }
  }
  // Sums the straight middle and the corner nodes in node order; another order could round
  // differently and break the comparison to the bit. The clamp takes off what quadrature and
  // rounding carry past 1.
  double at(std::size_t column) const {
    double v = mid_weight_ * mid_span_[column];
    for (const auto& [k, w] : active_) v += w * node_span_[k * columns_ + column];
    return std::clamp(v, 0.0, 1.0);
  }

 private:
  Rect rect_;
  double r_ = 0.0, sigma_ = 1.0;
  std::size_t columns_ = 0;
  std::vector<double> node_y_, node_w_, mid_span_, node_span_;
  double mid_weight_ = 0.0;
  std::vector<std::pair<std::size_t, double>> active_;
};

}  // namespace model

// A few shadows, each drawn frame after frame over columns and rows that
// move as a scroll or a pan moves them, by whole pixels, by fractions and
// by nothing, some at columns never seen: every coverage as the model's to
// the bit.
void expect_grids_as_the_model(std::uint64_t first, std::uint64_t count) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    std::mt19937_64 rng(seed);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % std::uint64_t(n)); };
    struct Shadow {
      Rect rect;
      double radius, sigma, x, y;
    };
    std::vector<Shadow> shadows(1 + pick(4));
    for (Shadow& s : shadows) {
      const double w = pick(8) == 0 ? uni(0, 1) : uni(1, 300), h = pick(8) == 0 ? uni(0, 1) : uni(1, 120);
      const double x0 = uni(-50, 50), y0 = uni(-50, 50);
      s.rect = pick(6) == 0 ? Rect{x0 + w, y0 + h, x0, y0} : Rect{x0, y0, x0 + w, y0 + h};  // some inverted
      // The array is built whole before one entry is picked, so every uni() in it advances the
      // generator whichever is chosen. 1e9 and -3 reach both ends of the radius clamp.
      s.radius = std::array{0.0, uni(0, 4), uni(0, 40), 1e9, -3.0}[pick(5)];
      s.sigma = std::array{1.001e-3, uni(0.01, 1), uni(1, 8), uni(8, 60)}[pick(4)];
      s.x = pick(2) ? double(pick(40)) : uni(-40, 40);
      s.y = pick(2) ? double(pick(40)) : uni(-40, 40);
    }
    // Lives through all six frames and is shared by all the shadows, while the model is built anew
    // for each draw.
    Columns columns;
    for (int frame = 0; frame < 6; ++frame) {
      for (const Shadow& s : shadows) {
        if (pick(4) == 0) continue;  // not drawn this frame
        const int n = 1 + pick(pick(3) == 0 ? 400 : 24);
        const int first_col = pick(400) - 200;
        std::vector<double> xs;
        // Pixel centres in the shadow's own space: column 3 with s.x = 1.25 gives 2.25.
        for (int c = 0; c < n; ++c) xs.push_back(first_col + c + 0.5 - s.x);
        if (pick(10) == 0) xs[std::size_t(pick(n))] = std::array{nan, inf, -inf, 1e300}[pick(4)];
        const int row0 = pick(300) - 150, rows = 1 + pick(pick(3) == 0 ? 200 : 6);
        const double y0 = row0 + 0.5 - s.y, y1 = row0 + rows - 1 + 0.5 - s.y;
        model::Grid want(s.rect, s.radius, s.sigma, xs, y0, y1);
        Grid got(columns, s.rect, s.radius, s.sigma, xs, y0, y1);
        for (int row = row0; row < row0 + rows; ++row) {
          want.set_row(row + 0.5 - s.y);
          got.set_row(row + 0.5 - s.y);
          for (std::size_t c = 0; c < xs.size(); ++c) {
            const double a = want.at(c), b = got.at(c);
            // Comparing bits lets equal NaNs pass, which == would not, and tells 0.0 from -0.0.
            // FAIL returns at the first difference, so later seeds are not tried.
            if (std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b))
              FAIL() << "seed " << seed << " frame " << frame << " row " << row << " x " << xs[c] << ": " << b
                     << " where the model gives " << a;
          }
        }
      }
      columns.end_frame();
      // The scene scrolls or pans: whole pixels, fractions, a hair's
      // breadth (columns a few ulps from those before), or not at all.
      const double dx = std::array{0.0, double(pick(9) - 4), uni(-3, 3), 1e-12}[pick(4)];
      const double dy = std::array{0.0, double(pick(9) - 4), uni(-3, 3), 1e-12}[pick(4)];
      for (Shadow& s : shadows) s.x += dx, s.y += dy;
    }
  }
}

TEST(ShadowGrid, AsTheGridMadeAfreshOnSeededFrames) { expect_grids_as_the_model(1, 300); }

// The DISABLED_ prefix keeps this out of ordinary runs. Its seeds start far above the 1 to 300 of
// the short test, so the two share none.
TEST(ShadowGrid, DISABLED_AsTheGridMadeAfreshLong) {
  expect_grids_as_the_model(1000000, scene_test::count_from_env("SCENE_SHADOW_SEQUENCES", 30000));
}

}  // namespace
}  // namespace scene::blur
