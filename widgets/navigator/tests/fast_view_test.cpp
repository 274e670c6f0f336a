#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scene/scene.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_widget_navigator/view.hpp"

namespace nav = sorvane_widget_navigator;
namespace ng = sorvane_widget_nodegraph;
namespace sc = sorvane_compositor;

namespace {

using Msg = std::uint64_t;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The switch back where the test found it, whatever the test did.
struct FastViewAs {
  bool was = nav::fast_view();
  explicit FastViewAs(bool on) { nav::set_fast_view(on); }
  ~FastViewAs() { nav::set_fast_view(was); }
};

std::vector<grafo_nav::Nodo> chain(std::size_t n, const std::string& prefix = "movimiento ") {
  std::vector<grafo_nav::Nodo> ns;
  for (std::size_t i = 0; i < n; ++i)
    ns.push_back({prefix + std::to_string(i), 1000 + i, static_cast<std::uint8_t>(i + 1 == n ? 1 : 0)});
  return ns;
}

std::vector<grafo_nav::Arista> links(std::size_t n) {
  std::vector<grafo_nav::Arista> as;
  for (std::size_t i = 1; i < n; ++i) as.emplace_back(1000 + i - 1, 1000 + i);
  return as;
}

// Kept by revision: the frame of the same revisions (and the same
// selection, accent and direction) is the kept one, whatever else the call
// says; a new revision of a changed graph or of changed positions, a
// changed selection or accent, is a new frame, the frame nav_frame makes
// of those inputs. Revision 0 compares in full; so does the switched-off
// fast view, which is not misled by a revision that stayed.
TEST(NavigatorFastView, TheFrameIsKeptByRevision) {
  FastViewAs on(true);
  const auto pal = nav::NavPalette::default_palette();
  auto other_accent = pal;
  other_accent.accent = scene::Color{0.2f, 0.7f, 0.3f, 1.0f};
  const auto nodes = chain(6), renamed = chain(6, "movida "), marked = [&] {
    auto m = chain(6);
    m[2].marca = 2;
    return m;
  }();
  const auto edges = links(6);
  auto rewired = edges;
  rewired[3] = {1000, 1004};  // the same count of edges, one elsewhere
  const std::vector<nav::Stored> none, moved{{1002, {400.0f, 10.0f}}}, moved_back{{1002, {400.0f, 11.0f}}};
  const nav::Revision g1 = nav::Revision::next(), g2 = nav::Revision::next(), g3 = nav::Revision::next(),
                      g4 = nav::Revision::next(), p1 = nav::Revision::next(), p2 = nav::Revision::next(),
                      p3 = nav::Revision::next();
  struct Case {
    const char* name;
    nav::Revision graph, positions;
    const std::vector<grafo_nav::Nodo>* nodes;
    const std::vector<grafo_nav::Arista>* edges;
    const std::vector<nav::Stored>* stored;
    std::optional<std::uint64_t> selected;
    const nav::NavPalette* palette;
    bool fast;
    bool kept;       // the last call's frame handed out again
    bool its_own;    // the frame is nav_frame of this call's inputs
  } cases[] = {
      {"first", g1, p1, &nodes, &edges, &none, std::nullopt, &pal, true, false, true},
      {"a pan: nothing changed", g1, p1, &nodes, &edges, &none, std::nullopt, &pal, true, true, true},
      {"the same revisions are not read past", g1, p1, &renamed, &rewired, &moved, std::nullopt, &pal, true, true,
       false},
      {"switched off, the graph is compared", g1, p1, &renamed, &edges, &none, std::nullopt, &pal, false, false, true},
      {"switched on again, under the old revisions", g1, p1, &nodes, &edges, &none, std::nullopt, &pal, true, false,
       true},
      {"a graph of the same length, rewired", g2, p1, &nodes, &rewired, &none, std::nullopt, &pal, true, false, true},
      {"labels changed", g3, p1, &renamed, &rewired, &none, std::nullopt, &pal, true, false, true},
      {"a mark changed", g4, p1, &marked, &rewired, &none, std::nullopt, &pal, true, false, true},
      {"a position moved", g4, p2, &marked, &rewired, &moved, std::nullopt, &pal, true, false, true},
      {"moved again", g4, p3, &marked, &rewired, &moved_back, std::nullopt, &pal, true, false, true},
      {"a node selected", g4, p3, &marked, &rewired, &moved_back, 1001, &pal, true, false, true},
      {"another accent", g4, p3, &marked, &rewired, &moved_back, 1001, &other_accent, true, false, true},
      {"kept again", g4, p3, &marked, &rewired, &moved_back, 1001, &other_accent, true, true, true},
      {"no revision: compared in full", {}, {}, &nodes, &edges, &none, 1001, &other_accent, true, false, true},
      {"no revision, the same inputs", {}, {}, &nodes, &edges, &none, 1001, &other_accent, true, true, true},
  };
  std::shared_ptr<const nav::NavFrame> last;
  for (const Case& c : cases) {
    nav::set_fast_view(c.fast);
    const auto got = nav::nav_frame_memo(c.graph, c.positions, *c.nodes, *c.edges, c.selected, *c.palette, true,
                                         *c.stored);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got == last, c.kept) << c.name;
    const auto fresh =
        nav::nav_frame(nav::flat_from_nodos(*c.nodes), *c.edges, c.selected, *c.palette, true, *c.stored);
    EXPECT_EQ(*got == fresh, c.its_own) << c.name;
    last = got;
  }
}

