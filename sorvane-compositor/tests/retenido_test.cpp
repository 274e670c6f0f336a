#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "fixtures.hpp"
#include "sorvane_compositor/render/invariantes.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/retenido.hpp"

namespace sorvane_compositor {
namespace {

using render::check_mounted;
using render::retenido::IncrementalMount;
using render::retenido::mount_incremental_reciclando;
using render::retenido::RetainedLayout;
using sorvane_layout::AvailableSize;
using sorvane_layout::ComputedLayout;
using sorvane_layout::KnownDimensions;
using sorvane_layout::LayoutTree;
using sorvane_layout::Size;
using testing::box;
using testing::column;
using testing::label;
using testing::list;
using testing::node;
using testing::TestMsg;
using testing::V;

// A fake text measure: 7 px per byte, one 10 px line; counts its calls per
// text so that tests see what the engine recomputed.
struct CountingMeasure {
  std::map<std::string, int> calls;
  Size operator()(const TextMeasure& m, KnownDimensions, AvailableSize) {
    ++calls[m.text];
    return Size{7.0f * static_cast<float>(m.text.size()), 10};
  }
  int total() const {
    int n = 0;
    for (auto& [k, v] : calls) n += v;
    return n;
  }
};

// One frame of the runtime: incremental mount, then layout.
struct Frames {
  LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<TestMsg>> previous;
  std::optional<ComputedLayout> layout;
  CountingMeasure measure;
  bool reused = false;

