// Repaint-boundary suggestions: stable static subtrees are suggested after
// the threshold of frames, everything that keeps a subtree out is not, and
// the description line.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "paint_fixtures.hpp"
#include "sorvane_compositor/sugerencia.hpp"

namespace sorvane_compositor::testing {
namespace {

using sugerencia::DetectorBoundaries;
using sugerencia::SugerenciaBoundary;

// A group of `size` nodes (its root and size − 1 leaves) opened at the
// current position.
std::size_t group(Frame& f, std::size_t size, float y = 0) {
  // The root is opened before the leaves, so its index is the lowest of the group and the leaves
  // follow it in order. The loop starts at 1 because the root counts toward size: 20 gives one
  // root and 19 leaves, stacked one unit apart from y + 1 to y + 19, inside the root's height of
  // 48.
  const std::size_t root = f.open(Rect{10, y, 300, 48});
  for (std::size_t k = 1; k < size; ++k) {
    const std::size_t i = f.leaf(Rect{10, y + static_cast<float>(k), 10, 1});
    f[i].background = scene::Color{0, 0, 0, 1};
  }
  f.close();
  return root;
}

// The suggestions of the given frame, fed `frames` times.
std::vector<SugerenciaBoundary> after(DetectorBoundaries& d, const Frame& f, int frames,
                                      std::optional<std::size_t> hover = std::nullopt) {
  // Only the last frame's suggestions are returned, but the detector keeps its counts between
  // calls. Feeding 29 frames and then 1 therefore reaches the thirtieth frame, and frames == 0
  // gives an empty list.
  std::vector<SugerenciaBoundary> out;
  for (int k = 0; k < frames; ++k) out = d.observar(f.view(), f.layout, hover, std::nullopt);
  return out;
}

TEST(SugerenciaTest, AStableSubtreeIsSuggestedOnItsThirtiethFrameAndAfter) {
  Frame f;
  group(f, 20);
  DetectorBoundaries d;
  EXPECT_EQ(d.min_nodos(), 16u);
  EXPECT_EQ(d.min_cuadros(), 30u);
  EXPECT_TRUE(after(d, f, 29).empty());
  std::vector<SugerenciaBoundary> s = after(d, f, 1);
  ASSERT_EQ(s.size(), 1u);
  // The group has no text, so there is no label; then come the root's index, the node count with
  // the root included, the root's rectangle and the frames it has stayed the same.
  EXPECT_EQ(s[0], (SugerenciaBoundary{std::nullopt, 0, 20, {10, 0, 300, 48}, 30}));
  EXPECT_EQ(after(d, f, 1).at(0).cuadros, 31u);
  EXPECT_EQ(after(d, f, 1).at(0).cuadros, 32u);
}

// Each row builds a frame and names the root indices suggested once it has
// been stable for long enough.
struct Case {
  // Indices follow the order in which nodes are opened, and the expected list is compared in order
  // as well.
  const char* name;
  std::function<void(Frame&)> build;
  std::vector<std::size_t> suggested;
};

TEST(SugerenciaTest, WhatKeepsASubtreeOut) {
  const std::vector<Case> cases = {
      {"fifteen nodes are too few", [](Frame& f) { group(f, 15); }, {}},
      {"a subtree under an opacity ancestor is not suggested",
       [](Frame& f) {
         const std::size_t w = f.open(Rect{0, 0, 400, 400});
         f[w].opacity = 0.5f;
         // The custom paint keeps the wrapper itself from being suggested, so the empty result
         // shows that the opacity above it rules out the group, which would otherwise qualify with
         // its 20 nodes.
         f[w].paint = PaintFn([](scene::Scene&, sorvane_text::Typesetter&, float, float, float, float) {});
         group(f, 20);
         f.close();
       },
       {}},
      {"the layer-making node itself can be",
       [](Frame& f) {
         // The wrapper is static and holds 21 nodes, so it is suggested as node 0 in spite of its
         // clip, and the group at index 1 is not listed.
         const std::size_t w = f.open(Rect{0, 0, 400, 400});
         f[w].clip = true;
         group(f, 20);
         f.close();
       },
       {0}},
      {"a repaint boundary covers its subtree",
       [](Frame& f) {
         const std::size_t w = f.open(Rect{0, 0, 400, 400});
         f[w].repaint_boundary = 1;
         group(f, 20);
         f.close();
       },
       {}},
      {"a subtree that is a repaint boundary",
       [](Frame& f) { f[group(f, 20)].repaint_boundary = 2; },
       {}},
      {"an animated node makes its subtree non-static",
       [](Frame& f) {
         // One animated leaf is enough to rule out all 20 nodes, and the remaining leaves are
         // single nodes, far below the minimum of 16.
         const std::size_t g = group(f, 20);
         f[g + 3].anim = AnimSpec{};
       },
       {}},
      {"a ripple or a hero does too",
       [](Frame& f) {
         // The first group takes indices 0 to 19 and the second starts at 20. Both must be kept
         // out for the list to be empty, so each mark is tested by the same row.
         f[group(f, 20) + 1].ripple = RippleSpec{};
         f[group(f, 20, 50) + 2].hero = HeroSpec{};
       },
       {}},
      {"a suggested subtree hides the subtrees inside it",
       [](Frame& f) {
         // The outer node holds 41 nodes, and the groups at 1 and 21 would each qualify alone;
         // only the outermost is reported.
         f.open(Rect{0, 0, 400, 400});
         group(f, 20);
         group(f, 20, 50);
         f.close();
       },
       {0}},
      {"two stable siblings under a dynamic parent are both suggested",
       [](Frame& f) {
         // The custom paint rules out the parent at index 0 but not its children: the first group
         // starts at 1 and the second at 1 + 20 = 21.
         const std::size_t p = f.open(Rect{0, 0, 400, 400});
         f[p].paint = PaintFn([](scene::Scene&, sorvane_text::Typesetter&, float, float, float, float) {});
         group(f, 20);
         group(f, 20, 50);
         f.close();
       },
       {1, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame f;
    c.build(f);
    // A new detector for each row keeps counts from carrying over. With the default threshold, 30
    // frames is the first point at which a subtree can appear.
    DetectorBoundaries d;
    std::vector<std::size_t> roots;
    for (const SugerenciaBoundary& s : after(d, f, 30)) roots.push_back(s.nodo);
    EXPECT_EQ(roots, c.suggested);
  }
}

// Each step first makes a group stable enough to be suggested, then shows the detector a changed
// frame and counts how many more frames the suggestion needs to return.
TEST(SugerenciaTest, HoverContentChangesAndShiftsRestartTheCount) {
  Frame f;
  group(f, 20);
  struct Step {
    const char* name;
    std::function<void(Frame&)> change;
    std::optional<std::size_t> hover;
  };
  const Step steps[] = {
      {"the hover target inside", [](Frame&) {}, 5},
      {"a changed background", [](Frame& g) { g[4].background = scene::Color{1, 0, 0, 1}; }, std::nullopt},
      {"a node inserted before it",
       [](Frame& g) {
         // The group keeps its rectangles and only its indices move, from 0 to 1 for the root, yet
         // the count restarts. The Frame is built anew because the extra leaf has to come first.
         Frame shifted;
         shifted.leaf(Rect{0, 0, 1, 1});
         group(shifted, 20);
         g = std::move(shifted);
       },
       std::nullopt},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    Frame g;
    group(g, 20);
    DetectorBoundaries d = DetectorBoundaries::con(16, 3);
    ASSERT_EQ(after(d, g, 3).size(), 1u);
    Frame changed;
    group(changed, 20);
    st.change(changed);
    // Only the inserted leaf makes 21 nodes, and in that case the group's root is at index 1.
    const std::size_t root = changed.nodes.size() == 21 ? 1 : 0;
    // With a threshold of 3, a changed frame already counts as 1, so two more frames bring the
    // suggestion back. A frame with the hover inside counts as 0, so it takes three more; the
    // hover is passed for this one frame only.
    EXPECT_TRUE(after(d, changed, 1, st.hover).empty());
    if (st.hover) {
      EXPECT_TRUE(after(d, changed, 2).empty());  // starts again at 1
    } else {
      EXPECT_TRUE(after(d, changed, 1).empty());
    }
    const std::vector<SugerenciaBoundary> s = after(d, changed, 1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].nodo, root);
    EXPECT_EQ(s[0].cuadros, 3u);
  }
  // Two frames before clear and two after would make 4, past the threshold of 3, so an empty
  // result shows that clear drops the counts.
  DetectorBoundaries d = DetectorBoundaries::con(16, 3);
  after(d, f, 2);
  d.clear();
  EXPECT_TRUE(after(d, f, 2).empty());
}

TEST(SugerenciaTest, TheLabelIsTheFirstTextOfTheSubtree) {
  Frame f;
  const std::size_t g = group(f, 20);
  f[g + 2].text = TextSpec::plain("Cuenta", 14, scene::Color{}, 0);
  f[g + 5].text = TextSpec::plain("Otra", 14, scene::Color{}, 0);
  // A threshold of one frame makes the group appear at once. Both leaves 2 and 5 carry text, and
  // the one with the lower index gives the label.
  DetectorBoundaries d = DetectorBoundaries::con(16, 1);
  const std::vector<SugerenciaBoundary> s = after(d, f, 1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].etiqueta, std::optional<std::string>("Cuenta"));
}

TEST(SugerenciaTest, DescribirLines) {
  struct Row {
    SugerenciaBoundary s;
    const char* line;
  };
  // Coordinates are rounded to whole numbers, 20.4 to 20 and 300.6 to 301, and a missing label
  // leaves out the quotes too. Each "ñandú " is six characters, so 28 characters are four of them
  // plus "ñand", which is 37 bytes in UTF-8; a label of exactly 28 is kept whole.
  const Row rows[] = {
      {{"Cuenta", 12, 40, {10, 20.4f, 300.6f, 48}, 31},
       "  nodo 12 · 40 nodos · (10,20 301×48) · 31 cuadros quieto «Cuenta»"},
      {{std::nullopt, 0, 16, {0, 0, 0, 0}, 30}, "  nodo 0 · 16 nodos · (0,0 0×0) · 30 cuadros quieto"},
      // Cut at 28 characters, never inside a multi-byte one.
      {{"ñandú ñandú ñandú ñandú ñandú ñandú", 1, 20, {0, 0, 10, 10}, 30},
       "  nodo 1 · 20 nodos · (0,0 10×10) · 30 cuadros quieto «ñandú ñandú ñandú ñandú ñand»"},
      {{"exactly twenty-eight chars!!", 1, 20, {0, 0, 10, 10}, 30},
       "  nodo 1 · 20 nodos · (0,0 10×10) · 30 cuadros quieto «exactly twenty-eight chars!!»"},
  };
  for (const Row& r : rows) EXPECT_EQ(sugerencia::describir(r.s), r.line);
}

}  // namespace
}  // namespace sorvane_compositor::testing
