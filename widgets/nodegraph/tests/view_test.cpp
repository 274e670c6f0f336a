#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scene/raster.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_widget_nodegraph/view.hpp"

namespace ng = sorvane_widget_nodegraph;
namespace sc = sorvane_compositor;
using sorvane_layout::Rect;

namespace {

// Every message the widget can hand back, so a test can tell which
// callback produced it.
struct Drag {
  std::uint32_t id;
  std::uint8_t phase;
  float dx, dy;
  bool operator==(const Drag&) const = default;
};
struct Connect {
  std::uint32_t from;
  std::uint16_t from_pin;
  std::uint32_t to;
  std::uint16_t to_pin;
  bool operator==(const Connect&) const = default;
};
struct Click {
  std::uint32_t id;
  bool operator==(const Click&) const = default;
};
struct Context {
  std::uint32_t id;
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
struct Background {
  bool operator==(const Background&) const = default;
};
using Msg = std::variant<Drag, Connect, Click, Context, Pan, Zoom, Background>;

ng::NodeSpec node(std::uint32_t id, ng::Vec2 pos, std::vector<std::string> in = {},
                  std::vector<std::string> out = {}) {
  ng::NodeSpec n;
  n.title = "nodo " + std::to_string(id);
  n.inputs = std::move(in);
  n.outputs = std::move(out);
  n.id = id;
  n.pos = pos;
  return n;
}

// Every callback set, each returning a message that names it.
ng::NodegraphViewArgs<Msg> full_args(std::span<const ng::NodeSpec> nodes, std::span<const ng::Edge> edges,
                                     ng::NodegraphCamera camera) {
  ng::NodegraphViewArgs<Msg> a;
  a.nodes = nodes;
  a.edges = edges;
  a.camera = camera;
  a.on_node_drag = [](std::uint32_t id, std::uint8_t ph, float dx, float dy) -> std::optional<Msg> {
    return Drag{id, ph, dx, dy};
  };
  a.on_connect = [](std::uint32_t f, std::uint16_t fp, std::uint32_t t, std::uint16_t tp) -> std::optional<Msg> {
    return Connect{f, fp, t, tp};
  };
  a.on_node_click = [](std::uint32_t id) -> std::optional<Msg> { return Click{id}; };
  a.on_node_context = [](std::uint32_t id) -> std::optional<Msg> { return Context{id}; };
  a.on_pan = [](std::uint8_t ph, float dx, float dy) -> std::optional<Msg> { return Pan{ph, dx, dy}; };
  a.on_zoom = [](float w) -> std::optional<Msg> { return Zoom{w}; };
  return a;
}

// A mounted and laid-out tree in a 960 x 540 window.
struct Built {
  sorvane_layout::LayoutTree tree;
  sc::Mounted<Msg> m;
  sorvane_layout::ComputedLayout layout;

