// The per-node result caches: an unchanged tree is served entirely from them,
// and a dirty node invalidates itself and its ancestors only.

#include <gtest/gtest.h>

#include <map>

#include "fixture_tree.hpp"

namespace {

using namespace fixture;
using boxlayout::AvailableSpace;
using boxlayout::KnownDimensions;
using boxlayout::LayoutTree;
using boxlayout::NodeId;

// A tree with a measure that counts its calls per node.
struct Counted {
  LayoutTree tree;
  std::map<NodeId, Text> texts;
  std::map<NodeId, int> calls;

  NodeId text_leaf(S s, Text t) {
    const NodeId id = *tree.new_leaf(s.s);
    texts[id] = t;
    return id;
  }
  void compute(NodeId root) {
    auto measure = [this](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
      ++calls[id];
      auto it = texts.find(id);
      return it == texts.end() ? boxlayout::Size<float>{0, 0} : measure_text(it->second, known, avail);
    };
    ASSERT_TRUE(tree.compute(root, {AvailableSpace::definite(800), AvailableSpace::definite(600)}, measure));
  }
  int total_calls() const {
    int n = 0;
    for (const auto& [id, c] : calls) n += c;
    return n;
  }
  std::uint64_t runs(NodeId id) const { return *tree.layout_runs(id); }
};

TEST(LayoutCache, UnchangedTreeRecomputesNothing) {
  Counted c;
  const NodeId a = c.text_leaf(S(), {40, 90, 20});
  const NodeId b = c.text_leaf(S().grow(1), {40, 90, 20});
  const NodeId col = *c.tree.new_with_children(S().column().gap(0, 4).pad(3).s, std::vector{a, b});
  const NodeId abs = *c.tree.new_leaf(S().absolute().left(5).top(5).s);
  c.texts[abs] = {10, 30, 12};
  const NodeId root = *c.tree.new_with_children(S().wh(400, 300).s, std::vector{col, abs});
  c.compute(root);
  ASSERT_GT(c.total_calls(), 0);
  const auto before = *c.tree.layout(b);
  std::map<NodeId, std::uint64_t> runs;
  for (NodeId id : {a, b, col, abs, root}) runs[id] = c.runs(id);

  c.calls.clear();
  c.compute(root);
  EXPECT_EQ(c.total_calls(), 0);
  for (NodeId id : {a, b, col, abs, root}) EXPECT_EQ(c.runs(id), runs[id]);
  EXPECT_EQ(*c.tree.layout(b), before);
}

TEST(LayoutCache, AMovedBoxIsPlacedAgainWithoutLayingOutItsContent) {
  // A box moved by its insets alone (a scrolled list's content, a node of
  // a panned graph) keeps its own results: its parent and ancestors place
  // it again, and nothing inside it is laid out or measured again.
  struct Case {
    const char* name;
    S moved;
    void (*move)(boxlayout::Style&);
    bool laid_out_again;
  };
  const Case cases[] = {
      {"absolute of a fixed size, moved", S().absolute().left(5).top(5).wh(100, 50),
       [](boxlayout::Style& s) { s.inset.top = boxlayout::Dimension::length(-222); }, false},
      {"absolute of a fixed size, to a percentage", S().absolute().left(5).top(5).wh(100, 50),
       [](boxlayout::Style& s) { s.inset.left = boxlayout::Dimension::percent(0.25f); }, false},
      {"relative offset", S().left(3),
       [](boxlayout::Style& s) { s.inset.left = boxlayout::Dimension::length(40); }, false},
      // Shrink to fit: the room the insets leave is the box's available
      // space, which changed.
      {"absolute shrinking to fit, moved", S().absolute().left(5).top(5),
       [](boxlayout::Style& s) { s.inset.left = boxlayout::Dimension::length(50); }, true},
      {"inset and width together", S().absolute().left(5).top(5).wh(100, 50),
       [](boxlayout::Style& s) {
         s.inset.top = boxlayout::Dimension::length(9);
         s.size.width = boxlayout::Dimension::length(77);
       },
       true},
  };
  for (const Case& c : cases) {
    Counted t;
    const NodeId a = t.text_leaf(S(), {40, 90, 20});
    const NodeId b = t.text_leaf(S(), {30, 60, 10});
    S moved = c.moved;
    const NodeId box = *t.tree.new_with_children(moved.column().s, std::vector{a, b});
    const NodeId other = t.text_leaf(S(), {20, 50, 10});
    const NodeId root = *t.tree.new_with_children(S().wh(400, 300).s, std::vector{other, box});
    t.compute(root);
    const std::uint64_t box_runs = t.runs(box), a_runs = t.runs(a), root_runs = t.runs(root);
    boxlayout::Style next = **t.tree.style(box);
    c.move(next);
    ASSERT_TRUE(t.tree.set_style(box, next));
    t.calls.clear();
    t.compute(root);
    EXPECT_GT(t.runs(root), root_runs) << c.name;
    EXPECT_EQ(t.runs(box) > box_runs, c.laid_out_again) << c.name;
    if (!c.laid_out_again) {
      EXPECT_EQ(t.runs(a), a_runs) << c.name;
      EXPECT_EQ(t.total_calls(), 0) << c.name;
    }
  }
}

// A row of fixed-size siblings around one content-sized text leaf.
struct RowWithOneTextLeaf {
  Counted c;
  NodeId text, root;
  std::vector<NodeId> siblings;

