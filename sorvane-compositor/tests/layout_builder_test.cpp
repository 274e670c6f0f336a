/*
 * Checks how views that build their content from their own size are expanded. A first pass mounts
 * and lays out the tree and collects one size for each builder; a second takes a fresh copy of the
 * tree and hands those sizes to the builders through a cursor shared by the whole recursion. Both
 * passes must meet the builders in the same order, or sizes would reach the wrong ones. Views are
 * move-only and used up by each pass, so the tests make the same tree again for the second. The
 * last test compares the collected sizes with those found without mounting.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "sorvane_compositor/layout_builder.hpp"
#include "sorvane_compositor/render/medicion.hpp"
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
  // The builder keeps the pointer it is given, so the list must outlive the view. Any kids passed
  // in are the old children that expansion should replace.
  V v = node(std::move(kids));
  v.rare_mut().layout_builder = [seen](float w, float h) {
    seen->emplace_back(w, h);
    return label(std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
  };
  return v;
}

// A size is on offer but no builder takes it, so the cursor must stay at 0.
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
    // Fixed sizes that fit in the 400 × 300 room make the first pass predictable: 120 × 40 and 30
    // × 20.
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
  // The log was shared with the first pass, so equality also shows that mounting and layout ran no
  // builder: each ran once, during expansion.
  EXPECT_EQ(seen, sizes);
  ASSERT_EQ(out.child_views[0].child_views.size(), 1u);
  EXPECT_EQ(out.child_views[0].child_views[0].text_spec()->text, "120x40");
  // The builder view's old children were replaced by the built view.
  const V& second = out.child_views[1].child_views[0];
  ASSERT_EQ(second.child_views.size(), 1u);
  EXPECT_EQ(second.child_views[0].text_spec()->text, "30x20");
  // The builder is removed once used, so expanding the result again would not run it a second
  // time.
  EXPECT_FALSE(second.rare->layout_builder);
}

// The cursor counts builders rather than sizes used: it ends at 3 although one size was given, and
// the two builders past the end receive 0 × 0.
TEST(LayoutBuilder, BuildersBeyondTheSizesGetZero) {
  Sizes seen;
  std::size_t cursor = 0;
  V out = expand_rec(node(list(builder_view(&seen), builder_view(&seen), builder_view(&seen))), Sizes{{7, 8}}, cursor);
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(seen, (Sizes{{7, 8}, {0, 0}, {0, 0}}));
}

// The outer builder returns a view with a builder of its own. That one must stay in place without
// running, even though a second size is waiting, so the cursor stops at 1. After mounting, node 0
// has lost its builder and node 1 still has one.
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

// A measure from the text alone: 6 px a byte, wrapped to the room.
struct BytesMeasure {
  // A known width comes first, then a definite available width, then the text's own length. For
  // "uno" with m.size 14 the length is 6 × 3 + 14 = 32; in a room of 12 that makes ceil(32 / 12) =
  // 3 lines, so the result is 12 × 27.
  sorvane_layout::Size operator()(const TextMeasure& m, sorvane_layout::KnownDimensions known,
                                  sorvane_layout::AvailableSize available) const {
    const float len = 6.0f * static_cast<float>(m.text.size()) + m.size;
    float room = known.width ? *known.width : available.width.is_definite() ? available.width.value : len;
    // Written as a negated comparison so that NaN is caught as well as zero and negative widths;
    // the division below then has a divisor of at least 1.
    if (!(room > 1.0f)) room = 1.0f;
    const float lines = std::ceil(len / room);
    return {std::min(len, room), 9.0f * (std::isfinite(lines) ? lines : 1.0f)};
  }
};

// Seeded trees of builders (nested in builders' children too), memos,
// texts and hostile sizes: the sizes found without mounting are, bit for
// bit, those the mounted and laid out view gives. ORMEL_BUILDER_TREES
// scales the run.
TEST(LayoutBuilder, SizesFoundWithoutMountingAreTheMountedOnes) {
  const char* env = std::getenv("ORMEL_BUILDER_TREES");
  const int trees = env != nullptr ? std::atoi(env) : 200;
  const float lengths[] = {0, 12, 57.5f, 400, 1e9f, NAN, INFINITY, -3};
  // The text with a zero byte needs its explicit length of 3, as the constructor from a plain C
  // string would stop after the "a".
  const std::string texts[] = {"", "uno", std::string("a\0b", 3), "\xff\xfe", "\xe2\x80\x8b", std::string(500, 'x')};
  Sizes seen;
  for (int t = 0; t < trees; ++t) {
    std::mt19937 rng(7'300 + static_cast<std::uint32_t>(t));
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // The same tree twice from one seed: views are move-only.
    auto make = [&](std::uint32_t seed) {
      // Seeding again here makes both calls draw the same numbers and so build the same tree,
      // however many draws came before. The tree depends on the order of the picks below.
      rng.seed(seed);
      auto rec = [&](auto& self, int depth) -> V {
        std::vector<V> kids;
        // Nodes deeper than level 3 get no children, so the recursion ends: at most 1 + 3 + 9 + 27
        // + 81 = 121 nodes.
        const std::size_t n = depth > 3 ? 0 : pick(4);
        for (std::size_t i = 0; i < n; ++i) kids.push_back(self(self, depth + 1));
        V v = node(std::move(kids));
        if (pick(3) == 0) v.style.size.width = boxlayout::Dimension::length(lengths[pick(std::size(lengths))]);
        if (pick(3) == 0) v.style.size.height = boxlayout::Dimension::percent(lengths[pick(std::size(lengths))] / 100);
        if (pick(2) == 0) v.style.flex_direction = boxlayout::FlexDirection::Column;
        if (pick(4) == 0) v.style.flex_grow = 1;
        if (pick(3) == 0) v.text_spec() = TextSpec::plain(texts[pick(std::size(texts))], 14, {1, 1, 1, 1}, kAlignCenter);
        if (pick(4) == 0) v.rare_mut().layout_builder = [&seen](float w, float h) {
          seen.emplace_back(w, h);
          return label("hecho");
        };
        if (pick(7) == 0) v.rare_mut().memo = MemoNode<TestMsg>{nullptr, pick(3), 1};
        return v;
      };
      return rec(rec, 0);
    };
    const std::uint32_t seed = 7'300 + static_cast<std::uint32_t>(t);
    const float w = lengths[pick(std::size(lengths))], h = lengths[pick(std::size(lengths))];
    // The same measure serves both routes, so a difference in the sizes cannot come from measuring
    // text by another rule.
    BytesMeasure measure;

    LayoutTree tree;
    auto mounted = render::montaje::mount(tree, make(seed));
    auto cb = render::medicion::text_measure_callback(mounted.text_measures, measure);
    auto laid = tree.compute_with_measure_reciclando(mounted.root, w, h, cb, std::nullopt);
    ASSERT_TRUE(laid);
    Sizes want;
    builder_sizes(mounted.view(), *laid, want);

    Sizes got;
    layout_builder::measured_builder_sizes(make(seed), w, h, measure, got);
    // This has to stop the test on a mismatch, because the loop below indexes want by the length
    // of got.
    ASSERT_EQ(got.size(), want.size()) << "tree " << seed;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Comparing bits is stricter than comparing floats: equal NaN results pass, which == would
      // reject, and 0 is told apart from -0, which == would not do.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i].first), std::bit_cast<std::uint32_t>(want[i].first)) << seed << " " << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i].second), std::bit_cast<std::uint32_t>(want[i].second)) << seed << " " << i;
    }
  }
}

}  // namespace
}  // namespace sorvane_compositor
