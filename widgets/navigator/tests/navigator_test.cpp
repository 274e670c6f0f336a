/*
 * Checks the navigator's layout, titles, stored positions and node colours as plain data, without
 * mounting a view. flat_from_grafo flattens a graph, then dag_positioned_nodes turns it into
 * titled, positioned nodes and edges expressed as index pairs. One case signs a real custody chain
 * and another uses a hand-filled graph with repeated and dangling ids. The colour case measures
 * hues back from RGB.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ormel_core/grafo.hpp"
#include "sorvane_widget_navigator/navigator.hpp"

namespace nav = sorvane_widget_navigator;

namespace {

struct Grafo {
  std::vector<grafo_nav::Nodo> ns;
  std::vector<grafo_nav::Arista> as;
  std::vector<grafo_nav::Nodo> nodos() const { return ns; }
  std::vector<grafo_nav::Arista> aristas() const { return as; }
  std::vector<std::uint8_t> acciones(const grafo_nav::Nodo&) const { return {}; }
};

vemla_core::Keypair par(std::uint8_t n) {
  vemla_core::Seed s{};
  s.fill(n);
  return vemla_core::Keypair::from_seed(s);
}

// Recovers the hue in degrees from whichever channel is largest. The + 6 keeps the red case
// non-negative before fmod. For (110, 140, 220) blue is largest, so h = (110 - 140) / 110 + 4 =
// 3.727, about 223.6 degrees. A grey has d == 0 and no defined hue, so pass only coloured values.
float hue_of(scene::Color c) {
  const float mx = std::fmax(std::fmax(c.r, c.g), c.b), mn = std::fmin(std::fmin(c.r, c.g), c.b);
  const float d = mx - mn;
  float h = mx == c.r ? std::fmod((c.g - c.b) / d + 6.0f, 6.0f) : mx == c.g ? (c.b - c.r) / d + 2.0f : (c.r - c.g) / d + 4.0f;
  return 60.0f * h;
}

TEST(Navigator, CustodyChainInOneColumn) {
  const auto k = par(1);
  ormel_core::NacimientoCore core;
  core.nombre = "taladro";
  ormel_core::CadenaCustodia c{ormel_core::Nacimiento::firmar(k, core), {}};
  for (std::uint64_t t = 1; t <= 2; ++t) {
    ormel_core::MovimientoCore m;
    m.objeto = c.nacimiento.id();
    // Read before the push below, so it names the head of the chain without this movement.
    m.previo = c.cabeza();
    if (t == 1) m.accion = ormel_core::Tomo{};
    else m.accion = ormel_core::Devolvio{};
    m.actor = ormel_core::Persona{k.public_key()};
    m.momento = t;
    c.movimientos.push_back(ormel_core::Movimiento::firmar(k, std::move(m)));
  }
  const ormel_core::grafo::GrafoCustodia g(c);
  const auto pos = nav::grafo_posiciones(g, true);
  ASSERT_EQ(pos.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pos[i].second[0], 24.0f);
    // One row per node: y runs 24, 82, 140.
    EXPECT_EQ(pos[i].second[1], 24.0f + 58.0f * static_cast<float>(i));
  }
  const auto flat = nav::flat_from_grafo(g);
  const auto p = nav::dag_positioned_nodes(flat, g.aristas(), nav::nav_metrics(true), true, {});
  int heads = 0;
  for (const auto& n : p.nodes) {
    if (n.title.starts_with("◈")) ++heads;
    else EXPECT_TRUE(n.title.starts_with("▣ ")) << n.title;
  }
  EXPECT_EQ(heads, 1);
  EXPECT_TRUE(p.nodes.back().title.starts_with("◈ "));
}

TEST(Navigator, StoredPositionsAndEmptyGraph) {
  const Grafo g{{{"a", 10, 0}, {"b", 20, 1}, {"c", 10, 0}}, {{10, 20}, {10, 99}}};
  const auto flat = nav::flat_from_grafo(g);
  // 77 names no node and has no effect; 20 appears twice and the later entry wins.
  const std::vector<nav::Stored> stored{{20, {5, 6}}, {77, {1, 1}}, {20, {7, 8}}};
  const auto p = nav::dag_positioned_nodes(flat, g.aristas(), nav::nav_metrics(true), true, stored);
  // The repeated id 10 resolves to index 2; the edge to 99 is dropped.
  EXPECT_EQ(p.edges, (std::vector<nav::ng::Edge>{{2, 1}}));
  EXPECT_EQ(p.nodes[1].pos, (nav::ng::Vec2{7, 8}));
  EXPECT_EQ(p.nodes[0].title, "▣ a");
  EXPECT_EQ(p.nodes[1].title, "◈ b");
  // Laid out again without stored positions, to show that the entry for 20 left node 0 where it
  // was.
  const auto pure = nav::dag_positioned_nodes(flat, g.aristas(), nav::nav_metrics(true), true, {});
  EXPECT_EQ(pure.nodes[0].pos, p.nodes[0].pos);
  EXPECT_NE(pure.nodes[1].pos, p.nodes[1].pos);

  const Grafo empty;
  EXPECT_EQ(nav::grafo_fit_camera(empty, 924, 452, true), (nav::ng::NodegraphCamera{{0, 0}, 1}));
  EXPECT_TRUE(nav::grafo_posiciones(empty, true).empty());
}

TEST(Navigator, NodeColours) {
  const scene::Color accent = scene::Color::rgba8(110, 140, 220);
  const float h0 = hue_of(accent);
  // The expected turns fit 43 degrees per index, wrapped at 360: index 9 gives 387 - 360 = 27.
  struct Case {
    std::uint32_t index;
    float turn;
  } cases[] = {{0, 0}, {1, 43}, {9, 27}};
  for (const auto& c : cases) {
    const auto col = nav::color_de_nodo(1, c.index, accent);
    EXPECT_NEAR(std::fmod(hue_of(col) - h0 + 360.0f, 360.0f), c.turn, 0.05f) << c.index;
    EXPECT_EQ(col.a, accent.a);
  }
  EXPECT_NEAR(nav::color_de_nodo(1, 0, accent).r, accent.r, 1e-5f);
  EXPECT_EQ(nav::color_de_nodo(0, 5, accent), accent);
  // Kind 4: half the saturation, whatever the index.
  EXPECT_EQ(nav::color_de_nodo(4, 3, accent), nav::color_de_nodo(4, 8, accent));
  const auto half = nav::color_de_nodo(4, 3, accent);
  // In the accent, blue minus red is the full channel spread, 110 / 255; half the saturation must
  // narrow it.
  EXPECT_LT(std::fmax(half.r, half.b) - std::fmin(half.r, half.b), accent.b - accent.r);
  // A grey base has no hue to turn.
  const scene::Color grey{0.5f, 0.5f, 0.5f, 1.0f};
  for (std::uint8_t kind : {0, 1, 4}) EXPECT_EQ(nav::color_de_nodo(kind, 7, grey), grey);
  // Lightening raises the lightness and keeps the alpha.
  const auto light = nav::aclarar(accent.with_alpha(0.5f), 0.14f);
  EXPECT_GT(light.r + light.g + light.b, accent.r + accent.g + accent.b);
  EXPECT_EQ(light.a, 0.5f);
  EXPECT_EQ(nav::hsl_to_rgb(200, 0, 0.3f), (nav::Rgb{0.3f, 0.3f, 0.3f}));
}

}  // namespace