  const Mounted<TestMsg>& frame(V view, bool compute = true) {
    auto r = mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(previous));
    retained = std::move(r.retained);
    previous = std::move(r.mounted);
    reused = r.reused;
    EXPECT_EQ(check_mounted(*previous, &tree), std::nullopt);
    if (compute) {
      auto cb = render::medicion::text_measure_callback(previous->text_measures, measure);
      auto laid = tree.compute_with_measure_reciclando(previous->root, 800, 600, cb, std::move(layout));
      EXPECT_TRUE(laid.ok());
      layout = std::move(*laid);
    }
    return *previous;
  }
  std::vector<LayoutNodeId> ids() const {
    std::vector<LayoutNodeId> out;
    for (auto& n : previous->nodes) out.push_back(n.layout_node);
    return out;
  }
  std::vector<bool> dirty() const {
    std::vector<bool> out;
    for (auto& n : previous->nodes) out.push_back(tree.dirty(n.layout_node));
    return out;
  }
};

V tree_with(std::string middle, scene::Color colour = {1, 1, 1, 1}, bool underline = false) {
  V mid = V().text(std::move(middle), 14, colour);
  mid.text_spec()->underline = underline;
  return column(list(node(list(label("uno"), std::move(mid))), label("tres")));
}

TEST(Incremental, FirstFrameMountsAfresh) {
  Frames f;
  f.frame(tree_with("dos"));
  EXPECT_FALSE(f.reused);
}

TEST(Incremental, SameTreeTwiceReusesEverythingAndMarksNothing) {
  Frames f;
  f.frame(tree_with("dos"));
  auto ids = f.ids();
  f.frame(tree_with("dos"), false);
  EXPECT_TRUE(f.reused);
  EXPECT_EQ(f.ids(), ids);
  EXPECT_EQ(f.dirty(), std::vector<bool>(ids.size(), false));
}

TEST(Incremental, WhatASignatureChangeDirties) {
  // Nodes: 0 column, 1 row, 2 "uno", 3 middle, 4 "tres".
  struct Case {
    const char* name;
    V next;
    std::vector<bool> dirty;
  };
  std::vector<Case> cases;
  cases.push_back({"changed text dirties it and its ancestors", tree_with("DOS!"),
                   {true, true, false, true, false}});
  cases.push_back({"colour does not enter the signature", tree_with("dos", {0, 1, 0, 1}),
                   {false, false, false, false, false}});
  cases.push_back({"underline does not enter the signature", tree_with("dos", {1, 1, 1, 1}, true),
                   {false, false, false, false, false}});
  for (Case& c : cases) {
    Frames f;
    f.frame(tree_with("dos"));
    auto ids = f.ids();
    f.frame(std::move(c.next), false);
    EXPECT_TRUE(f.reused) << c.name;
    EXPECT_EQ(f.ids(), ids) << c.name;
    EXPECT_EQ(f.dirty(), c.dirty) << c.name;
  }
}

TEST(Incremental, RichSpansAreDirtyAtEveryMount) {
  auto rich = [] {
    V v = label("rico");
    v.text_spec()->spans = std::vector<sorvane_text::TextSpan>{};
    return node(list(std::move(v), box(3, 3)));
  };
  Frames f;
  f.frame(rich());
  for (int i = 0; i < 3; ++i) {
    f.frame(rich(), false);
    EXPECT_EQ(f.dirty(), (std::vector<bool>{true, true, false})) << i;
    ASSERT_TRUE(f.tree.compute(f.previous->root, 100, 100).ok());
  }
}

TEST(Incremental, ShapeChangesMountAfresh) {
  struct Case {
    const char* name;
    V before;
    V after;
  };
  auto memo_over = [](std::vector<V> kids) {
    V v = node(std::move(kids));
    v.rare_mut().memo = MemoNode<TestMsg>{nullptr, 5, 1};
    return v;
  };
  std::vector<Case> cases;
  cases.push_back({"a child added", node(list(box(1, 1), box(2, 2))), node(list(box(1, 1), box(2, 2), box(3, 3)))});
  cases.push_back({"a child removed", node(list(box(1, 1), box(2, 2))), node(list(box(1, 1)))});
  cases.push_back({"same count, child moved to another parent",
                   node(list(node(list(box(1, 1), box(2, 2))), node(list(box(3, 3))))),
                   node(list(node(list(box(1, 1))), node(list(box(2, 2), box(3, 3)))))});
  // Memo presence is part of the shape: gaining or losing a memo on a view
  // with children changes which nodes are mounted.
  cases.push_back({"a view with children gains a memo", node(list(node(list(box(1, 1), box(2, 2))), box(4, 4))),
                   node(list(memo_over(list(box(1, 1), box(2, 2))), box(4, 4)))});
  cases.push_back({"a view with children loses its memo", node(list(memo_over(list(box(1, 1), box(2, 2))), box(4, 4))),
                   node(list(node(list(box(1, 1), box(2, 2))), box(4, 4)))});
  for (Case& c : cases) {
    Frames f;
    f.frame(std::move(c.before));
    auto old_ids = f.ids();
    f.frame(std::move(c.after));
    EXPECT_FALSE(f.reused) << c.name;
    for (auto id : f.ids())
      for (auto old : old_ids) EXPECT_NE(id, old) << c.name;
  }
}

TEST(Incremental, MemoChildrenChangingUnderAMemoKeepTheShape) {
  auto memo_over = [](std::vector<V> kids) {
    V v = node(std::move(kids));
    v.rare_mut().memo = MemoNode<TestMsg>{nullptr, 5, 1};
    return node(list(std::move(v), box(2, 2)));
  };
  Frames f;
  f.frame(memo_over(list(box(1, 1))));
  f.frame(memo_over(list(box(1, 1), box(1, 1), box(1, 1))));
  EXPECT_TRUE(f.reused);
}

TEST(Incremental, UnchangedTreeMeasuresNothingAndOneChangedLeafOnlyItself) {
  auto row = [](std::string changing) {
    // Fixed-size siblings: nothing about them depends on the changing leaf.
    std::vector<V> kids;
    for (int i = 0; i < 5; ++i) {
      V cell = label("celda " + std::to_string(i));
      cell.style = testing::fixed(100, 20);
      kids.push_back(std::move(cell));
    }
    kids.push_back(label(std::move(changing)));  // sized by its text
    return column(std::move(kids));
  };
  Frames f;
  f.frame(row("a"));
  f.measure.calls.clear();
  f.frame(row("a"));
  EXPECT_TRUE(f.reused);
  EXPECT_EQ(f.measure.total(), 0);

  f.frame(row("b"));
  EXPECT_TRUE(f.reused);
  EXPECT_GE(f.measure.calls["b"], 1);
  for (auto& [text, n] : f.measure.calls) EXPECT_EQ(text, "b") << "re-measured " << text;
}

}  // namespace
}  // namespace sorvane_compositor
