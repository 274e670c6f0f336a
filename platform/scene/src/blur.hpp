#pragma once
// The blurred rounded rectangle: the rounded rectangle's indicator convolved
// with a 2D Gaussian, evaluated per pixel. With radius 0 it is the exact
// product of two erf differences; the corner bands are integrated
// numerically along y (Gauss–Legendre on pieces at most 2σ long), which
// keeps the result well within one level of 8 bits.

#include <span>
#include <vector>

#include "scene/geometry.hpp"

namespace scene::blur {

// Coverage (0..1) at one point: the general case, any transform.
double coverage(const Rect& rect, double radius, double sigma, Point p);

// Coverage over a grid of columns and rows, for axis-aligned transforms:
// everything that depends on x alone is tabulated once per column and
// everything that depends on y once per row.
class Grid {
 public:
  // `xs`: the local x of each column; `y0` ≤ `y1`: the local y of the
  // rows to come (`set_row` takes none outside them). Only the corner
  // samples those rows reach are tabulated: a band a few rows high over a
  // wide shadow needs few of them.
  Grid(const Rect& rect, double radius, double sigma, std::span<const double> xs, double y0, double y1);
  void set_row(double y);
  double at(std::size_t column) const;

 private:
  Rect rect_;
  double r_ = 0.0;
  double sigma_ = 1.0;
  std::size_t columns_ = 0;
  std::vector<double> node_y_;      // sample rows of the corner bands
  std::vector<double> node_w_;      // their quadrature weights
  std::vector<double> mid_span_;    // per column: horizontal term of the straight part
  std::vector<double> node_span_;   // per node and column: horizontal term at the node's inset
  double mid_weight_ = 0.0;
  std::vector<std::pair<std::size_t, double>> active_;  // nodes with weight in this row
};

}  // namespace scene::blur
