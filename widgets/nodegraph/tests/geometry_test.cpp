/*
 * Checks the graph's pure geometry against coordinates worked out by hand: node placement by rank,
 * camera fitting and zooming, the nodes reachable along or against the edges, and the end points
 * of edges and wires. Most expectations are exact float comparisons built on the default metrics,
 * so changing a default size or gap shifts many of them at once. Only results that pass through an
 * exponential or a division get a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sorvane_widget_nodegraph/camera.hpp"
#include "sorvane_widget_nodegraph/layout.hpp"
#include "sorvane_widget_nodegraph/wires.hpp"

namespace ng = sorvane_widget_nodegraph;

namespace {

using Positions = std::vector<std::pair<std::uint32_t, ng::Vec2>>;

// Positions come back in the order of the ids given. With the default metrics, neighbours in a
// vertical layout's rank are 204 apart and ranks 58 apart, starting at 24. A shorter rank is
// centred on the widest: two roots at 24 and 228 put their child at (24 + 228) / 2 = 126. The
// horizontal case swaps the roles, so the child's y is (24 + 82) / 2 = 53. In the diamond, node 3
// lands in rank 2 through node 1 or 2, although the edge from 0 alone would put it in rank 1.
TEST(RankLayout, Table) {
  const ng::NodegraphMetrics m;
  const ng::LayoutConfig vertical;
  ng::LayoutConfig horizontal;
  horizontal.vertical = false;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
    std::vector<ng::Edge> edges;
    ng::LayoutConfig config;
    Positions want;
  } cases[] = {
      {"empty", {}, {}, vertical, {}},
      {"chain", {0, 1, 2}, {{0, 1}, {1, 2}}, vertical, {{0, {24, 24}}, {1, {24, 82}}, {2, {24, 140}}}},
      {"two roots centre the child", {0, 1, 2}, {{0, 2}, {1, 2}}, vertical,
       {{0, {24, 24}}, {1, {228, 24}}, {2, {126, 82}}}},
      {"horizontal transposes", {0, 1, 2}, {{0, 2}, {1, 2}}, horizontal,
       {{0, {24, 24}}, {1, {24, 82}}, {2, {228, 53}}}},
      {"diamond with shortcut: longest path", {0, 1, 2, 3}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 3}},
       vertical, {{0, {126, 24}}, {1, {24, 82}}, {2, {228, 82}}, {3, {126, 140}}}},
      {"edges to unknown ids ignored", {0, 1}, {{0, 9}, {9, 1}, {0, 1}}, vertical,
       {{0, {24, 24}}, {1, {24, 82}}}},
      {"cycle stays in rank 0", {0, 1}, {{0, 1}, {1, 0}}, vertical, {{0, {24, 24}}, {1, {228, 24}}}},
      // The first 5 keeps no edges; the second one (the later occurrence)
      // takes the edge and moves to rank 1.
      {"duplicate id: edges attach to its later occurrence", {5, 6, 5}, {{6, 5}}, vertical,
       {{5, {24, 24}}, {6, {228, 24}}, {5, {126, 82}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ng::layout_por_rango(c.ids, c.edges, m, c.config), c.want) << c.name;
  }
  // A node without pins is as tall as one with a single row, 22 + 18 + 6 = 46. With 1 and 3 pins
  // the larger count decides, giving three rows of 18.
  EXPECT_EQ(m.node_height(0, 0), 46.0f);
  EXPECT_EQ(m.node_height(1, 3), 22.0f + 54.0f + 6.0f);
}

TEST(Camera, FitZoomAndCentre) {
  const ng::NodegraphMetrics m;
  const std::vector<ng::NodeSpec> one{{"a", {}, {}, 1, {24, 24}}};
  // The box is 168 by 46 at (24, 24), so its centre is (108, 47). The viewport would allow a zoom
  // of 5.5, but 4 is the cap. The pan then brings the centre to the middle: 462 - 4 * 108 = 30 and
  // 226 - 4 * 47 = 38.
  EXPECT_EQ(ng::fit_to_view(one, m, 924, 452), (ng::NodegraphCamera{{30, 38}, 4}));
  // With no nodes, or a viewport without width, there is nothing to fit and the camera is the
  // identity.
  EXPECT_EQ(ng::fit_to_view({}, m, 924, 452), (ng::NodegraphCamera{{0, 0}, 1}));
  EXPECT_EQ(ng::fit_to_view(one, m, 0, 452), (ng::NodegraphCamera{{0, 0}, 1}));

  // A positive step zooms out, and the result is held between 0.25 and 4, as the next two checks
  // show at either end.
  EXPECT_NEAR(ng::zoom_step(1, 10), std::exp(-1.0f), 1e-6f);
  EXPECT_EQ(ng::zoom_step(4, -5), 4.0f);
  EXPECT_EQ(ng::zoom_step(0.3f, 20), 0.25f);

  const ng::NodegraphCamera cam{{100, 50}, 2};
  // The centre (400, 300) shows graph point (150, 125), so at zoom 3 the pan has to become (-50,
  // -75).
  const auto z = ng::zoom_at_center(cam, 3, 800, 600);
  EXPECT_EQ(z.zoom, 3.0f);
  // The graph point under the centre stays under it.
  const float gx = (400 - cam.pan[0]) / cam.zoom, gy = (300 - cam.pan[1]) / cam.zoom;
  EXPECT_FLOAT_EQ(z.pan[0] + z.zoom * gx, 400.0f);
  EXPECT_FLOAT_EQ(z.pan[1] + z.zoom * gy, 300.0f);
  EXPECT_EQ(ng::zoom_at_center(cam, 9, 800, 600).zoom, 4.0f);

  // A zero zoom divides by the float epsilon, never by zero.
  const auto from_zero = ng::zoom_at_center({{0, 0}, 0}, 1, 2, 2);
  const float g = 1.0f / std::numeric_limits<float>::epsilon();
  EXPECT_FLOAT_EQ(from_zero.pan[0], 1.0f - g);
  EXPECT_TRUE(std::isfinite(from_zero.pan[1]));
}

TEST(Cones, DownstreamAndUpstream) {
  // Edges 0 to 1, 1 to 2 and 2 to 0 form a cycle that 3 leads into, so the walk has to stop at
  // nodes already seen. Results are ascending and include the start node, even for 42, which no
  // edge mentions.
  const std::vector<ng::Edge> edges{{3, 1}, {1, 2}, {0, 1}, {2, 0}, {7, 8}};
  EXPECT_EQ(ng::cono_descendente(edges, 8), (std::vector<std::uint32_t>{8}));
  EXPECT_EQ(ng::cono_descendente(edges, 3), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ng::cono_ascendente(edges, 8), (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(ng::cono_ascendente(edges, 1), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ng::cono_descendente(edges, 42), (std::vector<std::uint32_t>{42}));
}

TEST(Wires, EdgeAndPinGeometry) {
  ng::NodegraphMetrics m;
  const scene::Color grey = scene::Color::rgba8(128, 128, 128);
  const scene::Color red = scene::Color::rgba8(255, 0, 0);
  // Boxes are 168 wide; the first two are 46 tall and the third, with two input rows, 64. Hence
  // the middles used below: x 84 for vertical edges, y 23 and 32 for horizontal ones.
  const std::vector<ng::NodeSpec> nodes{
      {"top", {}, {}, 1, {0, 0}},
      {"below", {"in"}, {}, 2, {0, 100}},
      {"right", {"a", "b"}, {}, 3, {300, 0}},
  };
  struct Case {
    const char* name;
    bool vertical;
    ng::Edge edge;
    ng::WireGeom want;
  } cases[] = {
      {"down: bottom to top", true, {1, 2}, {grey, {84, 46}, {84, 100}, 1, -1, true, false}},
      {"up: top to bottom", true, {2, 1}, {grey, {84, 100}, {84, 46}, -1, 1, true, false}},
      {"horizontal, left to right", false, {1, 3}, {grey, {168, 23}, {300, 32}, 1, -1, false, false}},
      {"horizontal, right to left", false, {3, 1}, {grey, {300, 32}, {168, 23}, -1, 1, false, false}},
  };
  for (const auto& c : cases) {
    m.vertical = c.vertical;
    // The second edge names a missing node and has to be dropped, which leaves one geometry.
    const std::vector<ng::Edge> edges{c.edge, {1, 99}};
    const auto got = ng::precompute_edges(nodes, edges, m, grey);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.want) << c.name;
  }

  m.vertical = true;
  const std::vector<ng::Edge> one{{1, 2}};
  // The colour callback overrides the default grey, and the highlight callback sets the flag.
  const auto styled = ng::precompute_edges(
      nodes, one, m, grey, [&](const ng::Edge&) { return std::optional<scene::Color>(red); },
      [](const ng::Edge&) { return true; });
  EXPECT_EQ(styled[0].color, red);
  EXPECT_TRUE(styled[0].highlight);

  // Fields are source, target, source pin, target pin. Pin rows lie 18 apart with the first at 34
  // below the box's top, so pin 1 is at 52. The wire to the missing node 9 is dropped. The metrics
  // are still vertical here, yet wires leave and enter at the sides.
  const std::vector<ng::WireSpec> wires{{1, 3, 0, 1}, {3, 2, 0, 0}, {3, 9, 0, 0}};
  const auto w = ng::precompute_wires(nodes, wires, m, grey);
  ASSERT_EQ(w.size(), 2u);
  // Forward: source's right side at pin 0, target's left side at pin 1.
  EXPECT_EQ(w[0], (ng::WireGeom{grey, {168, 34}, {300, 52}, 1, -1, false, false}));
  // Backward (source right of target): source's left side to target's right side.
  EXPECT_EQ(w[1], (ng::WireGeom{grey, {300, 34}, {168, 134}, -1, 1, false, false}));
  m.backward_wires = false;
  // Without backward wires the source keeps its right side, 300 + 168 = 468, even with the target
  // to its left.
  EXPECT_EQ(ng::precompute_wires(nodes, wires, m, grey)[1].from, (ng::Vec2{468, 34}));

  // A repeated id: edges and wires attach to its first box.
  std::vector<ng::NodeSpec> twice = nodes;
  twice.push_back({"second top", {}, {}, 1, {500, 500}});
  m.vertical = true;
  EXPECT_EQ(ng::precompute_edges(twice, one, m, grey)[0],
            (ng::WireGeom{grey, {84, 46}, {84, 100}, 1, -1, true, false}));
  m.backward_wires = true;
  EXPECT_EQ(ng::precompute_wires(twice, wires, m, grey)[0],
            (ng::WireGeom{grey, {168, 34}, {300, 52}, 1, -1, false, false}));
}

}  // namespace
