#pragma once
// Where a graph's boxes and curves lie, in graph units, kept so that a
// frame finds what reaches into its viewport without looking at the rest:
// a pan or a zoom of a long graph then costs what is on screen, not what
// the graph holds. The index is built once for given nodes, wires, edges
// and metrics (by whoever keeps them between frames) and answers with a
// superset of what is in view; the view still tests each answer as it
// tests every node without the index, so what it builds is the same.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sorvane_widget_nodegraph/model.hpp"

namespace sorvane_widget_nodegraph {

// An axis-aligned rectangle, x0 <= x1 and y0 <= y1 for one that holds
// anything. Doubles: graph coordinates of any float, widened, stay exact
// enough and never overflow.
struct Area {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Area&) const = default;
};

// Rectangles in a uniform grid of cells, each rectangle listed in every
// cell it meets. Rectangles that are not finite, lie far out or meet many
// cells are kept apart and answered for every query; an absent one only
// where a query answers with all.
class AreaGrid {
 public:
  AreaGrid() = default;
  explicit AreaGrid(std::span<const std::optional<Area>> areas);

  // Appends to `out`, ascending and each once, the index of every
  // rectangle that meets `q` (closed), and possibly some that do not.
  // A query that is not finite, or that would visit more cells than there
  // are rectangles, answers with all of them.
  void candidates(const Area& q, std::vector<std::uint32_t>& out) const;
  std::size_t size() const { return count_; }
  // Answers for rectangle `i` from now on in every query, as for one kept
  // apart: what the caller does when the rectangle moved, so that the
  // cells need not be rebuilt (where it was still answers too, which
  // stays a superset). False when it was kept apart already.
  bool keep_apart(std::uint32_t i);
  // The largest side of a rectangle in the cells (0 with none there).
  double largest_side() const { return largest_; }
  bool operator==(const AreaGrid&) const = default;

 private:
  void all(std::vector<std::uint32_t>& out) const;

  std::uint32_t count_ = 0;
  double ox_ = 0, oy_ = 0, cell_w_ = 1, cell_h_ = 1, largest_ = 0;
  std::int64_t cols_ = 0, rows_ = 0;
  std::vector<std::uint32_t> start_;  // cell c lists cells_[start_[c] .. start_[c + 1])
  std::vector<std::uint32_t> cells_;
  std::vector<std::uint32_t> apart_;  // ascending
};

// No node at a curve's end.
inline constexpr std::uint32_t kNoNode = 0xffffffffu;

// The index of one graph as the view draws it at zoom 1: every node's box,
// every curve's reach, and the node at each end of each curve (the first
// node carrying the id, as the curves are drawn), found once. It answers
// only for the very lists and metrics it was built from; the view checks
// their lengths and the metrics, and looks at everything when they differ.
struct ViewIndex {
  AreaGrid nodes, wires, edges;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> wire_ends, edge_ends;  // node indices, or kNoNode
  // The wires and the edges at each node: node n's are
  // wires_at[wires_at_start[n] .. wires_at_start[n + 1]), and so for edges.
  std::vector<std::uint32_t> wires_at_start, wires_at, edges_at_start, edges_at;
  std::size_t node_count = 0, wire_count = 0, edge_count = 0;
  // Nodes moved since the index was built (see moved_node).
  std::size_t moved = 0;
  NodegraphMetrics metrics;
  bool operator==(const ViewIndex&) const = default;

  // The index after node `node` (an index into the lists it was built
  // from) moved: the node and the curves at it are answered for every
  // viewport from now on, and the view tests them as it tests all. The
  // rest stays where it was. Each node moved adds to every query, so the
  // keeper rebuilds the index once `moved` grows past what it will pay.
  void moved_node(std::uint32_t node);

  bool answers_for(std::span<const NodeSpec> n, std::span<const WireSpec> w, std::span<const Edge> e,
                   const NodegraphMetrics& m) const {
    return n.size() == node_count && w.size() == wire_count && e.size() == edge_count && m == metrics;
  }
};

ViewIndex index_view(std::span<const NodeSpec> nodes, std::span<const WireSpec> wires, std::span<const Edge> edges,
                     const NodegraphMetrics& metrics);

namespace detail {

// The graph's part under the screen rectangle [-pad, vw + pad] x [-pad,
// vh + pad] seen through `camera`, widened by what computing the screen
// positions in floats may round away for things up to `largest_side`
// graph units across. Absent where the index cannot answer: a side of the
// viewport unknown or not finite, a camera that is not finite, or a zoom
// below the one lengths are scaled by.
std::optional<Area> graph_area(const NodegraphCamera& camera, std::optional<float> vw, std::optional<float> vh,
                               double pad, double largest_side);

}  // namespace detail

}  // namespace sorvane_widget_nodegraph