// A frame's index is built the second time the frame is shown, as the
// node-graph index of its nodes and edges; a copy of the frame starts
// afresh.
TEST(NavigatorFastView, TheIndexComesWithTheSecondShowing) {
  const auto nodes = chain(40);
  const auto edges = links(40);
  const auto f = nav::nav_frame(nav::flat_from_nodos(nodes), edges, std::nullopt, nav::NavPalette::default_palette(),
                                true, {});
  EXPECT_EQ(f.index.shown(f.positioned, f.metrics), nullptr);
  const ng::ViewIndex* second = f.index.shown(f.positioned, f.metrics);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(*second == ng::index_view(f.positioned.nodes, {}, f.positioned.edges, f.metrics));
  EXPECT_EQ(f.index.shown(f.positioned, f.metrics), second);
  const nav::NavFrame copy = f;
  EXPECT_EQ(copy.index.shown(copy.positioned, copy.metrics), nullptr);
}

bool same_bytes(const void* a, const void* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size() * sizeof(T));
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Two scenes encoded bit for bit alike (NaN coordinates compare as bits).
void expect_same_scene(const scene::Encoding& a, const scene::Encoding& b) {
  EXPECT_EQ(a.path_tags, b.path_tags);
  EXPECT_EQ(a.path_data, b.path_data);
  EXPECT_EQ(a.draw_tags, b.draw_tags);
  EXPECT_EQ(a.draw_data, b.draw_data);
  EXPECT_EQ(a.styles, b.styles);
  EXPECT_TRUE(same_bytes(a.transforms, b.transforms));
  EXPECT_TRUE(same_bytes(a.resources.glyphs, b.resources.glyphs));
  EXPECT_EQ(a.resources.color_stops, b.resources.color_stops);
  ASSERT_EQ(a.resources.glyph_runs.size(), b.resources.glyph_runs.size());
  for (std::size_t i = 0; i < a.resources.glyph_runs.size(); ++i) {
    const auto& x = a.resources.glyph_runs[i];
    const auto& y = b.resources.glyph_runs[i];
    EXPECT_TRUE(same_bytes(&x.transform, &y.transform, sizeof x.transform)) << i;
    EXPECT_TRUE(same_bits(x.font_size, y.font_size)) << i;
    EXPECT_EQ(x.glyphs_begin, y.glyphs_begin) << i;
    EXPECT_EQ(x.glyphs_end, y.glyphs_end) << i;
  }
  EXPECT_EQ(a.counters, b.counters);
}

// What a frame of the navigator shows: its view mounted, laid out in the
// viewport and painted.
struct Shown {
  sorvane_layout::LayoutTree tree;
  sc::Mounted<Msg> m;
  std::vector<sorvane_layout::Rect> rects;
  scene::Scene scene;

