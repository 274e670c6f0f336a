#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sorvane_widget_nodegraph/index.hpp"
#include "sorvane_widget_nodegraph/view.hpp"

namespace ng = sorvane_widget_nodegraph;
namespace sc = sorvane_compositor;

namespace {

using Msg = int;

unsigned seeds_from_env(unsigned fallback) {
  const char* env = std::getenv("ORMEL_NODEGRAPH_SEEDS");
  return env != nullptr ? static_cast<unsigned>(std::stoul(env)) : fallback;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Floats drawn as a hostile caller could hand them: mostly ordinary, now
// and then NaN, an infinity, far out or the largest float.
struct Draw {
  std::mt19937 rng;
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); }
  float hostile(float lo, float hi) {
    switch (below(24)) {
      case 0: return kNaN;
      case 1: return kInf;
      case 2: return -kInf;
      case 3: return below(2) == 0 ? 1e30f : -1e30f;
      case 4: return below(2) == 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
      case 5: return below(2) == 0 ? 3e13f : -3e13f;  // beyond what the grid keeps
      case 6: return uniform(-2e7f, 2e7f);
      default: return uniform(lo, hi);
    }
  }
};

// The grid against the rule it promises: every rectangle meeting the query
// (closed, tested here one by one) is answered, ascending and once.
TEST(AreaGrid, AnswersEveryRectangleMeetingTheQuery) {
  const unsigned seeds = seeds_from_env(200);
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Draw d{std::mt19937(seed)};
    const std::uint32_t n = d.below(300);
    std::vector<std::optional<ng::Area>> areas;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (d.below(20) == 0) {
        areas.emplace_back();
        continue;
      }
      const double x = d.hostile(-5000, 5000), y = d.hostile(-5000, 5000);
      // Mostly box-sized, sometimes long, now and then inverted.
      const double w = d.below(10) == 0 ? d.uniform(-50, 20000) : d.uniform(0, 300);
      const double h = d.below(10) == 0 ? d.uniform(-50, 20000) : d.uniform(0, 120);
      areas.emplace_back(ng::Area{x, y, x + w, y + h});
    }
    const ng::AreaGrid grid(areas);
    for (int q = 0; q < 20; ++q) {
      const double x = d.hostile(-6000, 6000), y = d.hostile(-6000, 6000);
      const double w = d.below(8) == 0 ? d.uniform(-10, 1e5f) : d.uniform(0, 1500);
      const double h = d.below(8) == 0 ? d.uniform(-10, 1e5f) : d.uniform(0, 900);
      const ng::Area query{x, y, x + w, y + h};
      std::vector<std::uint32_t> got{7777};  // what was there before stays
      grid.candidates(query, got);
      ASSERT_EQ(got.front(), 7777u);
      got.erase(got.begin());
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
      EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
      for (std::uint32_t i = 0; i < n; ++i) {
        if (!areas[i]) continue;
        const ng::Area& a = *areas[i];
        const bool meets = a.x0 <= query.x1 && query.x0 <= a.x1 && a.y0 <= query.y1 && query.y0 <= a.y1;
        const bool weird = !(a.x0 <= a.x1) || !(a.y0 <= a.y1) || !std::isfinite(a.x0) || !std::isfinite(a.y0) ||
                           !std::isfinite(a.x1) || !std::isfinite(a.y1);
        if (meets || weird) {
          EXPECT_TRUE(std::binary_search(got.begin(), got.end(), i)) << "rectangle " << i << " query " << q;
        }
      }
    }
  }
}

