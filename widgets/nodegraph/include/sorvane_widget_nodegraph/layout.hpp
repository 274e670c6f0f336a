#pragma once
// Rank layout of a directed graph and the cones of a node.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sorvane_widget_nodegraph/model.hpp"

namespace sorvane_widget_nodegraph {

// One (id, position) per input id, in input order. A node's rank is the
// length of the longest path to it from a node without predecessors; ranks
// with fewer nodes are centred against the widest one.
std::vector<std::pair<std::uint32_t, Vec2>> layout_por_rango(std::span<const std::uint32_t> ids,
                                                             std::span<const Edge> edges,
                                                             const NodegraphMetrics& metrics,
                                                             const LayoutConfig& config);

// The ids reachable from `start` along the edges (downstream) or against
// them (upstream), `start` included, ascending.
std::vector<std::uint32_t> cono_descendente(std::span<const Edge> edges, std::uint32_t start);
std::vector<std::uint32_t> cono_ascendente(std::span<const Edge> edges, std::uint32_t start);

}  // namespace sorvane_widget_nodegraph