  explicit RowWithOneTextLeaf(S sibling_style) {
    for (int i = 0; i < 4; ++i) siblings.push_back(c.text_leaf(sibling_style, {30, 60, 10}));
    text = c.text_leaf(S(), {40, 90, 20});
    std::vector<NodeId> kids = siblings;
    kids.insert(kids.begin() + 2, text);
    root = *c.tree.new_with_children(S().wh(500, 50).s, kids);
    c.compute(root);
  }
  void change_text(Text t) {
    c.texts[text] = t;
    ASSERT_TRUE(c.tree.mark_dirty(text));
    c.calls.clear();
    c.compute(root);
  }
};

TEST(LayoutCache, DirtyLeafAmongFixedSiblingsRecomputesOnlyItAndItsAncestors) {
  RowWithOneTextLeaf r(S().wh(50, 50));
  std::map<NodeId, std::uint64_t> runs;
  for (NodeId s : r.siblings) runs[s] = r.c.runs(s);
  const auto text_runs = r.c.runs(r.text);
  const auto root_runs = r.c.runs(r.root);

  r.change_text({40, 120, 20});
  EXPECT_GT(r.c.calls[r.text], 0);
  for (NodeId s : r.siblings) {
    EXPECT_EQ(r.c.calls[s], 0);
    EXPECT_EQ(r.c.runs(s), runs[s]);
  }
  EXPECT_GT(r.c.runs(r.text), text_runs);
  EXPECT_GT(r.c.runs(r.root), root_runs);
  EXPECT_EQ(r.c.tree.layout(r.text)->width, 120);
  EXPECT_EQ(r.c.tree.layout(r.siblings[2])->x, 220);
}

TEST(LayoutCache, FlexSharingRelaysOutSiblingsWithoutMeasuringThem) {
  // Growing siblings share the free space with the changed leaf: each gets a
  // new size, so its full-layout entry misses once, but its content size
  // entry still serves and its text is not measured again.
  RowWithOneTextLeaf r(S().grow(1));
  std::map<NodeId, std::uint64_t> runs;
  for (NodeId s : r.siblings) runs[s] = r.c.runs(s);
  const float before = r.c.tree.unrounded_layout(r.siblings[0])->width;

  r.change_text({40, 120, 20});
  for (NodeId s : r.siblings) {
    EXPECT_EQ(r.c.calls[s], 0);
    EXPECT_EQ(r.c.runs(s), runs[s] + 1);
  }
  EXPECT_FLOAT_EQ(r.c.tree.unrounded_layout(r.siblings[0])->width, before - 30.0f / 4);
}

TEST(LayoutCache, BlockFlowRecomputesOnlyTheDirtyPath) {
  // A block column of blocks, each holding a text with collapsing margins:
  // unchanged, nothing runs; one text grown, only it and its ancestors run,
  // and the boxes below it move without being laid out again.
  Counted c;
  std::vector<NodeId> texts, boxes;
  for (int i = 0; i < 5; ++i) {
    texts.push_back(c.text_leaf(S().margin(0, 0, 10, 20), {40, 90, 20}));
    boxes.push_back(*c.tree.new_with_children(S().block().margin(0, 0, 5, 15).s, std::vector{texts.back()}));
  }
  const NodeId root = *c.tree.new_with_children(S().block().w(400).s, boxes);
  c.compute(root);
  // The first margins (5 and 10) collapse into 10 inside the root; between
  // the boxes 20, 15, 5 and 10 collapse into 20.
  EXPECT_EQ(c.tree.layout(boxes[1])->y, 10 + 20 + 20);
  std::map<NodeId, std::uint64_t> runs;
  for (NodeId id : texts) runs[id] = c.runs(id);
  for (NodeId id : boxes) runs[id] = c.runs(id);

  c.calls.clear();
  c.compute(root);
  EXPECT_EQ(c.total_calls(), 0);
  for (const auto& [id, n] : runs) EXPECT_EQ(c.runs(id), n);

  c.texts[texts[2]] = {40, 90, 35};
  ASSERT_TRUE(c.tree.mark_dirty(texts[2]));
  c.calls.clear();
  const float below = c.tree.layout(boxes[3])->y;
  c.compute(root);
  EXPECT_EQ(c.total_calls(), 1);
  for (int i = 0; i < 5; ++i) {
    const bool on_path = i == 2;
    EXPECT_EQ(c.runs(texts[i]) > runs[texts[i]], on_path) << i;
    EXPECT_EQ(c.runs(boxes[i]) > runs[boxes[i]], on_path) << i;
  }
  EXPECT_EQ(c.tree.layout(boxes[3])->y, below + 15);
  EXPECT_EQ(c.tree.layout(texts[2])->width, 400);
}

TEST(LayoutCache, MarkingDirtyReachesAncestorsOnly) {
  Counted c;
  const NodeId leaf = *c.tree.new_leaf(S().s);
  const NodeId cousin = *c.tree.new_leaf(S().s);
  const NodeId sibling = *c.tree.new_leaf(S().s);
  const NodeId parent = *c.tree.new_with_children(S().s, std::vector{leaf, sibling});
  const NodeId uncle = *c.tree.new_with_children(S().s, std::vector{cousin});
  const NodeId root = *c.tree.new_with_children(S().s, std::vector{parent, uncle});
  c.compute(root);
  for (NodeId id : {leaf, cousin, sibling, parent, uncle, root}) EXPECT_FALSE(*c.tree.dirty(id));

  ASSERT_TRUE(c.tree.mark_dirty(leaf));
  struct Case {
    const char* name;
    NodeId id;
    bool dirty;
  } cases[] = {{"leaf", leaf, true},       {"parent", parent, true}, {"root", root, true},
               {"sibling", sibling, false}, {"uncle", uncle, false}, {"cousin", cousin, false}};
  for (const auto& k : cases) EXPECT_EQ(*c.tree.dirty(k.id), k.dirty) << k.name;
}

TEST(LayoutCache, ChangedStyleOrChildrenIsNeverServedStale) {
  Counted c;
  const NodeId a = *c.tree.new_leaf(S().wh(50, 10).s);
  const NodeId b = *c.tree.new_leaf(S().wh(50, 10).s);
  const NodeId root = *c.tree.new_with_children(S().wh(300, 10).s, std::vector{a, b});
  c.compute(root);
  ASSERT_EQ(c.tree.layout(b)->x, 50);

  ASSERT_TRUE(c.tree.set_style(a, S().wh(80, 10).s));
  c.compute(root);
  EXPECT_EQ(c.tree.layout(b)->x, 80);

  ASSERT_TRUE(c.tree.set_children(root, std::vector{b, a}));
  c.compute(root);
  EXPECT_EQ(c.tree.layout(b)->x, 0);
  EXPECT_EQ(c.tree.layout(a)->x, 50);

  // A subtree hidden and shown again gets its layouts back although its
  // inner nodes stayed clean.
  const NodeId inner = *c.tree.new_leaf(S().wh(10, 10).s);
  const NodeId holder = *c.tree.new_with_children(S().wh(20, 10).s, std::vector{inner});
  ASSERT_TRUE(c.tree.add_child(root, holder));
  c.compute(root);
  ASSERT_TRUE(c.tree.set_style(holder, S().wh(20, 10).none().s));
  c.compute(root);
  EXPECT_EQ(c.tree.layout(inner)->width, 0);
  ASSERT_TRUE(c.tree.set_style(holder, S().wh(20, 10).s));
  c.compute(root);
  EXPECT_EQ(c.tree.layout(inner)->width, 10);
}

// A subtree laid out on its own rewrites the layouts its ancestors placed:
// the root's next computation lays its children out again (without
// measuring a sibling again, whose size still holds), and leaves the
// subtree as the root places it.
TEST(LayoutCache, RootAfterASubtreeLaidOutAloneIsLaidOutAgain) {
  Counted c;
  const NodeId grows = *c.tree.new_leaf(S().grow(1).h(10).s);
  const NodeId text = c.text_leaf(S(), {20, 40, 10});
  const NodeId root = *c.tree.new_with_children(S().w(200).s, std::vector{grows, text});
  c.compute(root);
  const boxlayout::Layout placed{0, 0, 160, 10, 160, 10};
  ASSERT_EQ(*c.tree.layout(grows), placed);
  ASSERT_TRUE(c.tree.compute(grows, {AvailableSpace::definite(50), AvailableSpace::definite(50)}));
  ASSERT_EQ(c.tree.layout(grows)->width, 0);
  EXPECT_TRUE(*c.tree.dirty(root));
  c.calls.clear();
  c.compute(root);
  EXPECT_EQ(*c.tree.layout(grows), placed);
  EXPECT_EQ(*c.tree.layout(text), (boxlayout::Layout{160, 0, 40, 10, 40, 10}));
  EXPECT_EQ(c.calls[text], 0);
}

}  // namespace