// A corner of a long column is answered from the cells there, not from
// every rectangle: the point of the grid.
TEST(AreaGrid, ALocalQueryLooksAtTheCellsThere) {
  std::vector<std::optional<ng::Area>> areas;
  for (int i = 0; i < 5000; ++i) areas.emplace_back(ng::Area{24, 24.0 + 58.0 * i, 192, 24.0 + 58.0 * i + 40});
  const ng::AreaGrid grid(areas);
  std::vector<std::uint32_t> got;
  grid.candidates({0, 58.0 * 2500, 900, 58.0 * 2500 + 450}, got);
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), 20u);
  EXPECT_TRUE(std::binary_search(got.begin(), got.end(), 2500u));
  EXPECT_TRUE(std::binary_search(got.begin(), got.end(), 2507u));
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_geom(const ng::WireGeom& a, const ng::WireGeom& b) {
  return same_bits(a.color.r, b.color.r) && same_bits(a.color.g, b.color.g) && same_bits(a.color.b, b.color.b) &&
         same_bits(a.color.a, b.color.a) && same_bits(a.from[0], b.from[0]) && same_bits(a.from[1], b.from[1]) &&
         same_bits(a.to[0], b.to[0]) && same_bits(a.to[1], b.to[1]) && same_bits(a.dir_from, b.dir_from) &&
         same_bits(a.dir_to, b.dir_to) && a.vertical == b.vertical && a.highlight == b.highlight;
}

bool same_dimension(const boxlayout::Dimension& a, const boxlayout::Dimension& b) {
  return a.kind == b.kind && same_bits(a.value, b.value);
}

// What the view built, compared bit for bit: every child of the root in
// order (its label, checked state, border, inset and size), and the curves.
void expect_same_view(const sc::View<Msg>& a, const sc::View<Msg>& b) {
  ASSERT_EQ(a.child_views.size(), b.child_views.size());
  for (std::size_t k = 1; k < a.child_views.size(); ++k) {
    const auto& x = a.child_views[k];
    const auto& y = b.child_views[k];
    ASSERT_TRUE(x.semantics && y.semantics && x.semantics->label && y.semantics->label) << k;
    EXPECT_EQ(*x.semantics->label, *y.semantics->label) << k;
    EXPECT_EQ(x.semantics->checked, y.semantics->checked) << k;
    EXPECT_EQ(x.rare && x.rare->border.has_value(), y.rare && y.rare->border.has_value()) << k;
    EXPECT_TRUE(same_dimension(x.style.inset.left, y.style.inset.left)) << k;
    EXPECT_TRUE(same_dimension(x.style.inset.top, y.style.inset.top)) << k;
    EXPECT_TRUE(same_dimension(x.style.size.width, y.style.size.width)) << k;
    EXPECT_TRUE(same_dimension(x.style.size.height, y.style.size.height)) << k;
  }
}