  explicit Built(sc::View<Msg> v) : m(sc::render::montaje::mount(tree, std::move(v))) {
    auto l = tree.compute(m.root, 960, 540);
    EXPECT_TRUE(l);
    if (l) layout = std::move(*l);
  }
  Rect rect(std::size_t i) const { return *layout.get(m.nodes[i].layout_node); }
  // Index of the node box whose label is `title`.
  std::size_t box(const std::string& title) const {
    for (std::size_t i = 0; i < m.size(); ++i) {
      const auto& s = m.nodes[i].semantics;
      if (s && s->label && *s->label == title) return i;
    }
    ADD_FAILURE() << "no box " << title;
    return 0;
  }
};

// Pre-order of one box: box, header, body, then per pin row (row, label, dot).
constexpr std::size_t kHeader = 1, kBody = 2;
std::size_t pin_row(std::size_t k) { return 3 + 3 * k; }

TEST(NodegraphView, TreeAtZoomTwo) {
  const std::vector<ng::NodeSpec> nodes{node(1, {50, 30}), node(2, {300, 30}, {"a", "b", "c"}, {"x"})};
  auto args = full_args(nodes, {}, {{10, 20}, 2.0f});
  args.is_selected = [](std::uint32_t id) { return id == 2; };
  Built b(ng::nodegraph_view_spec(args));
  const auto pal = ng::NodegraphPalette::default_palette();

  // Root (filling the parent, clipped), the canvas layer, the boxes.
  EXPECT_EQ(b.rect(0), (Rect{0, 0, 960, 540}));
  EXPECT_TRUE(b.m.nodes[0].clip);
  EXPECT_EQ(b.m.nodes[0].background, pal.background);
  EXPECT_EQ(b.rect(1), (Rect{0, 0, 960, 540}));
  EXPECT_FALSE(b.m.nodes[1].paint);  // no edges, no wires: nothing to stroke

  struct BoxCase {
    const char* title;
    Rect box;
    bool selected;
  } boxes[] = {
      // 168 x 2 wide; 22 x 2 + 18 x 2 + 6 high without pins; 3 rows with pins.
      {"nodo 1", {110, 80, 336, 86}, false},
      {"nodo 2", {610, 80, 336, 44 + 3 * 36 + 6}, true},
  };
  for (const auto& c : boxes) {
    const std::size_t i = b.box(c.title);
    const auto& n = b.m.nodes[i];
    EXPECT_EQ(b.rect(i), c.box) << c.title;
    EXPECT_EQ(n.corner_radius, 8.0) << c.title;
    EXPECT_EQ(n.background, pal.body);
    ASSERT_TRUE(n.shadow);
    EXPECT_DOUBLE_EQ(n.shadow->blur, 28.0);
    EXPECT_DOUBLE_EQ(n.shadow->offset_y, 0.22 * 28.0);
    EXPECT_EQ(n.shadow->offset_x, 0.0);
    EXPECT_EQ(n.shadow->color, (scene::Color{0, 0, 0, 90.0f / 255.0f}));
    EXPECT_EQ(n.semantics->role, ng::kRoleNodeBox);
    EXPECT_EQ(n.semantics->checked, c.selected ? sc::tri::kTrue : sc::tri::kFalse);
    // The selection border does not scale with the zoom.
    EXPECT_EQ(n.border.has_value(), c.selected) << c.title;
    if (n.border) {
      EXPECT_EQ(*n.border, (sc::Border{pal.wire, 2.0}));
    }
    EXPECT_EQ(b.m.handlers[i].on_click, Msg{Click{i == b.box("nodo 1") ? 1u : 2u}});

    const auto& header = b.m.nodes[i + kHeader];
    EXPECT_EQ(b.rect(i + kHeader), (Rect{c.box.x, c.box.y, 336, 44})) << c.title;
    ASSERT_TRUE(header.text);
    EXPECT_EQ(header.text->text, c.title);
    EXPECT_EQ(header.text->size, 22.0f);
    EXPECT_EQ(header.text->align, sc::kAlignStart);
    EXPECT_EQ(header.text->color, pal.title);
    EXPECT_EQ(header.background, pal.header);
    EXPECT_EQ(b.tree.style(header.layout_node).padding.left, boxlayout::LengthPercentage::length(8));
    EXPECT_EQ(b.tree.style(header.layout_node).padding.right, boxlayout::LengthPercentage::length(8));
    EXPECT_EQ(b.rect(i + kBody).y, c.box.y + 44) << c.title;
  }

  // Three inputs and one output: the output shares the first row.
  const std::size_t box2 = b.box("nodo 2");
  EXPECT_EQ(b.m.nodes[box2].subtree_end, box2 + 3 + 4 * 3);
  struct PinCase {
    std::size_t row;
    float row_y, dot_x, label_x, label_w;
    std::uint8_t align;
  } pins[] = {
      {0, 80 + 44 + 3 + 0 * 36, 610 - 10, 610 + 24, 336 - 48, sc::kAlignStart},
      {1, 80 + 44 + 3 + 1 * 36, 610 - 10, 610 + 24, 336 - 48, sc::kAlignStart},
      {2, 80 + 44 + 3 + 2 * 36, 610 - 10, 610 + 24, 336 - 48, sc::kAlignStart},
      {3, 80 + 44 + 3 + 0 * 36, 610 + 336 - 10, 610 + 24, 336 - 48, sc::kAlignEnd},
  };
  for (const auto& p : pins) {
    const std::size_t row = box2 + pin_row(p.row);
    EXPECT_EQ(b.rect(row), (Rect{610, p.row_y, 336, 36})) << p.row;
    EXPECT_EQ(b.rect(row + 1), (Rect{p.label_x, p.row_y, p.label_w, 36})) << p.row;
    EXPECT_EQ(b.m.nodes[row + 1].text->align, p.align) << p.row;
    EXPECT_EQ(b.m.nodes[row + 1].text->size, 20.0f);
    EXPECT_EQ(b.rect(row + 2), (Rect{p.dot_x, p.row_y + 8, 20, 20})) << p.row;
    EXPECT_EQ(b.m.nodes[row + 2].corner_radius, 10.0);
  }
  // A node without pins has an empty body.
  const std::size_t box1 = b.box("nodo 1");
  EXPECT_EQ(b.m.nodes[box1].subtree_end, box1 + 3);
}

TEST(NodegraphView, CallbacksGiveTheirMessages) {
  const std::vector<ng::NodeSpec> nodes{node(7, {0, 0}, {}, {"o0", "o1", "o2"}), node(9, {300, 0}, {"i0"})};
  auto args = full_args(nodes, {}, {{0, 0}, 2.0f});
  args.on_background_click = Background{};
  Built b(ng::nodegraph_view_spec(args));
  const auto& h = b.m.handlers;

  // The canvas: pan forwards screen pixels unchanged, the wheel's vertical
  // component zooms, a click on empty canvas gives its message.
  EXPECT_EQ(h[0].draggable(0, 3, -4), Msg{(Pan{0, 3, -4})});
  EXPECT_EQ(h[0].draggable(1, 0, 0), Msg{(Pan{1, 0, 0})});
  EXPECT_EQ(h[0].on_scroll(5, -1.5f), Msg{Zoom{-1.5f}});
  EXPECT_EQ(h[1].on_click, Msg{Background{}});

  // A header drag of 10 screen pixels at zoom 2 moves 5 graph units.
  const std::size_t a = b.box("nodo 7"), c = b.box("nodo 9");
  EXPECT_EQ(h[a + kHeader].draggable(0, 10, -6), Msg{(Drag{7, 0, 5, -3})});
  EXPECT_EQ(h[a + kHeader].draggable(1, 0, 0), Msg{(Drag{7, 1, 0, 0})});
  // The header has no click message: its drag handler takes the press.
  EXPECT_FALSE(h[a + kHeader].on_click);
  EXPECT_EQ(h[a + kHeader].on_right_click, Msg{Context{7}});
  EXPECT_EQ(h[a].on_click, Msg{Click{7}});

  // Output pin 2 of node 7 dropped on input pin 0 of node 9.
  const std::size_t out2 = a + pin_row(2) + 2;
  ASSERT_TRUE(b.m.nodes[out2].drag_payload);
  EXPECT_EQ(*b.m.nodes[out2].drag_payload, (std::uint64_t{7} << 32) | 2u);
  EXPECT_EQ(h[out2].draggable(0, 4, 4), std::nullopt);
  const std::size_t in0 = c + pin_row(0) + 2;
  EXPECT_EQ(h[in0].on_drop(*b.m.nodes[out2].drag_payload), Msg{(Connect{7, 2, 9, 0})});
  EXPECT_EQ(b.m.nodes[in0].drop_hover_fill, ng::NodegraphPalette::default_palette().drop_target);
  EXPECT_FALSE(b.m.nodes[in0].drag_payload);
}

TEST(NodegraphView, WithoutCallbacksNothingIsAttached) {
  const std::vector<ng::NodeSpec> nodes{node(1, {0, 0})};
  ng::NodegraphViewArgs<Msg> args;
  args.nodes = nodes;
  Built b(ng::nodegraph_view_spec(args));
  ASSERT_EQ(b.m.size(), 5u);  // root, canvas, box, header, body
  for (std::size_t i = 0; i < b.m.size(); ++i) EXPECT_TRUE(b.m.handlers[i].mask().empty()) << i;
  EXPECT_EQ(b.m.nodes[2].semantics->checked, sc::tri::kFalse);
  EXPECT_FALSE(b.m.nodes[2].border);

  ng::NodegraphViewArgs<Msg> empty;
  Built e(ng::nodegraph_view_spec(empty));
  EXPECT_EQ(e.m.size(), 2u);  // the root and the canvas layer only
  EXPECT_FALSE(e.m.nodes[1].paint);
}

TEST(NodegraphView, ZoomZeroDividesByEpsilon) {
  const std::vector<ng::NodeSpec> nodes{node(1, {50, 30}), node(2, {400, 300})};
  auto args = full_args(nodes, {}, {{100, 60}, 0.0f});
  Built b(ng::nodegraph_view_spec(args));
  const float eps = 1.1920929e-7f;
  for (const char* t : {"nodo 1", "nodo 2"}) {
    const Rect r = b.rect(b.box(t));
    EXPECT_EQ(r.x, 100.0f) << t;  // collapsed onto the pan
    EXPECT_EQ(r.y, 60.0f) << t;
  }
  const auto m = b.m.handlers[b.box("nodo 1") + kHeader].draggable(0, 1, 0);
  ASSERT_TRUE(m);
  const Drag d = std::get<Drag>(*m);
  EXPECT_TRUE(std::isfinite(d.dx));
  EXPECT_FLOAT_EQ(d.dx, 1.0f / eps);
  EXPECT_EQ(d.dy, 0.0f);
}

TEST(NodegraphView, NodeColorsAndCustomArea) {
  const std::vector<ng::NodeSpec> nodes{node(1, {0, 0}, {"a"})};
  const scene::Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
  ng::NodegraphViewArgs<Msg> args;
  args.nodes = nodes;
  args.node_colors = [&](std::uint32_t) { return ng::NodeColors{std::nullopt, red, green}; };
  args.custom_body = [](std::uint32_t, float zoom) -> std::optional<std::pair<sc::View<Msg>, float>> {
    sc::View<Msg> v;
    v.style.size.height = boxlayout::Dimension::length(10 * zoom);
    return std::make_pair(std::move(v), 10.0f);
  };
  Built b(ng::nodegraph_view_spec(args));
  const auto pal = ng::NodegraphPalette::default_palette();
  EXPECT_EQ(b.m.nodes[2].background, pal.body);  // absent entries keep the palette's
  EXPECT_EQ(b.m.nodes[3].background, red);
  EXPECT_EQ(b.m.nodes[3].text->color, green);
  // Header 22 + one row 18 + 6, then 10 of custom area under the body.
  EXPECT_EQ(b.rect(2), (Rect{0, 0, 168, 56}));
  const std::size_t area = b.m.nodes[2].subtree_end - 2;
  EXPECT_EQ(b.rect(area), (Rect{0, 46, 168, 10}));
  EXPECT_EQ(b.rect(4).h, 56.0f - 22.0f - 10.0f);  // the body stops above the area
}

// Geometry is in screen space: the canvas adds its own origin when painting.
TEST(WiresLayer, StrokesEachLineAsACurve) {
  const scene::Color blue{0.2f, 0.4f, 1.0f, 1.0f};
  struct Case {
    const char* name;
    ng::WireGeom g;
    float phase;
    scene::Point p0, p1, p2, p3;
  } cases[] = {
      {"vertical, 10 apart: tangents of 20",
       {blue, {50, 40}, {50, 50}, 1, -1, true, false}, 0, {55, 47}, {55, 67}, {55, 37}, {55, 57}},
      {"vertical, far apart: half the distance",
       {blue, {50, 40}, {80, 140}, -1, 1, true, false}, 0, {55, 47}, {55, -3}, {85, 197}, {85, 147}},
      {"horizontal", {blue, {0, 0}, {100, 10}, 1, -1, false, true}, 0, {5, 7}, {55, 7}, {55, 17}, {105, 17}},
      {"with flow", {blue, {0, 0}, {100, 10}, 1, -1, false, false}, 0.5f, {5, 7}, {55, 7}, {55, 17}, {105, 17}},
  };
  sorvane_text::Typesetter ts;
  for (const auto& c : cases) {
    scene::Scene got;
    ng::wires_layer({c.g}, 2.0f, c.phase)(got, ts, 5, 7, 200, 200);

    scene::BezPath path;
    path.move_to(c.p0);
    path.curve_to(c.p1, c.p2, c.p3);
    scene::Stroke stroke = scene::Stroke{}.with_width(2.0);
    if (c.g.highlight) stroke = stroke.with_dashes(0.0, {4.4f, 4.4f});  // 2.2 x width, at least 4
    scene::Scene want;
    want.stroke(stroke, scene::Affine::identity(), c.g.color, std::nullopt, path);
    if (c.phase > 0) {
      // 0.9 x width, dashes of max(3 x width, 5) and 2.4 times that, moving back by the phase.
      const double e = 6.0;
      want.stroke(scene::Stroke{}.with_width(0.9f * 2.0f).with_dashes(-0.5 * (e + 2.4 * e), {e, 2.4 * e}),
                  scene::Affine::identity(), scene::Color{(0.2f + 1.0f) / 2.0f, (0.4f + 1.0f) / 2.0f, 1.0f, 0.5f}, std::nullopt, path);
    }
    EXPECT_EQ(got.encoding(), want.encoding()) << c.name;
  }
}

TEST(WiresLayer, EdgesFollowTheNodesOnScreen) {
  // Two boxes in a column at zoom 1, the edge from the upper one's bottom
  // to the lower one's top; the edge after the wires in the list.
  const std::vector<ng::NodeSpec> nodes{node(1, {0, 0}, {}, {"o"}), node(2, {0, 100}, {"i"})};
  const std::vector<ng::Edge> edges{{1, 2}, {1, 5}};
  const std::vector<ng::WireSpec> wires{{1, 2, 0, 0}};
  const auto f = ng::detail::prepare(nodes, wires, edges, ng::NodegraphPalette::default_palette(), {},
                                     {{10, 20}, 1.0f}, {}, {}, {}, {});
  ASSERT_EQ(f.geoms.size(), 2u);  // the edge to a missing node yields nothing
  EXPECT_FALSE(f.geoms[0].vertical);
  EXPECT_TRUE(f.geoms[1].vertical);
  EXPECT_EQ(f.geoms[1].from, (ng::Vec2{10 + 84, 20 + 46}));
  EXPECT_EQ(f.geoms[1].to, (ng::Vec2{10 + 84, 120}));
}

// The canvas carries the layer: wires before edges, lengths zoomed, the
// layer's own rectangle as the origin, a second dashed pass with a phase.
TEST(WiresLayer, TheCanvasPaintsTheFrameGeometry) {
  const std::vector<ng::NodeSpec> nodes{node(1, {0, 0}, {}, {"o"}), node(2, {0, 100}, {"i"})};
  const std::vector<ng::Edge> edges{{1, 2}};
  const std::vector<ng::WireSpec> wires{{1, 2, 0, 0}};
  struct Case {
    float phase;
    std::size_t strokes;
  } cases[] = {{0.0f, 2}, {-1.0f, 2}, {0.25f, 4}};
  sorvane_text::Typesetter ts;
  for (const auto& c : cases) {
    ng::NodegraphViewArgs<Msg> args;
    args.nodes = nodes;
    args.edges = edges;
    args.wires = wires;
    args.camera = {{10, 20}, 2.0f};
    args.flow_phase = c.phase;
    Built b(ng::nodegraph_view_spec(args));
    ASSERT_TRUE(b.m.nodes[1].paint);
    scene::Scene got;
    b.m.nodes[1].paint(got, ts, 100, 50, 960, 540);

    const auto f = ng::detail::prepare(nodes, wires, edges, args.palette, args.metrics, args.camera, {}, {}, {}, {});
    ASSERT_EQ(f.geoms.size(), 2u);
    EXPECT_FALSE(f.geoms[0].vertical);  // the pin wire first
    EXPECT_TRUE(f.geoms[1].vertical);
    scene::Scene want;
    ng::paint_wires(want, f.geoms, 1.6f * 2.0f, c.phase, 100, 50);
    EXPECT_EQ(got.encoding(), want.encoding()) << c.phase;
    EXPECT_EQ(got.encoding().draw_tags.size(), c.strokes) << c.phase;
    // The edge leaves the upper box's bottom centre, on the window.
    const auto& pd = got.encoding().path_data;
    const std::size_t edge = c.strokes == 2 ? 1 : 2;
    EXPECT_EQ(std::bit_cast<float>(pd[edge * 8]), 100 + 10 + 168.0f);
    EXPECT_EQ(std::bit_cast<float>(pd[edge * 8 + 1]), 50 + 20 + (44 + 36 + 6.0f));
  }
}

TEST(WiresLayer, PaintsPixelsThroughTheRasteriser) {
  // A red horizontal line at y 20 across a 100 x 40 image.
  const scene::Color red{1, 0, 0, 1};
  const ng::WireGeom g{red, {0, 20}, {100, 20}, 1, -1, false, false};
  sorvane_text::Typesetter ts;
  scene::Scene s;
  ng::wires_layer({g}, 4.0f, 0)(s, ts, 0, 0, 100, 40);
  std::vector<std::uint8_t> px(100 * 40 * 4);
  ASSERT_TRUE(scene::rasterize(s, 100, 40, scene::colors::kBlack, px, scene::PixelLayout::RgbaStraight));
  auto at = [&](int x, int y) {
    const std::size_t o = (static_cast<std::size_t>(y) * 100 + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{px[o], px[o + 1], px[o + 2]};
  };
  EXPECT_EQ(at(50, 20), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(50, 19), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(50, 5), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(at(50, 35), (std::array<int, 3>{0, 0, 0}));
}

// Culling by the viewport changes what is built, never the picture: over
// cameras that put boxes above, below, beside and across the edges of a
// 400 x 300 canvas (shadows reaching in from outside included), the culled
// tree paints the same pixels as the full one, with fewer nodes.
TEST(NodegraphView, CulledTreePaintsTheSamePicture) {
  std::vector<ng::NodeSpec> nodes;
  std::vector<ng::Edge> edges;
  for (std::uint32_t i = 0; i < 40; ++i) {
    nodes.push_back(node(i, {static_cast<float>((i % 5) * 150) - 200, static_cast<float>(i) * 70 - 400}));
    if (i > 0) edges.push_back({i - 1, i});
  }
  edges.push_back({0, 39});  // a long curve whose ends are both off screen
  const std::uint32_t W = 400, H = 300;
  auto picture = [&](const ng::NodegraphCamera& cam, bool cull, std::size_t& count) {
    auto a = full_args(nodes, edges, cam);
    a.is_selected = [](std::uint32_t id) { return id == 7; };
    if (cull) a.viewport_width = static_cast<float>(W), a.viewport_height = static_cast<float>(H);
    sorvane_layout::LayoutTree tree;
    auto m = sc::render::montaje::mount(tree, ng::nodegraph_view_spec(a));
    auto layout = tree.compute(m.root, W, H);
    EXPECT_TRUE(layout);
    count = m.size();
    sorvane_text::Typesetter ts;
    scene::Scene s;
    sc::render::rango::paint_range(s, m, *layout, ts, std::nullopt, std::nullopt, 0, m.size(),
                                   scene::Affine::identity());
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    EXPECT_TRUE(scene::rasterize(s, W, H, scene::colors::kBlack, px));
    return px;
  };
  // Two cameras put a box just outside the top and the right edge, only
  // its shadow reaching in.
  const float h = ng::NodegraphMetrics{}.node_height(0, 0);
  const ng::NodegraphCamera cameras[] = {{{0, 0}, 1.0f},          {{37, 410}, 1.0f},
                                         {{-120, 900}, 1.5f},     {{250, 2200}, 0.5f},
                                         {{-10, -45}, 2.0f},      {{0, -(300 + h + 4)}, 1.0f},
                                         {{604, 450}, 1.0f}};
  for (const auto& cam : cameras) {
    SCOPED_TRACE(testing::Message() << "pan " << cam.pan[0] << "," << cam.pan[1] << " zoom " << cam.zoom);
    std::size_t all = 0, culled = 0;
    const auto full = picture(cam, false, all);
    const auto cut = picture(cam, true, culled);
    EXPECT_LT(culled, all);
    EXPECT_TRUE(full == cut);
  }
}

// What the view builds for a viewport is the full tree's part in it, on
// seeded random graphs: pins, pin wires, edges to missing nodes, ids that
// are the nodes' indices (looked up in place) or out of order and repeated
// (looked up through an index), at several zooms. The full tree, built
// without a viewport, its curves those of the full frame, and laid out, is
// the reference: every box it places
// over the viewport is built, at the same rectangle, and every box built is
// one of its boxes at its rectangle; and the two paint the same pixels
// (shadows and curves reaching in from outside included). ORMEL_NODEGRAPH_
// SEEDS graphs, 40 unless given.
TEST(NodegraphView, VisibleBuildIsTheFullBuildInView) {
  const char* env = std::getenv("ORMEL_NODEGRAPH_SEEDS");
  const unsigned seeds = env != nullptr ? static_cast<unsigned>(std::stoul(env)) : 40;
  const std::uint32_t W = 400, H = 300;
  struct Tree {
    sorvane_layout::LayoutTree tree;
    sc::Mounted<Msg> m;
    sorvane_layout::ComputedLayout layout;
    std::map<std::string, Rect> boxes;  // by title
    std::vector<std::uint8_t> px;
  };
  // The reference's curves are the full frame's, as its steps make them
  // (every node copied onto the screen, every curve precomputed).
  const auto build = [&](const ng::NodegraphViewArgs<Msg>& a, Tree& t, bool reference) {
    t.m = sc::render::montaje::mount(t.tree, ng::nodegraph_view_spec(a));
    if (reference) {
      auto f = ng::detail::prepare(a.nodes, a.wires, a.edges, a.palette, a.metrics, a.camera, a.wire_color,
                                   a.wire_highlight, a.edge_color, a.edge_highlight);
      t.m.nodes[1].paint = ng::wires_layer(std::move(f.geoms), f.scaled.wire_width, a.flow_phase);
    }
    auto l = t.tree.compute(t.m.root, W, H);
    ASSERT_TRUE(l);
    t.layout = std::move(*l);
    for (std::size_t i = 0; i < t.m.size(); ++i) {
      const auto& sem = t.m.nodes[i].semantics;
      if (sem && sem->label && sem->role == ng::kRoleNodeBox) t.boxes[std::string(*sem->label)] = *t.layout.get(t.m.nodes[i].layout_node);
    }
    sorvane_text::Typesetter ts;
    scene::Scene sc_;
    sc::render::rango::paint_range(sc_, t.m, t.layout, ts, std::nullopt, std::nullopt, 0, t.m.size(),
                                   scene::Affine::identity());
    t.px.assign(std::size_t{W} * H * 4, 0);
    ASSERT_TRUE(scene::rasterize(sc_, W, H, scene::colors::kBlack, t.px));
  };
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    const std::uint32_t n = 1 + below(50);
    const bool in_place = below(2) == 0;
    std::vector<ng::NodeSpec> nodes;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Out of order: ids spread over twice the count, some repeated.
      const std::uint32_t id = in_place ? i : below(2 * n);
      std::vector<std::string> in(below(4), "i"), out(below(3), "o");
      ng::NodeSpec nd = node(id, {uniform(-500, 900), uniform(-500, 800)}, std::move(in), std::move(out));
      nd.title = "caja " + std::to_string(i);
      nodes.push_back(std::move(nd));
    }
    std::vector<ng::Edge> edges;
    std::vector<ng::WireSpec> wires;
    for (std::uint32_t k = 0, e = below(2 * n + 1); k < e; ++k) edges.push_back({below(2 * n), below(2 * n)});
    for (std::uint32_t k = 0, e = below(n + 1); k < e; ++k)
      wires.push_back({below(2 * n), below(2 * n), static_cast<std::uint16_t>(below(3)), static_cast<std::uint16_t>(below(4))});
    const float zooms[] = {0.5f, 1.0f, 1.5f, 2.0f};
    const ng::NodegraphCamera cam{{uniform(-300, 300), uniform(-300, 300)}, zooms[below(4)]};

    auto a = full_args(nodes, edges, cam);
    a.wires = wires;
    a.metrics.vertical = below(2) == 0;
    a.is_selected = [sel = below(2 * n)](std::uint32_t id) { return id == sel; };
    a.edge_highlight = [](const ng::Edge& e) { return e.first % 3 == 0; };
    a.wire_color = [](const ng::WireSpec& w) -> std::optional<scene::Color> {
      if (w.from_pin == 1) return scene::Color{0.9f, 0.3f, 0.2f, 1.0f};
      return std::nullopt;
    };
    Tree full, cut;
    build(a, full, true);
    a.viewport_width = static_cast<float>(W), a.viewport_height = static_cast<float>(H);
    build(a, cut, false);

    for (const auto& [title, r] : full.boxes) {
      const bool over = r.x < W && r.x + r.w > 0 && r.y < H && r.y + r.h > 0;
      if (!over) continue;
      const auto it = cut.boxes.find(title);
      ASSERT_NE(it, cut.boxes.end()) << title;
      EXPECT_EQ(it->second, r) << title;
    }
    for (const auto& [title, r] : cut.boxes) {
      const auto it = full.boxes.find(title);
      ASSERT_NE(it, full.boxes.end()) << title;
      EXPECT_EQ(it->second, r) << title;
    }
    EXPECT_TRUE(full.px == cut.px);
  }
}

}  // namespace