namespace {

TEST(LayoutCache, RoundingSwitchAndAnUnchangedRecomputeKeepRoundedResultsRight) {
  Counted c;
  std::vector<NodeId> thirds;
  for (int i = 0; i < 3; ++i) thirds.push_back(*c.tree.new_leaf(S().grow(1).s));
  const NodeId root = *c.tree.new_with_children(S().wh(100, 10).s, thirds);
  c.compute(root);
  EXPECT_EQ(c.tree.layout(thirds[1])->width, 34);
  c.compute(root);  // served from the caches: the rounded results stay
  EXPECT_EQ(c.tree.layout(thirds[1])->width, 34);
  EXPECT_EQ(c.tree.layout(thirds[2])->x, 67);

  c.tree.set_rounding(false);
  c.compute(root);
  EXPECT_FLOAT_EQ(c.tree.layout(thirds[1])->width, 100.0f / 3);
  c.tree.set_rounding(true);
  c.compute(root);
  EXPECT_EQ(c.tree.layout(thirds[1])->width, 34);
  EXPECT_FLOAT_EQ(c.tree.unrounded_layout(thirds[1])->x, 100.0f / 3);
}

}  // namespace

namespace {

// Cached equals uncached: a tree of flex, block and grid boxes edited and
// recomputed many times, served
// from its caches wherever nothing changed, gives exactly the layouts of a
// tree built afresh with the same styles and computed once.
TEST(LayoutCache, IncrementalResultsEqualAFreshComputation) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto random_style = [&next] {
    S s;
    switch (next(13)) {
      case 11:
        s.s.display = boxlayout::Display::Grid;
        s.s.grid_template_columns = {boxlayout::TrackSize::automatic(), boxlayout::TrackSize::fr(1),
                                     boxlayout::TrackSize::min_content()};
        s.s.grid_auto_rows = {boxlayout::TrackSize::automatic()};
        s.gap(static_cast<float>(next(5)), static_cast<float>(next(5)));
        break;
      case 12:
        s.s.grid_column = {boxlayout::GridPlacement::automatic(),
                           boxlayout::GridPlacement::span(static_cast<std::int32_t>(1 + next(2)))};
        s.s.justify_self = next(2) ? boxlayout::AlignItems::Center : boxlayout::AlignItems::Stretch;
        break;
      case 8: s.block().margin(0, 0, static_cast<float>(next(20)) - 5, static_cast<float>(next(20))); break;
      case 9: s.block().pad(static_cast<float>(next(2) * 3)).min_h(static_cast<float>(next(2) * 15)); break;
      case 10: s.block().margin_left_auto().w(static_cast<float>(20 + next(80))); break;
      case 6: s.items(boxlayout::AlignItems::Baseline).pad(static_cast<float>(next(6))); break;
      case 7: s.self(boxlayout::AlignItems::Baseline).margin(0, 0, static_cast<float>(next(8)), 0); break;
      case 0: s.w(static_cast<float>(10 + next(60))); break;
      case 1: s.grow(static_cast<float>(next(3))); break;
      case 2: s.basis(static_cast<float>(next(50))).shrink(static_cast<float>(next(3))); break;
      case 3: s.column().pad(static_cast<float>(next(5))); break;
      case 4: s.wrap().gap(static_cast<float>(next(4)), 2); break;
      default: s.h(static_cast<float>(5 + next(30))).self(boxlayout::AlignItems::Center); break;
    }
    if (next(5) == 0) s.absolute().left(static_cast<float>(next(20))).top(static_cast<float>(next(20)));
    return s;
  };