// With the index the view builds what it builds without it, bit for bit,
// on seeded random graphs: pins and pin wires (pin indices past the pins
// too), edges and wires to missing nodes, ids in place or repeated out of
// order, positions NaN, infinite, far out or at the largest float; cameras
// with such pans and zooms (0, negative, below the length zoom, huge);
// viewports empty, one-sided, negative or not finite; between frames nodes
// dragged, to such positions too, off the screen and back, the index told
// of each (its own random stream, so that the graphs and cameras stay
// those drawn without the drags). The reference is the view without the
// index, which tests every node and every curve.
TEST(NodegraphIndex, IndexedBuildIsTheFullTest) {
  const unsigned seeds = seeds_from_env(300);
  std::size_t indexed_frames = 0;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Draw d{std::mt19937(seed)};
    const std::uint32_t n = d.below(120);
    const bool in_place = d.below(2) == 0;
    std::vector<ng::NodeSpec> nodes;
    for (std::uint32_t i = 0; i < n; ++i) {
      ng::NodeSpec nd;
      nd.id = in_place ? i : d.below(2 * n + 1);
      nd.title = "caja " + std::to_string(i);
      nd.inputs.assign(d.below(4), "i");
      nd.outputs.assign(d.below(3), "o");
      nd.pos = {d.hostile(-3000, 3000), d.hostile(-3000, 3000)};
      nodes.push_back(std::move(nd));
    }
    std::vector<ng::Edge> edges;
    std::vector<ng::WireSpec> wires;
    const std::uint32_t ids = 2 * n + 2;
    for (std::uint32_t k = 0, e = d.below(2 * n + 2); k < e; ++k) edges.push_back({d.below(ids), d.below(ids)});
    for (std::uint32_t k = 0, e = d.below(n + 2); k < e; ++k) {
      const auto pin = [&] { return static_cast<std::uint16_t>(d.below(8) == 0 ? d.below(65536) : d.below(4)); };
      wires.push_back({d.below(ids), d.below(ids), pin(), pin()});
    }
    ng::NodegraphMetrics metrics;
    metrics.vertical = d.below(2) == 0;
    if (d.below(6) == 0) metrics.shadow_blur = 0;
    if (d.below(10) == 0) metrics.node_width = d.hostile(0, 400);
    ng::ViewIndex index = ng::index_view(nodes, wires, edges, metrics);
    Draw drags{std::mt19937(seed + 100'000)};
    std::vector<std::pair<std::uint32_t, ng::Vec2>> away;  // dragged off, with where they were

    for (int frame = 0; frame < 8; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      if (n > 0 && drags.below(2) == 0) {
        for (std::uint32_t k = 0, count = 1 + drags.below(3); k < count; ++k) {
          const std::uint32_t i = drags.below(n);
          ng::Vec2& p = nodes[i].pos;
          switch (drags.below(4)) {
            case 0: p = {drags.hostile(-3000, 3000), drags.hostile(-3000, 3000)}; break;
            case 1: away.emplace_back(i, p), p = {p[0] + 1e5f, p[1] - 1e5f}; break;
            default: p = {p[0] + drags.uniform(-40, 40), p[1] + drags.uniform(-40, 40)}; break;
          }
          index.moved_node(i);
        }
        if (!away.empty() && drags.below(2) == 0) {
          nodes[away.back().first].pos = away.back().second;
          index.moved_node(away.back().first);
          away.pop_back();
        }
        index.moved_node(n + drags.below(3));  // past the nodes: nothing to follow
      }
      const float zooms[] = {0.25f, 0.5f, 1.0f, 1.7f, 4.0f, 0.0f, -1.0f, 1e-9f, 1e6f, kNaN, kInf};
      const float zoom = d.below(3) == 0 ? zooms[d.below(11)] : d.uniform(0.25f, 4.0f);
      const ng::NodegraphCamera camera{{d.hostile(-4000, 4000), d.hostile(-4000, 4000)}, zoom};
      std::optional<float> vw = 400.0f, vh = 300.0f;
      switch (d.below(8)) {
        case 0: vw = 0.0f, vh = 0.0f; break;
        case 1: vw.reset(); break;
        case 2: vh.reset(); break;
        case 3: vw = d.hostile(-100, 2000), vh = d.hostile(-100, 2000); break;
        case 4: vw = d.uniform(0, 2600), vh = d.uniform(0, 1500); break;
        default: break;
      }
      ng::NodegraphViewArgs<Msg> a;
      a.nodes = nodes;
      a.wires = wires;
      a.edges = edges;
      a.metrics = metrics;
      a.camera = camera;
      a.viewport_width = vw;
      a.viewport_height = vh;
      const std::uint32_t selected = d.below(ids);
      a.is_selected = [selected](std::uint32_t id) { return id == selected; };
      a.edge_highlight = [](const ng::Edge& e) { return e.first % 3 == 0; };
      a.edge_color = [](const ng::Edge& e) -> std::optional<scene::Color> {
        if (e.second % 2 == 0) return scene::Color{0.1f * static_cast<float>(e.first % 10), 0.5f, 0.2f, 1.0f};
        return std::nullopt;
      };
      a.wire_color = [](const ng::WireSpec& w) -> std::optional<scene::Color> {
        if (w.from_pin == 1) return scene::Color{0.9f, 0.3f, 0.2f, 1.0f};
        return std::nullopt;
      };
      const ng::NodegraphMetrics scaled = ng::detail::scaled_metrics(metrics, ng::detail::length_zoom(zoom));
      const auto full = ng::detail::visible_wires_and_edges(nodes, camera, wires, edges, scaled, a.palette.wire,
                                                            a.wire_color, a.wire_highlight, a.edge_color,
                                                            a.edge_highlight, vw, vh);
      const auto fast = ng::detail::visible_wires_and_edges(nodes, camera, wires, edges, scaled, a.palette.wire,
                                                            a.wire_color, a.wire_highlight, a.edge_color,
                                                            a.edge_highlight, vw, vh, &index);
      ASSERT_EQ(full.size(), fast.size());
      for (std::size_t k = 0; k < full.size(); ++k) EXPECT_TRUE(same_geom(full[k], fast[k])) << "curve " << k;

      const sc::View<Msg> plain = ng::nodegraph_view_spec(a);
      a.index = &index;
      expect_same_view(plain, ng::nodegraph_view_spec(a));
      std::vector<std::uint32_t> look;
      if (ng::detail::nodes_in_view(index, camera, vw, vh, ng::detail::box_reach(scaled), look)) ++indexed_frames;
    }
  }
  // The comparison reached the index's own path, not only its way out.
  EXPECT_GT(indexed_frames, 0u);
}

// A node dragged from far off into the view takes its curves along in the
// index, also where its box is kept apart from the cells as built (a box
// as tall as many cells, whose wire from its first pin is in the cells all
// the same), and also when it is dragged a second time.
TEST(NodegraphIndex, ADraggedNodeTakesItsCurvesAlong) {
  const struct {
    const char* name;
    std::size_t inputs;
  } cases[] = {{"an ordinary box", 1}, {"a box as tall as many cells", 3000}};
  for (const auto& c : cases) {
    std::vector<ng::NodeSpec> nodes(200);
    std::vector<ng::Edge> edges;
    std::vector<ng::WireSpec> wires;
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      nodes[i].id = i;
      nodes[i].title = "n" + std::to_string(i);
      nodes[i].outputs = {"o"};
      nodes[i].inputs.assign(i == 29 ? c.inputs : 1, "i");
      nodes[i].pos = {24, 24 + 58.0f * static_cast<float>(i)};
      if (i > 0) edges.emplace_back(i - 1, i), wires.push_back({i - 1, i, 0, 0});
    }
    const ng::NodegraphMetrics metrics;
    ng::ViewIndex index = ng::index_view(nodes, wires, edges, metrics);
    const ng::NodegraphCamera camera{{0, 0}, 1.0f};
    for (const ng::Vec2 to : {ng::Vec2{300, 120}, ng::Vec2{500, 200}}) {
      nodes[29].pos = to;
      index.moved_node(29);
      const auto full = ng::detail::visible_wires_and_edges(nodes, camera, wires, edges, metrics, {}, {}, {}, {}, {},
                                                            924.0f, 452.0f);
      const auto fast = ng::detail::visible_wires_and_edges(nodes, camera, wires, edges, metrics, {}, {}, {}, {}, {},
                                                            924.0f, 452.0f, &index);
      ASSERT_EQ(full.size(), fast.size()) << c.name;
      for (std::size_t k = 0; k < full.size(); ++k) EXPECT_TRUE(same_geom(full[k], fast[k])) << c.name << " " << k;
    }
  }
}

