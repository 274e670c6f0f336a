#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"
#include "sorvane_compositor/render/invariantes.hpp"
#include "sorvane_compositor/render/memo.hpp"
#include "sorvane_compositor/render/retenido.hpp"

namespace sorvane_compositor {
namespace {

using render::check_mounted;
using render::memo::MemoRegistry;
using render::memo::MemoRequest;
using render::memo::splice_memos;
using render::memo::take_memo_builders;
using sorvane_layout::AvailableSize;
using sorvane_layout::ComputedLayout;
using sorvane_layout::KnownDimensions;
using sorvane_layout::LayoutTree;
using sorvane_layout::Rect;
using sorvane_layout::Size;
using testing::box;
using testing::column;
using testing::label;
using testing::list;
using testing::node;
using testing::TestMsg;
using testing::V;

struct NoText {
  Size operator()(const TextMeasure&, KnownDimensions, AvailableSize) const { return {0, 0}; }
};

// A memo placeholder of the given size whose builder counts its calls and
// returns a column of `rows` fixed 20 × 10 boxes, the first clickable.
V memo_view(std::uint64_t key, std::uint64_t version, float w, float h, int* calls, int rows = 2) {
  V v = box(w, h);
  MemoNode<TestMsg> m;
  m.key = key;
  m.version = version;
  m.builder = [calls, rows] {
    ++*calls;
    std::vector<V> kids;
    for (int i = 0; i < rows; ++i) {
      V b = box(20, 10);
      if (i == 0) b = std::move(b).on_click(TestMsg{"fila"});
      kids.push_back(std::move(b));
    }
    return column(std::move(kids));
  };
  v.rare_mut().memo = std::move(m);
  return v;
}

// One frame of the runtime's memo path.
struct MemoFrames {
  LayoutTree tree;
  std::optional<render::retenido::RetainedLayout> retained;
  std::optional<Mounted<TestMsg>> previous;
  MemoRegistry<TestMsg> registry;
  ComputedLayout layout;
  NoText measure;

  Mounted<TestMsg>& frame(V view) {
    std::vector<MemoRequest<TestMsg>> requests;
    take_memo_builders(view, requests);
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(view), std::move(retained),
                                                            std::move(previous));
    retained = std::move(r.retained);
    previous = std::move(r.mounted);
    auto cb = render::medicion::text_measure_callback(previous->text_measures, measure);
    auto laid = tree.compute_with_measure_reciclando(previous->root, 400, 300, cb, std::move(layout));
    EXPECT_TRUE(laid.ok());
    layout = std::move(*laid);
    splice_memos(*previous, layout, std::span(requests), requests.size(), registry, measure);
    EXPECT_EQ(check_mounted(*previous, &tree), std::nullopt);
    return *previous;
  }
};

TEST(Memo, TakeBuildersLeavesTheMemoWithoutBuilder) {
  int calls = 0;
  V tree = node(list(memo_view(1, 1, 50, 50, &calls), node(list(memo_view(2, 3, 10, 10, &calls)))));
  std::vector<MemoRequest<TestMsg>> requests;
  take_memo_builders(tree, requests);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].key, 1u);
  EXPECT_EQ(requests[1].key, 2u);
  EXPECT_EQ(requests[1].version, 3u);
  EXPECT_EQ(requests[1].style, testing::fixed(10, 10));
  EXPECT_TRUE(tree.child_views[0].rare->memo.has_value());
  EXPECT_FALSE(tree.child_views[0].rare->memo->builder);
  EXPECT_EQ(calls, 0);
}

TEST(Memo, BuilderRunsOnlyWhenKeyVersionOrSizeChange) {
  struct Step {
    std::uint64_t version;
    float w;
    float h;
    int calls_after;
  };
  const Step steps[] = {
      {1, 100, 40, 1},   // new key
      {1, 100, 40, 1},   // same version and size: cached
      {2, 100, 40, 2},   // version changed
      {2, 100.5f, 40, 3},  // width changed by half a pixel
      {2, 100.5f, 41, 4},  // height changed
      {2, 100.5f, 41, 4},
  };
  MemoFrames f;
  int calls = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    f.frame(node(list(memo_view(9, s.version, s.w, s.h, &calls))));
    EXPECT_EQ(calls, s.calls_after) << "step " << i;
  }
}

