#include "blur.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scene::blur {

namespace {

// Normal distribution function of z standard deviations.
double phi(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

// Beyond this many σ the Gaussian's weight is below 1e-6 of a level.
constexpr double kReach = 5.0;

// 12-point Gauss–Legendre nodes and weights on [-1, 1] (symmetric halves).
constexpr double kNodes[6] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                              0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
constexpr double kWeights[6] = {0.2491470458134028, 0.2334925365383548, 0.2031674267230659,
                                0.1600783685463558, 0.1069393259953184, 0.0471753363865118};

double clamp_radius(const Rect& r, double radius) {
  return std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2.0);
}

// Horizontal extent term: the row spans [x0 + inset, x1 − inset].
double span(const Rect& r, double inset, double sigma, double x) {
  return phi((x - (r.x0 + inset)) / sigma) - phi((x - (r.x1 - inset)) / sigma);
}

// Inset of the corner circle (centre row yc, radius r) at row y.
double inset_at(double y, double yc, double r) {
  const double dy = std::min(std::abs(y - yc), r);
  return r - std::sqrt(std::max(0.0, r * r - dy * dy));
}

// The corner bands cut into pieces of at most 2σ, so that 12 nodes resolve
// both a Gaussian narrow against the band and a wide, curved one. Calls
// f(node y, quadrature weight, band centre row).
template <class F>
void for_each_node(const Rect& rect, double r, double sigma, F&& f) {
  if (r <= 0.0) return;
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

}  // namespace

double coverage(const Rect& rect_in, double radius, double sigma, Point p) {
  const Rect rect = rect_in.abs();
  const double r = clamp_radius(rect, radius);
  double v = span(rect, 0.0, sigma, p.x) * (phi((p.y - (rect.y0 + r)) / sigma) - phi((p.y - (rect.y1 - r)) / sigma));
  for_each_node(rect, r, sigma, [&](double y, double w, double yc) {
    if (std::abs(y - p.y) > kReach * sigma) return;
    v += w * gauss(p.y - y, sigma) * span(rect, inset_at(y, yc, r), sigma, p.x);
  });
  return std::clamp(v, 0.0, 1.0);
}

Grid::Grid(const Rect& rect, double radius, double sigma, std::span<const double> xs, double y0, double y1)
    : rect_(rect.abs()), sigma_(sigma), columns_(xs.size()) {
  r_ = clamp_radius(rect_, radius);
  for_each_node(rect_, r_, sigma_, [&](double y, double w, double yc) {
    // The test of `set_row`, at the nearest row to come: a node it never
    // passes adds nothing to any of them.
    if (std::abs(y - std::clamp(y, y0, y1)) > kReach * sigma_) return;
    node_y_.push_back(y);
    node_w_.push_back(w);
    const double inset = inset_at(y, yc, r_);
    for (double x : xs) node_span_.push_back(span(rect_, inset, sigma_, x));
  });
  mid_span_.reserve(xs.size());
  for (double x : xs) mid_span_.push_back(span(rect_, 0.0, sigma_, x));
}

void Grid::set_row(double y) {
  mid_weight_ = phi((y - (rect_.y0 + r_)) / sigma_) - phi((y - (rect_.y1 - r_)) / sigma_);
  active_.clear();
  for (std::size_t k = 0; k < node_y_.size(); ++k) {
    if (std::abs(node_y_[k] - y) > kReach * sigma_) continue;
    active_.emplace_back(k, node_w_[k] * gauss(y - node_y_[k], sigma_));
  }
}

double Grid::at(std::size_t column) const {
  double v = mid_weight_ * mid_span_[column];
  for (const auto& [k, w] : active_) v += w * node_span_[k * columns_ + column];
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace scene::blur
