#include "blur.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace scene::blur {

namespace {

// Normal distribution function of z standard deviations.
double phi(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

// The bits of a column's x spread over the table.
std::uint64_t mix(std::uint64_t v) {
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdull;
  return v ^ (v >> 33);
}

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

std::uint32_t Columns::Shape::column(double x, std::size_t stride) {
  if (2 * (filled + 1) > slots.size()) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> old(std::max<std::size_t>(64, 2 * slots.size()),
                                                             {0, kNone});
    std::swap(old, slots);
    filled = 0;
    for (const auto& [k, v] : old)
      if (v != kNone) {
        std::size_t i = std::size_t(mix(k)) & (slots.size() - 1);
        while (slots[i].second != kNone) i = (i + 1) & (slots.size() - 1);
        slots[i] = {k, v};
        ++filled;
      }
  }
  const std::uint64_t key = std::bit_cast<std::uint64_t>(x);
  std::size_t i = std::size_t(mix(key)) & (slots.size() - 1);
  for (; slots[i].second != kNone; i = (i + 1) & (slots.size() - 1))
    if (slots[i].first == key) return slots[i].second;
  slots[i] = {key, std::uint32_t(terms.size())};
  ++filled;
  terms.resize(terms.size() + stride, std::numeric_limits<double>::quiet_NaN());
  return slots[i].second;
}

void Columns::end_frame() {
  // Past this many bytes, shapes no frame drew are forgotten.
  constexpr std::size_t kBudget = std::size_t{4} << 20;
  std::size_t bytes = 0;
  for (const auto& [k, s] : shapes_) bytes += s.bytes();
  if (bytes > kBudget) std::erase_if(shapes_, [](const auto& kv) { return !kv.second.used; });
  for (auto& [k, s] : shapes_) s.used = false;
}

Grid::Grid(Columns& columns, const Rect& rect, double radius, double sigma, std::span<const double> xs, double y0,
           double y1)
    : rect_(rect.abs()), sigma_(sigma) {
  r_ = clamp_radius(rect_, radius);
  const Columns::Key key{std::bit_cast<std::uint64_t>(rect_.x0), std::bit_cast<std::uint64_t>(rect_.y0),
                         std::bit_cast<std::uint64_t>(rect_.x1), std::bit_cast<std::uint64_t>(rect_.y1),
                         std::bit_cast<std::uint64_t>(r_),       std::bit_cast<std::uint64_t>(sigma_)};
  auto [it, fresh] = columns.shapes_.try_emplace(key);
  Columns::Shape& s = it->second;
  s.used = true;
  if (fresh) {
    for_each_node(rect_, r_, sigma_, [&](double y, double w, double yc) {
      s.node_y.push_back(y);
      s.node_w.push_back(w);
      s.node_inset.push_back(inset_at(y, yc, r_));
    });
  }
  const std::size_t stride = 1 + s.node_y.size();
  // A shape drawn at ever new columns (a pan by fractions of a pixel)
  // starts over rather than growing without end.
  constexpr std::size_t kMostTerms = std::size_t{1} << 20;
  if (s.terms.size() + xs.size() * stride > kMostTerms) {
    s.terms.clear();
    s.slots.clear();
    s.filled = 0;
  }
  // The nodes `set_row` can pass, at the nearest row to come: a node it
  // never passes adds nothing to any of them.
  for (std::size_t k = 0; k < s.node_y.size(); ++k) {
    const double y = s.node_y[k];
    if (std::abs(y - std::clamp(y, y0, y1)) <= kReach * sigma_) reached_.push_back(k);
  }
  column_at_.reserve(xs.size());
  for (const double x : xs) {
    const std::uint32_t at = s.column(x, stride);
    double* t = s.terms.data() + at;
    if (std::isnan(t[0])) t[0] = span(rect_, 0.0, sigma_, x);
    for (const std::size_t k : reached_)
      if (std::isnan(t[1 + k])) t[1 + k] = span(rect_, s.node_inset[k], sigma_, x);
    column_at_.push_back(at);
  }
  shape_ = &s;
  terms_ = s.terms.data();
}

void Grid::set_row(double y) {
  mid_weight_ = phi((y - (rect_.y0 + r_)) / sigma_) - phi((y - (rect_.y1 - r_)) / sigma_);
  active_.clear();
  for (const std::size_t k : reached_) {
    const double ny = shape_->node_y[k];
    if (std::abs(ny - y) > kReach * sigma_) continue;
    active_.emplace_back(k, shape_->node_w[k] * gauss(y - ny, sigma_));
  }
}

}  // namespace scene::blur
