#include "sorvane_widget_nodegraph/index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane_widget_nodegraph {
namespace {

// Rectangles beyond this many graph units from the origin are kept apart,
// so that one far box does not stretch the cells of all the others.
constexpr double kFar = 1e12;
// A rectangle meeting more cells than this is kept apart too.
constexpr std::int64_t kMostCells = 64;

bool finite(const Area& a) {
  return std::isfinite(a.x0) && std::isfinite(a.y0) && std::isfinite(a.x1) && std::isfinite(a.y1);
}

bool near(const Area& a) {
  return std::abs(a.x0) <= kFar && std::abs(a.y0) <= kFar && std::abs(a.x1) <= kFar && std::abs(a.y1) <= kFar;
}

// The cell of coordinate v along an axis of `n` cells, clamped into it.
std::int64_t cell_of(double v, double origin, double side, std::int64_t n) {
  const double c = std::floor((v - origin) / side);
  if (!(c > 0)) return 0;
  if (c >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<std::int64_t>(c);
}

}  // namespace

AreaGrid::AreaGrid(std::span<const std::optional<Area>> areas) : count_(static_cast<std::uint32_t>(areas.size())) {
  std::vector<std::uint32_t> gridded;
  double bx0 = std::numeric_limits<double>::infinity(), by0 = bx0, bx1 = -bx0, by1 = -bx0;
  double sum_w = 0, sum_h = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (!areas[i]) continue;
    const Area& a = *areas[i];
    if (!finite(a) || !near(a) || a.x1 < a.x0 || a.y1 < a.y0) {
      apart_.push_back(i);
      continue;
    }
    gridded.push_back(i);
    bx0 = std::min(bx0, a.x0), by0 = std::min(by0, a.y0), bx1 = std::max(bx1, a.x1), by1 = std::max(by1, a.y1);
    sum_w += a.x1 - a.x0, sum_h += a.y1 - a.y0;
  }
  if (gridded.empty()) return;

  // Cells the size of an average rectangle, grown until there are at most
  // a few per rectangle.
  const double n = static_cast<double>(gridded.size());
  const double span_w = bx1 - bx0, span_h = by1 - by0;
  cell_w_ = std::max({sum_w / n, span_w * 1e-9, 1e-9});
  cell_h_ = std::max({sum_h / n, span_h * 1e-9, 1e-9});
  const double most = 4.0 * n + 64.0;
  for (;;) {
    const double cols = std::floor(span_w / cell_w_) + 1, rows = std::floor(span_h / cell_h_) + 1;
    if (cols * rows <= most) {
      cols_ = static_cast<std::int64_t>(cols), rows_ = static_cast<std::int64_t>(rows);
      break;
    }
    const double grow = std::sqrt(cols * rows / most) * 1.01;
    cell_w_ *= grow, cell_h_ *= grow;
  }
  ox_ = bx0, oy_ = by0;

  // Which cells each rectangle meets: counted, then listed in place.
  struct Span {
    std::int64_t c0, c1, r0, r1;
  };
  std::vector<Span> spans;
  spans.reserve(gridded.size());
  std::vector<std::uint32_t> kept;
  kept.reserve(gridded.size());
  start_.assign(static_cast<std::size_t>(cols_ * rows_) + 1, 0);
  for (const std::uint32_t i : gridded) {
    const Area& a = *areas[i];
    const Span s{cell_of(a.x0, ox_, cell_w_, cols_), cell_of(a.x1, ox_, cell_w_, cols_),
                 cell_of(a.y0, oy_, cell_h_, rows_), cell_of(a.y1, oy_, cell_h_, rows_)};
    if ((s.c1 - s.c0 + 1) * (s.r1 - s.r0 + 1) > kMostCells) {
      apart_.push_back(i);
      continue;
    }
    largest_ = std::max({largest_, a.x1 - a.x0, a.y1 - a.y0});
    for (std::int64_t r = s.r0; r <= s.r1; ++r)
      for (std::int64_t c = s.c0; c <= s.c1; ++c) ++start_[static_cast<std::size_t>(r * cols_ + c) + 1];
    spans.push_back(s);
    kept.push_back(i);
  }
  std::sort(apart_.begin(), apart_.end());
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  cells_.resize(start_.back());
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const Span& s = spans[k];
    for (std::int64_t r = s.r0; r <= s.r1; ++r)
      for (std::int64_t c = s.c0; c <= s.c1; ++c) cells_[fill[static_cast<std::size_t>(r * cols_ + c)]++] = kept[k];
  }
}