  LayoutTree tree;
  std::vector<NodeId> nodes;
  std::vector<boxlayout::Style> styles;
  std::vector<std::vector<std::size_t>> children(40);
  for (std::size_t i = 0; i < 40; ++i) {
    styles.push_back(random_style().s);
    nodes.push_back(*tree.new_leaf(styles.back()));
  }
  // A random tree over the 40 nodes: each node's parent comes before it.
  for (std::size_t i = 1; i < 40; ++i) {
    const std::size_t parent = next(static_cast<std::uint32_t>(i));
    children[parent].push_back(i);
    ASSERT_TRUE(tree.add_child(nodes[parent], nodes[i]));
  }
  styles[0] = S().wh(400, 300).wrap().s;
  ASSERT_TRUE(tree.set_style(nodes[0], styles[0]));
  auto measure = [](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
    const float w = 20.0f + static_cast<float>(id.slot() % 7) * 10;
    return measure_text({w / 2, w, 12}, known, avail);
  };
  const boxlayout::Size<AvailableSpace> space{AvailableSpace::definite(400), AvailableSpace::definite(300)};
  ASSERT_TRUE(tree.compute(nodes[0], space, measure));

  for (int round = 0; round < 120; ++round) {
    const std::size_t changed = 1 + next(39);
    if (next(3) == 0) {
      ASSERT_TRUE(tree.mark_dirty(nodes[changed]));
    } else {
      styles[changed] = random_style().s;
      ASSERT_TRUE(tree.set_style(nodes[changed], styles[changed]));
    }
    ASSERT_TRUE(tree.compute(nodes[0], space, measure));

    LayoutTree fresh;
    std::vector<NodeId> fresh_ids(40);
    for (std::size_t i = 40; i-- > 0;) {
      std::vector<NodeId> kids;
      for (std::size_t c : children[i]) kids.push_back(fresh_ids[c]);
      fresh_ids[i] = *fresh.new_with_children(styles[i], kids);
    }
    // The measure keys on the slot, so both trees must share slot numbers.
    for (std::size_t i = 0; i < 40; ++i) ASSERT_EQ(fresh_ids[i].slot(), 39 - nodes[i].slot());
    auto fresh_measure = [&](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
      return measure(NodeId::from_parts(39 - id.slot(), 1), known, avail);
    };
    ASSERT_TRUE(fresh.compute(fresh_ids[0], space, fresh_measure));
    for (std::size_t i = 0; i < 40; ++i) {
      ASSERT_EQ(*tree.unrounded_layout(nodes[i]), *fresh.unrounded_layout(fresh_ids[i]))
          << "round " << round << ", node " << i;
    }
  }
}

}  // namespace
