#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"
#include "sorvane_compositor/layout_builder.hpp"
#include "sorvane_compositor/render/montaje.hpp"

namespace sorvane_compositor {
namespace {

using layout_builder::builder_sizes;
using layout_builder::expand_rec;
using layout_builder::has_layout_builders;
using sorvane_layout::LayoutTree;
using testing::box;
using testing::label;
using testing::list;
using testing::node;
using testing::TestMsg;
using testing::V;

using Sizes = std::vector<std::pair<float, float>>;

// A view with a builder that records the sizes it was called with and
// builds a label naming them.
V builder_view(Sizes* seen, std::vector<V> kids = {}) {
  V v = node(std::move(kids));
  v.rare_mut().layout_builder = [seen](float w, float h) {
    seen->emplace_back(w, h);
    return label(std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
  };
  return v;
}

TEST(LayoutBuilder, TreeWithoutBuildersIsUnchanged) {
  V tree = node(list(label("a"), node(list(label("b")))));
  EXPECT_FALSE(has_layout_builders(tree));
  std::size_t cursor = 0;
  V out = expand_rec(std::move(tree), Sizes{{5, 5}}, cursor);
  EXPECT_EQ(cursor, 0u);
  ASSERT_EQ(out.child_views.size(), 2u);
  EXPECT_EQ(out.child_views[1].child_views[0].text_spec()->text, "b");
}

TEST(LayoutBuilder, FirstPassSizesFeedTheBuildersInOrder) {
  Sizes seen;
  auto make = [&] {
    V first = builder_view(&seen);
    first.style = testing::fixed(120, 40);
    V second = builder_view(&seen, list(label("old"), label("children")));
    second.style = testing::fixed(30, 20);
    return node(list(std::move(first), node(list(std::move(second)))));
  };
  // The runtime's first pass: mount afresh, lay out, collect.
  LayoutTree tree;
  V pass1 = make();
  ASSERT_TRUE(has_layout_builders(pass1));
  auto mounted = render::montaje::mount(tree, std::move(pass1));
  auto laid = tree.compute(mounted.root, 400, 300);
  ASSERT_TRUE(laid.ok());
  Sizes sizes;
  builder_sizes(mounted.nodes, *laid, sizes);
  EXPECT_EQ(sizes, (Sizes{{120, 40}, {30, 20}}));

  std::size_t cursor = 0;
  V out = expand_rec(make(), sizes, cursor);
  EXPECT_EQ(cursor, 2u);
  EXPECT_EQ(seen, sizes);
  ASSERT_EQ(out.child_views[0].child_views.size(), 1u);
  EXPECT_EQ(out.child_views[0].child_views[0].text_spec()->text, "120x40");
  // The builder view's old children were replaced by the built view.
  const V& second = out.child_views[1].child_views[0];
  ASSERT_EQ(second.child_views.size(), 1u);
  EXPECT_EQ(second.child_views[0].text_spec()->text, "30x20");
  EXPECT_FALSE(second.rare->layout_builder);
}

TEST(LayoutBuilder, BuildersBeyondTheSizesGetZero) {
  Sizes seen;
  std::size_t cursor = 0;
  V out = expand_rec(node(list(builder_view(&seen), builder_view(&seen), builder_view(&seen))), Sizes{{7, 8}}, cursor);
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(seen, (Sizes{{7, 8}, {0, 0}, {0, 0}}));
}

TEST(LayoutBuilder, ABuiltViewIsNotSearchedAgain) {
  Sizes inner_seen;
  std::size_t cursor = 0;
  V outer = node({});
  outer.rare_mut().layout_builder = [&inner_seen](float, float) { return builder_view(&inner_seen); };
  V out = expand_rec(std::move(outer), Sizes{{10, 10}, {20, 20}}, cursor);
  EXPECT_EQ(cursor, 1u);
  EXPECT_TRUE(inner_seen.empty());
  ASSERT_EQ(out.child_views.size(), 1u);
  EXPECT_TRUE(out.child_views[0].rare->layout_builder);
  // Mounting keeps only the flag.
  LayoutTree tree;
  auto m = render::montaje::mount(tree, std::move(out));
  EXPECT_FALSE(m.nodes[0].has_layout_builder);
  EXPECT_TRUE(m.nodes[1].has_layout_builder);
}

}  // namespace
}  // namespace sorvane_compositor