// An index built from other lists or metrics than the view is given is not
// read: the view then tests everything, as without one.
TEST(NodegraphIndex, AnIndexOfOtherListsIsNotRead) {
  std::vector<ng::NodeSpec> nodes(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    nodes[i].id = i;
    nodes[i].title = "n" + std::to_string(i);
    nodes[i].pos = {24, 24 + 58.0f * static_cast<float>(i)};
  }
  const std::vector<ng::Edge> edges{{0, 1}, {1, 2}};
  ng::NodegraphMetrics other;
  other.node_width = 10;
  const struct {
    const char* name;
    ng::ViewIndex index;
  } cases[] = {
      {"fewer nodes", ng::index_view(std::span(nodes).first(2), {}, edges, {})},
      {"fewer edges", ng::index_view(nodes, {}, std::span(edges).first(1), {})},
      {"other metrics", ng::index_view(nodes, {}, edges, other)},
  };
  for (const auto& c : cases) {
    ng::NodegraphViewArgs<Msg> a;
    a.nodes = nodes;
    a.edges = edges;
    a.viewport_width = 924.0f, a.viewport_height = 452.0f;
    const auto plain = ng::nodegraph_view_spec(a);
    a.index = &c.index;
    const auto with = ng::nodegraph_view_spec(a);
    EXPECT_EQ(with.child_views.size(), 4u) << c.name;
    expect_same_view(plain, with);
  }
}

}  // namespace
