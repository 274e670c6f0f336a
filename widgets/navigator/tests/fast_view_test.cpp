#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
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

// The fast view shows what the full comparison and the full test show,
// bit for bit, on seeded random graphs (chains with forks and merges,
// edges to missing ids, repeated ids), stored positions with NaN,
// infinities and far coordinates, selections, and sequences of pans and
// zooms (hostile ones too) in viewports of every size, 0 x 0 included:
// the same nodes mounted at the same rectangles, and the same scene.
// ORMEL_NAVIGATOR_SEEDS graphs, 60 unless given.
TEST(NavigatorFastView, BuildsWhatTheFullViewBuilds) {
  const char* env = std::getenv("ORMEL_NAVIGATOR_SEEDS");
  const unsigned seeds = env != nullptr ? static_cast<unsigned>(std::stoul(env)) : 60;
  const auto pal = nav::NavPalette::default_palette();
  sorvane_text::Typesetter ts;
  const nav::NavCallbacks<Msg> cb{nullptr, [](std::uint64_t id, ng::Vec2) -> Msg { return id; },
                                  [](std::uint64_t id) -> Msg { return id; },
                                  [](std::uint8_t, float, float) -> std::optional<Msg> { return std::nullopt; },
                                  [](float) -> Msg { return 0; }};
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto below = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    const auto hostile = [&](float lo, float hi) {
      switch (below(30)) {
        case 0: return kNaN;
        case 1: return kInf;
        case 2: return -kInf;
        case 3: return below(2) == 0 ? 1e30f : -1e30f;
        case 4: return below(2) == 0 ? 3e13f : -3e13f;
        default: return uniform(lo, hi);
      }
    };
    const std::size_t n = below(400);
    auto nodes = chain(n);
    for (auto& nd : nodes) {
      if (below(15) == 0) nd.marca = static_cast<std::uint8_t>(below(4));
      if (n > 0 && below(40) == 0) nd.id = 1000 + below(static_cast<std::uint32_t>(n));  // repeated
    }
    auto edges = links(n);
    for (std::uint32_t k = 0, extra = below(static_cast<std::uint32_t>(n / 4 + 2)); k < extra; ++k)
      edges.emplace_back(1000 + below(static_cast<std::uint32_t>(n + 3)), 1000 + below(static_cast<std::uint32_t>(n + 3)));
    std::vector<nav::Stored> stored;
    const bool vertical = below(4) != 0;
    if (below(2) == 0) {
      for (const auto& [id, p] : nav::grafo_posiciones(
               [&] {
                 struct G {
                   std::vector<grafo_nav::Nodo> ns;
                   std::vector<grafo_nav::Arista> as;
                   std::vector<grafo_nav::Nodo> nodos() const { return ns; }
                   std::vector<grafo_nav::Arista> aristas() const { return as; }
                   std::vector<std::uint8_t> acciones(const grafo_nav::Nodo&) const { return {}; }
                 };
                 return G{nodes, edges};
               }(),
               vertical)) {
        if (below(10) == 0) stored.push_back({id, {hostile(-5000, 5000), hostile(-5000, 40000)}});
        else if (below(3) == 0) stored.push_back({id, {p[0] + uniform(-300, 300), p[1] + uniform(-100, 100)}});
      }
    }
    std::optional<std::uint64_t> selected;
    if (n > 0 && below(2) == 0) selected = 1000 + below(static_cast<std::uint32_t>(n));
    const nav::Revision graph = nav::Revision::next(), positions = nav::Revision::next();

    // A pan or zoom sequence as a hand makes it, with a hostile step now and then.
    ng::NodegraphCamera cam{{uniform(-200, 900), uniform(-20000, 400)}, uniform(0.25f, 4.0f)};
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      if (below(6) == 0) {
        const float zooms[] = {0.0f, -1.0f, 1e-9f, 1e6f, kNaN, kInf};
        cam = {{hostile(-4000, 4000), hostile(-60000, 4000)}, below(2) == 0 ? zooms[below(6)] : cam.zoom};
      } else {
        cam.pan[0] += uniform(-300, 300), cam.pan[1] += uniform(-400, 400);
        if (below(3) == 0) cam = ng::zoom_at_center(cam, ng::zoom_step(cam.zoom, uniform(-5, 5)), 924, 452);
      }
      float w = 924, h = 452;
      switch (below(6)) {
        case 0: w = 0, h = 0; break;
        case 1: w = uniform(0, 2600), h = uniform(0, 1500); break;
        case 2: w = 0; break;
        default: break;
      }
      const auto show = [&](bool fast) {
        FastViewAs as(fast);
        auto frame_of = nav::nav_frame_memo(graph, positions, nodes, edges, selected, pal, vertical, stored);
        return std::make_unique<Shown>(nav::navigator_dag_view<Msg>(std::move(frame_of), cam, pal, 0.0f, cb, w, h),
                                       w, h, ts);
      };
      const auto full = show(false);
      const auto fast = show(true);
      ASSERT_EQ(full->m.size(), fast->m.size());
      ASSERT_EQ(full->rects.size(), fast->rects.size());
      for (std::size_t i = 0; i < full->rects.size(); ++i) {
        const auto& a = full->rects[i];
        const auto& b = fast->rects[i];
        EXPECT_TRUE(same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.w, b.w) && same_bits(a.h, b.h)) << i;
      }
      expect_same_scene(full->scene.encoding(), fast->scene.encoding());
    }
  }
}

}  // namespace
