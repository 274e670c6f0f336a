/*
 * Mounts and lays out the navigator view on small graphs, then checks the resulting rectangles,
 * texts, colours, borders and handler messages. view() binds the callbacks to message types, Built
 * mounts the result and computes a 924 x 452 layout, and the tests find node boxes by semantic
 * role, with each header stored right after its box. Callbacks carry graph ids while frames work
 * in indices, so the translation between the two is checked throughout. Some cases query nav_frame
 * directly, and one compares it with nav_frame_memo, which remembers inputs between calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ormel_core/grafo.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_widget_navigator/view.hpp"

namespace nav = sorvane_widget_navigator;
namespace ng = sorvane_widget_nodegraph;
namespace sc = sorvane_compositor;
using sorvane_layout::Rect;

namespace {

struct Grafo {
  std::vector<grafo_nav::Nodo> ns;
  std::vector<grafo_nav::Arista> as;
  std::vector<grafo_nav::Nodo> nodos() const { return ns; }
  std::vector<grafo_nav::Arista> aristas() const { return as; }
  std::vector<std::uint8_t> acciones(const grafo_nav::Nodo&) const { return {}; }
};

// The message types compare by value through a defaulted operator==, which lets whole Msg
// variants, and optionals of them, be used in EXPECT_EQ.
struct Move {
  std::uint64_t id;
  ng::Vec2 delta;
  bool operator==(const Move&) const = default;
};
struct Select {
  std::uint64_t id;
  bool operator==(const Select&) const = default;
};
struct Context {
  std::uint64_t id;
  bool operator==(const Context&) const = default;
};
struct Pan {
  std::uint8_t phase;
  float dx, dy;
  bool operator==(const Pan&) const = default;
};
struct Zoom {
  float wheel;
  bool operator==(const Zoom&) const = default;
};
using Msg = std::variant<Move, Select, Context, Pan, Zoom>;

// A straight chain birth -> movement -> head, ids far from their indices.
Grafo cadena() {
  // The third value of a node is its mark: 1 makes the last node the head, titled with ◈, while 0
  // gives the others ▣.
  return {{{"nacimiento", 100, 0}, {"tomó", 200, 0}, {"devolvió", 300, 1}}, {{100, 200}, {200, 300}}};
}

// Builds the vertical view with a message for every callback. `stored` is a span and owns nothing,
// so the caller's vector must outlive the call.
sc::View<Msg> view(const Grafo& g, std::optional<std::uint64_t> selected,
                   std::span<const nav::Stored> stored = {}, bool context = false,
                   ng::NodegraphCamera camera = {}) {
  // Stays empty unless asked for; with an empty function the headers carry no right-click message.
  sc::SharedFn<Msg(std::uint64_t)> on_context;
  if (context) on_context = [](std::uint64_t id) -> Msg { return Context{id}; };
  return nav::cockpit_grafo_view<Msg>(
      g, camera, selected, nav::NavPalette::default_palette(), true, stored, 0.0f, on_context,
      [](std::uint64_t id, ng::Vec2 d) -> Msg { return Move{id, d}; },
      [](std::uint64_t id) -> Msg { return Select{id}; },
      [](std::uint8_t ph, float dx, float dy) -> std::optional<Msg> { return Pan{ph, dx, dy}; },
      [](float w) -> Msg { return Zoom{w}; });
}

// Holds everything a test inspects after mounting. `tree` must stay declared before `m`, because
// members are initialised in declaration order and mounting `m` uses `tree`; the layout is then
// computed from both.
struct Built {
  sorvane_layout::LayoutTree tree;
  sc::Mounted<Msg> m;
  sorvane_layout::ComputedLayout layout;
  explicit Built(sc::View<Msg> v) : m(sc::render::montaje::mount(tree, std::move(v))) {
    auto l = tree.compute(m.root, 924, 452);
    // Fatal gtest assertions cannot be used in a constructor, so a failed layout is recorded here
    // and `layout` stays default-constructed. rect() relies on this step having succeeded.
    EXPECT_TRUE(l);
    if (l) layout = std::move(*l);
  }
  // Layout results are looked up by layout_node, not by position in m.nodes, so the index goes
  // through the mounted node first.
  Rect rect(std::size_t i) const { return *layout.get(m.nodes[i].layout_node); }
  // Node boxes in drawing order (each one a box, its header and its body).
  std::vector<std::size_t> boxes() const {
    std::vector<std::size_t> out;
    // The scan keeps mounting order, and the tests rely on box i belonging to graph node i.
    for (std::size_t i = 0; i < m.size(); ++i)
      if (m.nodes[i].semantics && m.nodes[i].semantics->role == ng::kRoleNodeBox) out.push_back(i);
    return out;
  }
  // `box` must be an index taken from boxes(), since the header is found purely by its place after
  // the box.
  const sc::MountedNode& header(std::size_t box) const { return m.nodes[box + 1]; }
};

TEST(NavigatorView, ChainInOneColumnWithGlyphs) {
  Built b(view(cadena(), std::nullopt));
  const auto boxes = b.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  const char* titles[] = {"▣ nacimiento", "▣ tomó", "◈ devolvió"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Rows are 58 apart, a height of 46 plus a gap of 12, so y runs 24, 82, 140.
    EXPECT_EQ(b.rect(boxes[i]), (Rect{24, 24 + 58.0f * static_cast<float>(i), 168, 46})) << i;
    EXPECT_EQ(b.header(boxes[i]).text->text, titles[i]);
    // The semantic label repeats the visible title, glyph included.
    EXPECT_EQ(*b.m.nodes[boxes[i]].semantics->label, titles[i]);
    EXPECT_FALSE(b.m.nodes[boxes[i]].border);
  }
  EXPECT_TRUE(b.m.nodes[1].paint);  // the two edges
}

// Without `vertical` ranks become columns and edges run side to side.
TEST(NavigatorView, HorizontalFlow) {
  const auto g = cadena();
  const auto f = nav::nav_frame(nav::flat_from_grafo(g), g.aristas(), std::nullopt,
                                nav::NavPalette::default_palette(), false, {});
  EXPECT_FALSE(f.metrics.vertical);
  // Columns are 204 apart, a width of 168 plus a gap of 36, so x runs 24, 228, 432 while y stays
  // at 24.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(f.positioned.nodes[i].pos, (ng::Vec2{24 + 204.0f * static_cast<float>(i), 24})) << i;
  const auto geoms = ng::precompute_edges(f.positioned.nodes, f.positioned.edges, f.metrics, {});
  ASSERT_EQ(geoms.size(), 2u);
  EXPECT_FALSE(geoms[0].vertical);
  // The edge leaves from the middle of the right side: x = 24 + 168 = 192 and y = 24 + 46 / 2 =
  // 47.
  EXPECT_EQ(geoms[0].from, (ng::Vec2{24 + 168, 24 + 23}));
}

TEST(NavigatorView, StoredPositionsAndCamera) {
  const std::vector<nav::Stored> stored{{200, {400, 10}}, {999, {0, 0}}, {200, {500, 20}}};
  Built b(view(cadena(), std::nullopt, stored, false, {{10, 5}, 0.5f}));
  const auto boxes = b.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  // Only the named id moves, the later entry winning; the camera maps them.
  EXPECT_EQ(b.rect(boxes[0]), (Rect{10 + 12, 5 + 12, 84, 26}));
  // A screen position is the camera offset plus zoom times the graph position: 10 + 0.5 * 500 =
  // 260 and 5 + 0.5 * 20 = 15. The width halves to 84, but the height is 26 rather than 46 / 2 =
  // 23, so it does not follow the zoom alone.
  EXPECT_EQ(b.rect(boxes[1]), (Rect{10 + 250, 5 + 10, 84, 26}));
  // The third box keeps its computed row, 24 + 2 * 58 = 140 in graph units and 70 after zoom,
  // although the second has left the column.
  EXPECT_EQ(b.rect(boxes[2]), (Rect{10 + 12, 5 + 70, 84, 26}));
}

TEST(NavigatorView, CallbacksTranslateIndicesToIds) {
  Built b(view(cadena(), std::nullopt, {}, true));
  const auto boxes = b.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  // Handlers run parallel to nodes, so a box index is also the index of its handlers, and + 1
  // reaches those of its header.
  const auto& h = b.m.handlers;

  // A drag gives one move per step, in graph units, then a select at release.
  const auto& drag = h[boxes[1] + 1].draggable;
  ASSERT_TRUE(drag);
  // The first argument is the phase, 0 for a step and 1 for the release. A braced list is
  // evaluated left to right, so the three calls run in the order of a real drag.
  const std::vector<std::optional<Msg>> got{drag(0, 3, 4), drag(0, -1, 0), drag(1, 0, 0)};
  // Each step reports its own delta, not a running total, and the release selects the dragged
  // node.
  const std::vector<std::optional<Msg>> want{Msg{Move{200, {3, 4}}}, Msg{Move{200, {-1, 0}}}, Msg{Select{200}}};
  EXPECT_EQ(got, want);

  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint64_t id = 100 * (i + 1);
    EXPECT_EQ(h[boxes[i]].on_click, Msg{Select{id}}) << i;
    EXPECT_EQ(h[boxes[i] + 1].on_right_click, Msg{Context{id}}) << i;
  }
  // Index 0 is the root, which takes panning and the wheel. Pan deltas reach the callback
  // unchanged; of the two scroll arguments only the second, here 2, becomes the zoom message.
  EXPECT_EQ(h[0].draggable(0, 7, 8), Msg{(Pan{0, 7, 8})});
  EXPECT_EQ(h[0].on_scroll(3, 2), Msg{Zoom{2}});

  // Without a context callback the headers carry no right-click message.
  Built plain(view(cadena(), std::nullopt));
  for (std::size_t i : plain.boxes()) EXPECT_FALSE(plain.m.handlers[i + 1].on_right_click);
}

// Selecting a node borders its box, lightens the headers of its descendants and gives the accent
// to the edges leaving it or them. Its own header is not lightened. Selecting 200, for instance,
// lifts only node 2 and accents only edge 1, while the edge arriving from 100 keeps its ordinary
// colour.
TEST(NavigatorView, SelectionHighlightsTheDownstreamCone) {
  const auto pal = nav::NavPalette::default_palette();
  const auto g = cadena();
  // Node 2 is the head, kind 0, which shows the plain accent; the others are kind 1, whose hue
  // turns with the index.
  auto base_color = [&](std::uint32_t i) { return nav::color_de_nodo(i == 2 ? 0 : 1, i, pal.accent); };
  struct Case {
    const char* name;
    std::optional<std::uint64_t> selected;
    std::optional<std::size_t> border;   // index of the box with the border
    std::vector<bool> lifted;            // per node: lightened by 0.14
    std::vector<bool> accent_edges;      // per edge
  } cases[] = {
      {"nothing selected", std::nullopt, std::nullopt, {false, false, false}, {false, false}},
      {"the birth: everything after it", 100, 0, {false, true, true}, {true, true}},
      {"the middle", 200, 1, {false, false, true}, {false, true}},
      {"the head has no descendants", 300, 2, {false, false, false}, {false, false}},
      {"an id not in the graph", 42, std::nullopt, {false, false, false}, {false, false}},
  };
  for (const auto& c : cases) {
    Built b(view(g, c.selected));
    const auto boxes = b.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      // An empty optional never equals a value, so the cases without a border expect none on any
      // of the boxes.
      const bool bordered = c.border == i;
      EXPECT_EQ(b.m.nodes[boxes[i]].border.has_value(), bordered) << c.name << " " << i;
      EXPECT_EQ(b.m.nodes[boxes[i]].semantics->checked, bordered ? sc::tri::kTrue : sc::tri::kFalse);
      const auto k = static_cast<std::uint32_t>(i);
      const scene::Color want = c.lifted[i] ? nav::aclarar(base_color(k), 0.14f) : base_color(k);
      EXPECT_EQ(b.header(boxes[i]).background, want) << c.name << " " << i;
      // Body and title keep the palette's colours.
      EXPECT_EQ(b.m.nodes[boxes[i]].background, pal.nodegraph.body);
      EXPECT_EQ(b.header(boxes[i]).text->color, pal.nodegraph.title);
    }
    // Edge colours are read from a frame made with the same inputs, not from the mounted view.
    const auto f = nav::nav_frame(nav::flat_from_grafo(g), g.aristas(), c.selected, pal, true, {});
    for (std::size_t e = 0; e < 2; ++e) {
      const ng::Edge edge = f.positioned.edges[e];
      // An edge outside the cone takes the kind 1 colour of its source index, so edge 0 uses index
      // 0 and edge 1 uses index 1.
      const scene::Color want = c.accent_edges[e] ? pal.accent : nav::color_de_nodo(1, edge.first, pal.accent);
      EXPECT_EQ(f.edge_color(edge, pal), want) << c.name << " edge " << e;
    }
  }
}

// Marks are not the kinds that color_de_nodo takes: marks 2 and 3 both end up as kind 4, and mark
// 1 as kind 0, the plain accent.
TEST(NavigatorView, KindsAndOutOfRangeIndices) {
  // A fork (mark 2) and a problem (mark 3) show the accent at half
  // saturation whatever their index; an edge from outside the list takes
  // the ordinary colour; an index outside the list yields no message.
  const Grafo g{{{"a", 1, 2}, {"b", 2, 3}, {"c", 3, 1}}, {{1, 2}, {7, 3}}};
  const auto pal = nav::NavPalette::default_palette();
  const auto f = nav::nav_frame(nav::flat_from_grafo(g), g.aristas(), std::nullopt, pal, true, {});
  EXPECT_EQ(f.header[0], f.header[1]);
  EXPECT_EQ(f.header[0], nav::color_de_nodo(4, 0, pal.accent));
  EXPECT_EQ(f.header[2], pal.accent);
  EXPECT_EQ(f.positioned.edges.size(), 1u);  // 7 names no node
  EXPECT_EQ(f.edge_color({5, 0}, pal), nav::color_de_nodo(1, 5, pal.accent));
  EXPECT_EQ(f.id_of(2), 3u);
  // 3 is the first index past the three nodes, so this covers the boundary itself.
  EXPECT_EQ(f.id_of(3), std::nullopt);

  // Move and select are set so that the absent messages below come from the missing ids and not
  // from missing callbacks. Pan and zoom stay empty for the checks on the root.
  nav::NavCallbacks<Msg> cb;
  cb.on_move = [](std::uint64_t id, ng::Vec2 d) -> Msg { return Move{id, d}; };
  cb.on_select = [](std::uint64_t id) -> Msg { return Select{id}; };
  // A frame whose node list lacks the ids of its boxes: drags give nothing.
  auto shorter = std::make_shared<nav::NavFrame>(f);
  // Only the id list of the copy is emptied. Its three positioned nodes remain, so three boxes are
  // still mounted, but none of their indices translates to an id.
  shorter->ids = nav::NodeIds(std::vector<std::uint64_t>{});
  Built b(nav::navigator_dag_view<Msg>(shorter, {}, pal, 0, cb));
  const auto boxes = b.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(b.m.handlers[boxes[0] + 1].draggable(0, 1, 1), std::nullopt);
  EXPECT_EQ(b.m.handlers[boxes[0] + 1].draggable(1, 0, 0), std::nullopt);
  // The click is a stored message and is simply absent, whereas the drag handler exists and
  // answers each call with nullopt.
  EXPECT_FALSE(b.m.handlers[boxes[0]].on_click);
  EXPECT_FALSE(b.m.handlers[0].draggable);  // no pan callback given
  EXPECT_FALSE(b.m.handlers[0].on_scroll);
}

// The custody graph itself, as the chain screen passes it.
TEST(NavigatorView, CustodyGraph) {
  vemla_core::Seed seed{};
  seed.fill(3);
  const auto k = vemla_core::Keypair::from_seed(seed);
  ormel_core::NacimientoCore core;
  core.nombre = "escalera";
  ormel_core::CadenaCustodia c{ormel_core::Nacimiento::firmar(k, core), {}};
  ormel_core::MovimientoCore mv;
  mv.objeto = c.nacimiento.id();
  // Taken before the movement is pushed, so it names the head of the chain as it stood until then.
  mv.previo = c.cabeza();
  mv.accion = ormel_core::Tomo{};
  mv.actor = ormel_core::Persona{k.public_key()};
  mv.momento = 1;
  c.movimientos.push_back(ormel_core::Movimiento::firmar(k, std::move(mv)));
  const ormel_core::grafo::GrafoCustodia g(c);
  const auto nodos = g.nodos();
  ASSERT_EQ(nodos.size(), 2u);

  // The camera is fitted to 924 x 452, the size Built lays out with, and the viewport check at the
  // end depends on the two agreeing. The computed positions are handed back as stored ones, so
  // every node is placed through a stored entry.
  auto v = nav::cockpit_grafo_view<Msg>(
      g, nav::grafo_fit_camera(g, 924, 452, true), nodos[0].id, nav::NavPalette::default_palette(), true,
      nav::grafo_posiciones(g, true), 0.0f, nullptr, [](std::uint64_t id, ng::Vec2 d) -> Msg { return Move{id, d}; },
      [](std::uint64_t id) -> Msg { return Select{id}; },
      [](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; },
      [](float w) -> Msg { return Zoom{w}; });
  Built b(std::move(v));
  const auto boxes = b.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  int heads = 0;
  for (std::size_t i : boxes) heads += b.header(i).text->text.starts_with("◈") ? 1 : 0;
  EXPECT_EQ(heads, 1);
  // nodos[0] is the selected id, so the border on the first box also shows that boxes follow the
  // order of nodos().
  EXPECT_TRUE(b.m.nodes[boxes[0]].border);
  EXPECT_EQ(b.m.handlers[boxes[1]].on_click, Msg{Select{nodos[1].id}});
  // Both boxes inside the fitted viewport.
  for (std::size_t i : boxes) {
    const Rect r = b.rect(i);
    EXPECT_GE(r.x, 0.0f);
    EXPECT_GE(r.y, 0.0f);
    EXPECT_LE(r.x + r.w, 924.0f);
    EXPECT_LE(r.y + r.h, 452.0f);
  }
}

// An empty graph still mounts two nodes, but the edge layer has nothing to paint. The selected id
// 1 names no node and changes nothing.
TEST(NavigatorView, EmptyGraph) {
  Built b(view(Grafo{}, 1));
  EXPECT_EQ(b.m.size(), 2u);
  EXPECT_FALSE(b.m.nodes[1].paint);
}

// Pins literal values, because the view tests derive their expected colours from the palette
// itself and would follow a changed default without failing.
TEST(NavPalette, Defaults) {
  const auto p = nav::NavPalette::default_palette();
  using C = scene::Color;
  EXPECT_EQ(p.aux[1], C::rgba8(58, 78, 128));
  EXPECT_EQ(p.aux[6], C::rgba8(46, 54, 70));
  EXPECT_EQ(p.nodegraph, ng::NodegraphPalette::default_palette());
  EXPECT_EQ(p.nodegraph.background, C::rgba8(14, 16, 22));
  EXPECT_EQ(p.nodegraph.drop_target, C::rgba8(58, 78, 128));
  EXPECT_EQ(p.accent, C::rgba8(110, 140, 220));
  EXPECT_EQ(p.aux_tail[3], C::rgba8(214, 222, 232));
  EXPECT_EQ(p.aux_tail[4], C::rgba8(140, 152, 170));
}


// The frame kept by nav_frame_memo is the frame nav_frame makes for the
// same inputs, through a sequence where each input changes in turn; a call
// with the last inputs again (a pan) gets the kept frame itself, whether the
// nodes come flattened or as the graph gives them.
TEST(NavigatorView, TheKeptFrameIsTheFrameOfItsInputs) {
  const auto pal = nav::NavPalette::default_palette();
  auto otra = pal;
  // Differs from the default palette only in its accent. It serves both as an input in the
  // sequence and as the foreign palette in the edge colour question below.
  otra.accent = scene::Color{0.2f, 0.7f, 0.3f, 1.0f};
  const Grafo g = cadena();
  Grafo renombrado = g;
  renombrado.ns[1].etiqueta = "tomó otra vez";
  Grafo otra_arista = g;
  // Turns the chain into a fork: 100 now leads to both 200 and 300, so the selected 200 no longer
  // has descendants.
  otra_arista.as[1] = {100, 300};
  // 0.0f and -0.0f compare equal although their bits differ, so the step from `cero` to
  // `menos_cero` is a change that operator== on floats does not see.
  const std::vector<nav::Stored> ninguna, una{{200, {40.0f, 90.0f}}}, cero{{200, {0.0f, 0.0f}}},
      menos_cero{{200, {-0.0f, 0.0f}}};
  // The cases run in order, and after the first each changes an input of the one above it. Going
  // back to the first accent asks again for inputs seen two cases earlier, and the edge change
  // also restores the original label.
  struct Case {
    const char* name;
    const Grafo* g;
    std::optional<std::uint64_t> selected;
    const nav::NavPalette* palette;
    bool vertical;
    const std::vector<nav::Stored>* stored;
  } cases[] = {
      {"first", &g, std::nullopt, &pal, true, &ninguna},
      {"a node selected", &g, 200, &pal, true, &ninguna},
      {"another accent", &g, 200, &otra, true, &ninguna},
      {"back to the first accent", &g, 200, &pal, true, &ninguna},
      {"a stored position", &g, 200, &pal, true, &una},
      {"stored at 0", &g, 200, &pal, true, &cero},
      {"stored at -0", &g, 200, &pal, true, &menos_cero},
      {"a label changed", &renombrado, 200, &pal, true, &menos_cero},
      {"an edge changed", &otra_arista, 200, &pal, true, &menos_cero},
      {"horizontal", &otra_arista, 200, &pal, false, &menos_cero},
      {"nothing selected", &otra_arista, std::nullopt, &pal, false, &menos_cero},
  };
  for (const Case& c : cases) {
    const auto flat = nav::flat_from_grafo(*c.g);
    const auto edges = c.g->aristas();
    const auto kept = nav::nav_frame_memo(flat, edges, c.selected, *c.palette, c.vertical, *c.stored);
    const auto fresh = nav::nav_frame(flat, edges, c.selected, *c.palette, c.vertical, *c.stored);
    ASSERT_TRUE(kept);
    // Compares the contents of the two frames. The later checks compare the returned pointers, so
    // they ask for the very same frame object and not merely an equal one.
    EXPECT_TRUE(*kept == fresh) << c.name;
    for (const ng::Edge& e : fresh.positioned.edges) {
      EXPECT_EQ(kept->edge_color(e, *c.palette), fresh.edge_color(e, *c.palette)) << c.name;
      // Asked with another palette than its own, the frame answers for that one.
      EXPECT_EQ(kept->edge_color(e, otra), nav::nav_frame(flat, edges, c.selected, otra, c.vertical, *c.stored)
                                               .edge_color(e, otra))
          << c.name;
    }
    // This repeat and the next must run before the changed graph is fed in below, since the kept
    // frame is expected only for the inputs of the last call.
    EXPECT_EQ(nav::nav_frame_memo(flat, edges, c.selected, *c.palette, c.vertical, *c.stored), kept) << c.name;
    // Fed with the graph's own nodes, the memo keeps the same frame, and a
    // change seen only there is a new frame.
    const std::span<const grafo_nav::Nodo> nodos(c.g->ns);
    // The span views the vector inside the graph, which outlives it. nodos() returns a copy, and a
    // span over that temporary would dangle.
    EXPECT_EQ(nav::nav_frame_memo(nodos, edges, c.selected, *c.palette, c.vertical, *c.stored), kept) << c.name;
    Grafo cambiado = *c.g;
    // Only the mark of the first node changes, from 0 to 2 in this sequence. Labels, ids and edges
    // stay the same, so the memo has to compare marks to notice.
    cambiado.ns[0].marca = cambiado.ns[0].marca == 0 ? 2 : 0;
    const auto otro = nav::nav_frame_memo(std::span<const grafo_nav::Nodo>(cambiado.ns), edges, c.selected,
                                          *c.palette, c.vertical, *c.stored);
    EXPECT_NE(otro, kept) << c.name;
    // Being a different object is not enough: the new frame must also equal the one computed
    // directly from the changed graph.
    EXPECT_TRUE(*otro == nav::nav_frame(nav::flat_from_grafo(cambiado), edges, c.selected, *c.palette, c.vertical,
                                        *c.stored))
        << c.name;
  }
}

}  // namespace