bool AreaGrid::keep_apart(std::uint32_t i) {
  const auto at = std::lower_bound(apart_.begin(), apart_.end(), i);
  if (at != apart_.end() && *at == i) return false;
  apart_.insert(at, i);
  return true;
}

void AreaGrid::all(std::vector<std::uint32_t>& out) const {
  for (std::uint32_t i = 0; i < count_; ++i) out.push_back(i);
}

void AreaGrid::candidates(const Area& q, std::vector<std::uint32_t>& out) const {
  if (!finite(q)) return all(out);
  const std::size_t from = out.size();
  const bool misses = cols_ == 0 || q.x1 < q.x0 || q.y1 < q.y0 || q.x1 < ox_ || q.y1 < oy_ ||
                      q.x0 > ox_ + static_cast<double>(cols_) * cell_w_ ||
                      q.y0 > oy_ + static_cast<double>(rows_) * cell_h_;
  if (!misses) {
    const std::int64_t c0 = cell_of(q.x0, ox_, cell_w_, cols_), c1 = cell_of(q.x1, ox_, cell_w_, cols_);
    const std::int64_t r0 = cell_of(q.y0, oy_, cell_h_, rows_), r1 = cell_of(q.y1, oy_, cell_h_, rows_);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > static_cast<std::int64_t>(count_)) return all(out);
    for (std::int64_t r = r0; r <= r1; ++r) {
      const auto row = static_cast<std::size_t>(r * cols_);
      out.insert(out.end(), cells_.begin() + start_[row + static_cast<std::size_t>(c0)],
                 cells_.begin() + start_[row + static_cast<std::size_t>(c1) + 1]);
    }
  }
  out.insert(out.end(), apart_.begin(), apart_.end());
  const auto first = out.begin() + static_cast<std::ptrdiff_t>(from);
  std::sort(first, out.end());
  out.erase(std::unique(first, out.end()), out.end());
}

void ViewIndex::moved_node(std::uint32_t node) {
  if (node >= node_count) return;
  // A node kept apart already (moved before, or not in the cells as
  // built) may have its curves in the cells all the same.
  if (nodes.keep_apart(node)) ++moved;
  for (std::uint32_t k = wires_at_start[node]; k < wires_at_start[node + 1]; ++k) wires.keep_apart(wires_at[k]);
  for (std::uint32_t k = edges_at_start[node]; k < edges_at_start[node + 1]; ++k) edges.keep_apart(edges_at[k]);
}

namespace detail {

std::optional<Area> graph_area(const NodegraphCamera& camera, std::optional<float> vw, std::optional<float> vh,
                               double pad, double largest_side) {
  if (!vw || !vh) return std::nullopt;
  const double z = camera.zoom, px = camera.pan[0], py = camera.pan[1], w = *vw, h = *vh;
  // Below this zoom the view scales lengths by another zoom than positions.
  if (!(z >= 1.1920929e-7) || !std::isfinite(z) || !std::isfinite(px) || !std::isfinite(py) || !std::isfinite(w) ||
      !std::isfinite(h) || !std::isfinite(pad) || !std::isfinite(largest_side))
    return std::nullopt;
  // The view computes pan + zoom * p and then the tests in floats, each
  // step within 2^-24 of the magnitudes it adds. For anything that the
  // view keeps, those magnitudes are at most the pan, the viewport, the
  // pad and the thing's size on screen: 2^-18 of their sum, and a pixel,
  // is more than all the steps can round away.
  const double slack =
      std::ldexp(std::abs(px) + std::abs(py) + std::abs(w) + std::abs(h) + std::abs(pad) + z * largest_side, -18) +
      1.0;
  // A viewport side below -2 pad turns the window inside out: what the
  // view keeps then spans it, and so meets it taken the right way round.
  const double lo = -pad - slack, hx = w + pad + slack, hy = h + pad + slack;
  return Area{(std::min(lo, hx) - px) / z, (std::min(lo, hy) - py) / z, (std::max(lo, hx) - px) / z,
              (std::max(lo, hy) - py) / z};
}

}  // namespace detail

}  // namespace sorvane_widget_nodegraph