TEST(Memo, SplicedNodesLandUnderThePlaceholderWithIdsCountingDown) {
  MemoFrames f;
  int calls_a = 0;
  int calls_b = 0;
  // root: [box, memo A (3 nodes), group: [memo B (2 nodes)], box]
  auto& m = f.frame(node(list(box(10, 10), memo_view(1, 1, 60, 30, &calls_a),
                              node(list(memo_view(2, 1, 20, 20, &calls_b, 1))), box(5, 5))));
  // Before splicing: 0 root, 1 box, 2 memo A, 3 group, 4 memo B, 5 box.
  // After: 0 root, 1 box, 2 A, 3-5 A's column and rows, 6 group, 7 B, 8-9 B's, 10 box.
  ASSERT_EQ(m.nodes.size(), 11u);
  std::vector<std::size_t> ends;
  for (auto& n : m.nodes) ends.push_back(n.subtree_end);
  EXPECT_EQ(ends, (std::vector<std::size_t>{11, 2, 6, 6, 5, 6, 10, 10, 10, 10, 11}));
  const std::uint64_t top = ~std::uint64_t{0};
  std::vector<std::uint64_t> spliced;
  for (std::size_t i : {3, 4, 5, 8, 9}) spliced.push_back(m.nodes[i].layout_node.bits());
  EXPECT_EQ(spliced, (std::vector<std::uint64_t>{top, top - 1, top - 2, top - 3, top - 4}));

  // Rectangles: the memo's content is placed at the placeholder's origin.
  Rect place_a = *f.layout.get(m.nodes[2].layout_node);
  Rect col_a = *f.layout.get(m.nodes[3].layout_node);
  Rect row2 = *f.layout.get(m.nodes[5].layout_node);
  EXPECT_EQ(col_a.x, place_a.x);
  EXPECT_EQ(col_a.y, place_a.y);
  EXPECT_EQ(row2.y, place_a.y + 10);
  EXPECT_EQ(row2.w, 20);

  // Messages are copies: the entry keeps its own, and the frame's is a copy
  // of it (the same token), not a message moved out of it or built anew.
  EXPECT_EQ(m.handlers[4].on_click->tag, "fila");
  EXPECT_TRUE(m.nodes[4].handlers.has(Handler::Click));
  const auto& kept = f.registry.entries.find(1)->nodes.handlers[2].on_click;
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->tag, "fila");
  ASSERT_NE(kept->token, nullptr);
  EXPECT_EQ(m.handlers[4].on_click->token, kept->token);
}

TEST(Memo, SingleViewMemoGrowsThePlaceholderByOne) {
  MemoFrames f;
  V placeholder = box(30, 30);
  MemoNode<TestMsg> memo;
  memo.key = 4;
  memo.builder = [] { return box(8, 8); };
  placeholder.rare_mut().memo = std::move(memo);
  auto& m = f.frame(node(list(std::move(placeholder))));
  ASSERT_EQ(m.nodes.size(), 3u);
  EXPECT_EQ(m.nodes[1].subtree_end, 3u);
  EXPECT_EQ(m.nodes[0].subtree_end, 3u);
}

TEST(Memo, UnrequestedKeyLosesItsEntry) {
  MemoFrames f;
  int calls = 0;
  f.frame(node(list(memo_view(3, 1, 50, 50, &calls))));
  EXPECT_TRUE(f.registry.entries.contains(3));
  f.frame(node(list(box(50, 50))));
  EXPECT_FALSE(f.registry.entries.contains(3));
  f.frame(node(list(memo_view(3, 1, 50, 50, &calls))));
  EXPECT_EQ(calls, 2);
}

TEST(Memo, PlaceholderWithoutRectangleSplicesNothingButKeepsItsEntry) {
  MemoFrames f;
  int calls = 0;
  f.frame(node(list(memo_view(3, 1, 50, 50, &calls))));
  // A request whose placeholder is not in the frame.
  std::vector<MemoRequest<TestMsg>> requests;
  requests.push_back({3, 1, nullptr, LayoutStyle{}});
  Mounted<TestMsg> empty_frame;
  LayoutTree other;
  empty_frame = render::montaje::mount(other, box(1, 1));
  ComputedLayout layout;
  splice_memos(empty_frame, layout, std::span(requests), 1, f.registry, f.measure);
  EXPECT_EQ(empty_frame.nodes.size(), 1u);
  EXPECT_TRUE(f.registry.entries.contains(3));
}

}  // namespace
}  // namespace sorvane_compositor
