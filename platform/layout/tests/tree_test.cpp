#include <gtest/gtest.h>

#include "boxlayout/layout_tree.hpp"

namespace {

using boxlayout::ErrorKind;
using boxlayout::LayoutTree;
using boxlayout::NodeId;
using boxlayout::Style;

TEST(NodeStore, StaleIdIsRefusedNeverResolvedToANewNode) {
  LayoutTree tree;
  const NodeId a = *tree.new_leaf(Style{});
  ASSERT_TRUE(tree.remove(a));
  const NodeId b = *tree.new_leaf(Style{});
  EXPECT_EQ(a.slot(), b.slot());
  EXPECT_NE(a, b);
  EXPECT_FALSE(tree.contains(a));
  const auto l = tree.layout(a);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().kind, ErrorKind::UnknownNode);

  tree.clear();
  EXPECT_FALSE(tree.contains(b));
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_LT(tree.new_leaf(Style{})->bits(), boxlayout::kFirstForeignId);
}

}  // namespace