  Shown(sc::View<Msg> v, float w, float h, sorvane_text::Typesetter& ts)
      : m(sc::render::montaje::mount(tree, std::move(v))) {
    auto layout = tree.compute(m.root, w, h);
    EXPECT_TRUE(layout);
    if (!layout) return;
    for (std::size_t i = 0; i < m.size(); ++i) rects.push_back(*layout->get(m.nodes[i].layout_node));
    sc::render::rango::paint_range(scene, m, *layout, ts, std::nullopt, std::nullopt, 0, m.size(),
                                   scene::Affine::identity());
  }
};

// Draws as a hostile caller could make them: mostly ordinary, now and
// then NaN, an infinity or far out.
struct Draw {
  std::mt19937 rng;
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); }
  float hostile(float lo, float hi) {
    switch (below(30)) {
      case 0: return kNaN;
      case 1: return kInf;
      case 2: return -kInf;
      case 3: return below(2) == 0 ? 1e30f : -1e30f;
      case 4: return below(2) == 0 ? 3e13f : -3e13f;
      default: return uniform(lo, hi);
    }
  }
};

struct Graph {
  std::vector<grafo_nav::Nodo> ns;
  std::vector<grafo_nav::Arista> as;
  std::vector<grafo_nav::Nodo> nodos() const { return ns; }
  std::vector<grafo_nav::Arista> aristas() const { return as; }
  std::vector<std::uint8_t> acciones(const grafo_nav::Nodo&) const { return {}; }
};

// A seeded random graph as a screen holds it: chains with forks and
// merges, edges to missing ids, repeated ids, stored positions (some
// moved, some NaN, infinite or far), a selection.
struct Drawn {
  Graph graph;
  std::vector<nav::Stored> stored;
  std::optional<std::uint64_t> selected;
  bool vertical = true;
};

Drawn draw_graph(Draw& d) {
  Drawn out;
  const std::size_t n = d.below(400);
  auto& nodes = out.graph.ns;
  nodes = chain(n);
  for (auto& nd : nodes) {
    if (d.below(15) == 0) nd.marca = static_cast<std::uint8_t>(d.below(4));
    if (n > 0 && d.below(40) == 0) nd.id = 1000 + d.below(static_cast<std::uint32_t>(n));  // repeated
  }
  auto& edges = out.graph.as;
  edges = links(n);
  for (std::uint32_t k = 0, extra = d.below(static_cast<std::uint32_t>(n / 4 + 2)); k < extra; ++k)
    edges.emplace_back(1000 + d.below(static_cast<std::uint32_t>(n + 3)), 1000 + d.below(static_cast<std::uint32_t>(n + 3)));
  out.vertical = d.below(4) != 0;
  if (d.below(2) == 0) {
    for (const auto& [id, p] : nav::grafo_posiciones(out.graph, out.vertical)) {
      if (d.below(10) == 0) out.stored.push_back({id, {d.hostile(-5000, 5000), d.hostile(-5000, 40000)}});
      else if (d.below(3) == 0) out.stored.push_back({id, {p[0] + d.uniform(-300, 300), p[1] + d.uniform(-100, 100)}});
    }
  }
  if (n > 0 && d.below(2) == 0) out.selected = 1000 + d.below(static_cast<std::uint32_t>(n));
  return out;
}

// A pan or zoom step as a hand makes it, with a hostile one now and then.
void step_camera(Draw& d, ng::NodegraphCamera& cam) {
  if (d.below(6) == 0) {
    const float zooms[] = {0.0f, -1.0f, 1e-9f, 1e6f, kNaN, kInf};
    cam = {{d.hostile(-4000, 4000), d.hostile(-60000, 4000)}, d.below(2) == 0 ? zooms[d.below(6)] : cam.zoom};
  } else {
    cam.pan[0] += d.uniform(-300, 300), cam.pan[1] += d.uniform(-400, 400);
    if (d.below(3) == 0) cam = ng::zoom_at_center(cam, ng::zoom_step(cam.zoom, d.uniform(-5, 5)), 924, 452);
  }
}

// A viewport of the chain screen's size, or of any, 0 x 0 included.
std::pair<float, float> draw_viewport(Draw& d) {
  switch (d.below(6)) {
    case 0: return {0, 0};
    case 1: return {d.uniform(0, 2600), d.uniform(0, 1500)};
    case 2: return {0, 452};
    default: return {924, 452};
  }
}

