#pragma once
// The blurred rounded rectangle: the rounded rectangle's indicator convolved
// with a 2D Gaussian, evaluated per pixel. With radius 0 it is the exact
// product of two erf differences; the corner bands are integrated
// numerically along y (Gauss–Legendre on pieces at most 2σ long), which
// keeps the result well within one level of 8 bits.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "scene/geometry.hpp"

namespace scene::blur {

// Coverage (0..1) at one point: the general case, any transform.
double coverage(const Rect& rect, double radius, double sigma, Point p);

// The horizontal terms of the columns of blurred rectangles, kept from
// frame to frame: they depend on the rectangle, its radius and σ and a
// column's local x alone, and a scroll or a pan draws the same shadow
// again over columns it has drawn before. One per worker, as the replay's
// other caches.
class Columns {
 public:
  // Forgets the shapes no frame since the last call drew when they hold
  // more than the budget.
  void end_frame();

 private:
  friend class Grid;
  struct Shape {
    std::vector<double> node_y, node_w, node_inset;  // every sample row of the corner bands
    // Where each column's terms begin in `terms`, by its local x's bits:
    // an open table (a power of two long, at most half full; kNone where
    // empty), as a shadow's columns come by the hundred each frame.
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    std::vector<std::pair<std::uint64_t, std::uint32_t>> slots;
    std::size_t filled = 0;
    // The terms of the column at `x`, made room for (NaN) if new.
    std::uint32_t column(double x, std::size_t stride);
    // Per column the straight part's term, then each node's; NaN until a
    // grid asks for it.
    std::vector<double> terms;
    bool used = true;
    std::size_t bytes() const { return terms.size() * sizeof(double) + slots.size() * 16; }
  };
  using Key = std::array<std::uint64_t, 6>;
  std::map<Key, Shape> shapes_;
};

// Coverage over a grid of columns and rows, for axis-aligned transforms:
// everything that depends on x alone is tabulated once per column and
// everything that depends on y once per row.
class Grid {
 public:
  // `xs`: the local x of each column; `y0` ≤ `y1`: the local y of the
  // rows to come (`set_row` takes none outside them). Only the corner
  // samples those rows reach are tabulated: a band a few rows high over a
  // wide shadow needs few of them. Terms `columns` holds already are taken
  // from it, and those made are kept there.
  Grid(Columns& columns, const Rect& rect, double radius, double sigma, std::span<const double> xs, double y0,
       double y1);
  void set_row(double y);
  double at(std::size_t column) const {
    const double* t = terms_ + column_at_[column];
    double v = mid_weight_ * t[0];
    for (const auto& [k, w] : active_) v += w * t[1 + k];
    return std::clamp(v, 0.0, 1.0);
  }

 private:
  Rect rect_;
  double r_ = 0.0;
  double sigma_ = 1.0;
  const Columns::Shape* shape_ = nullptr;
  const double* terms_ = nullptr;
  std::vector<std::size_t> reached_;      // the shape's nodes these rows can reach
  std::vector<std::uint32_t> column_at_;  // per column: where its terms begin
  double mid_weight_ = 0.0;
  std::vector<std::pair<std::size_t, double>> active_;  // nodes with weight in this row
};

}  // namespace scene::blur
