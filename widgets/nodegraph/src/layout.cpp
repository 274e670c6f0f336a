#include "sorvane_widget_nodegraph/layout.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "base/num.hpp"

namespace sorvane_widget_nodegraph {

float NodegraphMetrics::node_height(std::size_t inputs, std::size_t outputs) const {
  const std::size_t rows = std::max({inputs, outputs, std::size_t{1}});
  return header_height + row_height * static_cast<float>(rows) + 6.0f;
}

namespace {

struct RankGraph {
  std::vector<std::vector<std::size_t>> successors;
  std::vector<std::size_t> in_degree;
};

// Steps 1 and 2: index the ids (a repeated id resolves to its last
// occurrence) and keep the edges whose two ends are known.
RankGraph index_edges(std::span<const std::uint32_t> ids, std::span<const Edge> edges) {
  std::unordered_map<std::uint32_t, std::size_t> index_of;
  for (std::size_t i = 0; i < ids.size(); ++i) index_of.insert_or_assign(ids[i], i);
  RankGraph g{std::vector<std::vector<std::size_t>>(ids.size()),
              std::vector<std::size_t>(ids.size(), 0)};
  for (const auto& [from, to] : edges) {
    const auto s = index_of.find(from);
    const auto t = index_of.find(to);
    if (s == index_of.end() || t == index_of.end()) continue;
    g.successors[s->second].push_back(t->second);
    ++g.in_degree[t->second];
  }
  return g;
}

// Step 3: longest-path ranks by a first-in-first-out walk from the sources.
// Nodes on a cycle keep the largest rank propagated to them so far.
std::vector<std::size_t> longest_path_ranks(RankGraph g) {
  std::vector<std::size_t> rank(g.in_degree.size(), 0);
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < g.in_degree.size(); ++i)
    if (g.in_degree[i] == 0) queue.push_back(i);
  while (!queue.empty()) {
    const std::size_t u = queue.front();
    queue.pop_front();
    for (const std::size_t s : g.successors[u]) {
      rank[s] = std::max(rank[s], rank[u] + 1);
      if (--g.in_degree[s] == 0) queue.push_back(s);
    }
  }
  return rank;
}

template <bool Forward>
std::vector<std::uint32_t> cone(std::span<const Edge> edges, std::uint32_t start) {
  // Neighbours indexed once, so the walk stays linear in the edges: the
  // navigator asks for a cone on every frame of a long chain.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> next_of;
  for (const auto& [from, to] : edges) next_of[Forward ? from : to].push_back(Forward ? to : from);
  std::unordered_set<std::uint32_t> seen{start};
  std::vector<std::uint32_t> stack{start};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    const auto it = next_of.find(id);
    if (it == next_of.end()) continue;
    for (const std::uint32_t next : it->second)
      if (seen.insert(next).second) stack.push_back(next);
  }
  std::vector<std::uint32_t> out(seen.begin(), seen.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::pair<std::uint32_t, Vec2>> layout_por_rango(std::span<const std::uint32_t> ids,
                                                             std::span<const Edge> edges,
                                                             const NodegraphMetrics& metrics,
                                                             const LayoutConfig& config) {
  const std::vector<std::size_t> rank = longest_path_ranks(index_edges(ids, edges));

  // Step 4: the widest rank.
  std::unordered_map<std::size_t, std::size_t> count;
  std::size_t widest = 1;
  for (const std::size_t r : rank) widest = std::max(widest, ++count[r]);

  // Step 5: distances along a rank and across ranks.
  const float h0 = metrics.header_height + metrics.row_height + 6.0f;
  const float along = config.vertical ? metrics.node_width + config.gap_x : h0 + config.gap_y;
  const float across = config.vertical ? h0 + config.gap_y : metrics.node_width + config.gap_x;

  // Step 6: slots in input order, each rank centred against the widest.
  std::unordered_map<std::size_t, std::size_t> next_slot;
  std::vector<std::pair<std::uint32_t, Vec2>> out;
  out.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::size_t r = rank[i];
    const std::size_t slot = next_slot[r]++;
    const float c = static_cast<float>(count[r]);
    const float a = config.margin + static_cast<float>(slot) * along +
                    (static_cast<float>(widest) - c) * along * 0.5f;
    const float b = config.margin + static_cast<float>(r) * across;
    out.emplace_back(ids[i], config.vertical ? Vec2{a, b} : Vec2{b, a});
  }
  return out;
}

std::vector<std::uint32_t> cono_descendente(std::span<const Edge> edges, std::uint32_t start) {
  return cone<true>(edges, start);
}

std::vector<std::uint32_t> cono_ascendente(std::span<const Edge> edges, std::uint32_t start) {
  return cone<false>(edges, start);
}

}  // namespace sorvane_widget_nodegraph