// The same nodes mounted at the same rectangles, and the same scene.
void expect_same_shown(const Shown& full, const Shown& fast) {
  ASSERT_EQ(full.m.size(), fast.m.size());
  ASSERT_EQ(full.rects.size(), fast.rects.size());
  for (std::size_t i = 0; i < full.rects.size(); ++i) {
    const auto& a = full.rects[i];
    const auto& b = fast.rects[i];
    EXPECT_TRUE(same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.w, b.w) && same_bits(a.h, b.h)) << i;
  }
  expect_same_scene(full.scene.encoding(), fast.scene.encoding());
}

const nav::NavCallbacks<Msg>& callbacks() {
  static const nav::NavCallbacks<Msg> cb{nullptr, [](std::uint64_t id, ng::Vec2) -> Msg { return id; },
                                         [](std::uint64_t id) -> Msg { return id; },
                                         [](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; },
                                         [](float) -> Msg { return 0; }};
  return cb;
}

unsigned seeds_from_env(unsigned fallback) {
  const char* env = std::getenv("ORMEL_NAVIGATOR_SEEDS");
  return env != nullptr ? static_cast<unsigned>(std::stoul(env)) : fallback;
}

// The navigator's view of one frame through `cam` in a w x h viewport.
sc::View<Msg> view_of(std::shared_ptr<const nav::NavFrame> f, const ng::NodegraphCamera& cam, float w, float h) {
  return nav::navigator_dag_view<Msg>(std::move(f), cam, nav::NavPalette::default_palette(), 0.0f, callbacks(), w, h);
}

// What the frame `frame_of` makes shows on the full path: on a thread of
// its own (so nothing the calling thread kept is seen), the fast view off.
template <class FrameOf>
std::unique_ptr<Shown> on_full_path(const FrameOf& frame_of, const ng::NodegraphCamera& cam, float w, float h,
                                    sorvane_text::Typesetter& ts) {
  std::unique_ptr<Shown> full;
  std::thread([&] {
    FastViewAs off(false);
    full = std::make_unique<Shown>(view_of(frame_of(), cam, w, h), w, h, ts);
  }).join();
  return full;
}

// The fast view shows what the full comparison and the full test show,
// bit for bit, on seeded random graphs (chains with forks and merges,
// edges to missing ids, repeated ids), stored positions with NaN,
// infinities and far coordinates, selections, and sequences of pans and
// zooms (hostile ones too) in viewports of every size, 0 x 0 included:
// the same nodes mounted at the same rectangles, and the same scene.
// ORMEL_NAVIGATOR_SEEDS graphs, 60 unless given.
TEST(NavigatorFastView, BuildsWhatTheFullViewBuilds) {
  const unsigned seeds = seeds_from_env(60);
  const auto pal = nav::NavPalette::default_palette();
  sorvane_text::Typesetter ts;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Draw d{std::mt19937(seed)};
    const Drawn g = draw_graph(d);
    const nav::Revision graph = nav::Revision::next(), positions = nav::Revision::next();
    ng::NodegraphCamera cam{{d.uniform(-200, 900), d.uniform(-20000, 400)}, d.uniform(0.25f, 4.0f)};
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      step_camera(d, cam);
      const auto [w, h] = draw_viewport(d);
      const auto show = [&](bool fast) {
        FastViewAs as(fast);
        auto frame_of =
            nav::nav_frame_memo(graph, positions, g.graph.ns, g.graph.as, g.selected, pal, g.vertical, g.stored);
        return std::make_unique<Shown>(
            nav::navigator_dag_view<Msg>(std::move(frame_of), cam, pal, 0.0f, callbacks(), w, h), w, h, ts);
      };
      const auto full = show(false);
      const auto fast = show(true);
      expect_same_shown(*full, *fast);
    }
  }
}

// Nodes dragged, as the chain screen drags them: the stored positions
// moved a few at a time under a new positions' revision, between pans and
// zooms, to NaN, infinite and far positions, off the screen and back; now
// and then many moved at once, one added, a revision without a move, or
// the last frame still held by a view. The fast view carries its kept frame
// and index from frame to frame; each frame is held against the full path
// on a thread of its own (so nothing the fast one kept is seen), and the
// kept frame's fit against the graph's own.
TEST(NavigatorFastView, DragsBuildWhatTheFullViewBuilds) {
  const unsigned seeds = seeds_from_env(60);
  const auto pal = nav::NavPalette::default_palette();
  sorvane_text::Typesetter ts, full_ts;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Draw d{std::mt19937(seed + 5'000)};
    Drawn g = draw_graph(d);
    if (g.stored.empty() || d.below(3) == 0) g.stored = nav::grafo_posiciones(g.graph, g.vertical);
    const nav::Revision graph = nav::Revision::next();
    nav::Revision positions = nav::Revision::next();
    ng::NodegraphCamera cam{{d.uniform(-200, 900), d.uniform(-20000, 400)}, d.uniform(0.25f, 4.0f)};
    std::vector<std::pair<std::size_t, ng::Vec2>> away;  // entries dragged off, with where they were
    std::shared_ptr<const nav::NavFrame> held;
    for (int frame = 0; frame < 12; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      const std::uint32_t what = d.below(10);
      if (what < 3) {
        step_camera(d, cam);
      } else if (!g.stored.empty()) {
        const auto entries = static_cast<std::uint32_t>(g.stored.size());
        const std::uint32_t count = what == 9 ? 9 + d.below(20) : 1 + d.below(3);
        for (std::uint32_t k = 0; k < count; ++k) {
          const std::size_t e = d.below(entries);
          ng::Vec2& p = g.stored[e].second;
          switch (d.below(6)) {
            case 0: p = {d.hostile(-5000, 5000), d.hostile(-5000, 40000)}; break;
            case 1: away.emplace_back(e, p), p = {p[0] - 2e4f, p[1] + 3e4f}; break;
            default: p = {p[0] + d.uniform(-30, 30), p[1] + d.uniform(-30, 30)}; break;
          }
        }
        if (!away.empty() && d.below(2) == 0) {
          g.stored[away.back().first].second = away.back().second;
          away.pop_back();
        }
        if (d.below(12) == 0) g.stored.push_back({g.graph.ns.empty() ? 7 : g.graph.ns.back().id, {1, 2}});
        positions = nav::Revision::next();
      } else {
        positions = nav::Revision::next();
      }
      const auto [w, h] = draw_viewport(d);
      const auto frame_of = [&] {
        return nav::nav_frame_memo(graph, positions, g.graph.ns, g.graph.as, g.selected, pal, g.vertical, g.stored);
      };
      const auto full = on_full_path(frame_of, cam, w, h, full_ts);
      FastViewAs on(true);
      auto kept = frame_of();
      EXPECT_TRUE(kept->fit_camera(w, h) == nav::grafo_fit_camera(g.graph, w, h, g.vertical));
      held = d.below(4) == 0 ? kept : nullptr;
      const Shown fast(view_of(std::move(kept), cam, w, h), w, h, ts);
      expect_same_shown(*full, fast);
    }
  }
}

// One node after another dragged, each once, from far down a long chain
// into the view: past the count of moved nodes the kept index follows, it
// is built anew, and every frame shows what the full path shows.
TEST(NavigatorFastView, ManyNodesDraggedOneAfterAnother) {
  const auto pal = nav::NavPalette::default_palette();
  sorvane_text::Typesetter ts, full_ts;
  const Graph g{chain(400), links(400)};
  std::vector<nav::Stored> stored = nav::grafo_posiciones(g, true);
  const nav::Revision graph = nav::Revision::next();
  const float w = 924, h = 452;
  const ng::NodegraphCamera cam{{40.0f, 40.0f - 58.0f * 150.0f}, 1.0f};
  for (std::size_t k = 0; k < 90; ++k) {
    SCOPED_TRACE(testing::Message() << "drag " << k);
    const float step = static_cast<float>(k);
    stored[300 + k].second = {300.0f + 5.0f * step, 58.0f * 150.0f + 100.0f + 3.0f * step};
    const nav::Revision positions = nav::Revision::next();
    const auto frame_of = [&] {
      return nav::nav_frame_memo(graph, positions, g.ns, g.as, std::nullopt, pal, true, stored);
    };
    const auto full = on_full_path(frame_of, cam, w, h, full_ts);
    FastViewAs on(true);
    const Shown fast(view_of(frame_of(), cam, w, h), w, h, ts);
    expect_same_shown(*full, fast);
  }
}

}  // namespace
