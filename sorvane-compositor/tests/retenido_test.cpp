/*
 * Checks that mounting a view on top of the previous frame's layout tree gives the same geometry
 * as mounting it from nothing, and redoes no more work than the change calls for. A small harness
 * carries the tree, the retained state, the last mount and the last layout from one frame to the
 * next. Some tests read what a frame left behind: node ids, dirty flags, or the texts that were
 * measured. Others compare rectangles, as raw bits, with a mount on a separate tree. Dirty flags
 * have to be read between mount and layout, so those tests skip the layout step.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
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
using sorvane_layout::AvailableSpace;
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
  // Both size constraints are ignored, so a text measures the same however it is asked: "dos" is 3
  // bytes, hence 21 by 10.
  Size operator()(const TextMeasure& m, KnownDimensions, AvailableSize) {
    ++calls[m.text];
    return Size{7.0f * static_cast<float>(m.text.size()), 10};
  }
  // Counts add up over frames until a test clears `calls`, which it does after the frame that sets
  // the scene.
  int total() const {
    int n = 0;
    for (auto& [k, v] : calls) n += v;
    return n;
  }
};

// One frame of the runtime: incremental mount, then layout.
struct Frames {
  LayoutTree tree;
  // These three are empty until the first frame. Each later frame moves them into the engine and
  // stores what comes back, so they describe the latest frame that filled them.
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<TestMsg>> previous;
  std::optional<ComputedLayout> layout;
  CountingMeasure measure;
  bool reused = false;

  // With `compute` false the frame stops after the mount, leaving the dirty flags as the mount set
  // them and `layout` as it was. The returned reference is to `previous`, whose contents the next
  // call replaces.
  const Mounted<TestMsg>& frame(V view, bool compute = true) {
    // `retained` and `previous` still hold moved-from values after this call; the two assignments
    // below must run before either is read.
    auto r = mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(previous));
    retained = std::move(r.retained);
    previous = std::move(r.mounted);
    reused = r.reused;
    EXPECT_EQ(check_mounted(*previous, &tree), std::nullopt);
    if (compute) {
      auto cb = render::medicion::text_measure_callback(previous->text_measures, measure);
      // 800 by 600 has to match the default size in `fresh_rects`, or the comparisons between the
      // two would differ for reasons unrelated to mounting.
      auto laid = tree.compute_with_measure_reciclando(previous->root, 800, 600, cb, std::move(layout));
      EXPECT_TRUE(laid.ok());
      layout = std::move(*laid);
    }
    return *previous;
  }
  // Ids come in mounted node order, so equal vectors from two frames mean that every position kept
  // its layout node.
  std::vector<LayoutNodeId> ids() const {
    std::vector<LayoutNodeId> out;
    for (auto& n : previous->nodes) out.push_back(n.layout_node);
    return out;
  }
  // Uses the same node order as `ids`, so a flag's index tells which view it belongs to.
  std::vector<bool> dirty() const {
    std::vector<bool> out;
    for (auto& n : previous->nodes) out.push_back(tree.dirty(n.layout_node));
    return out;
  }
};

// Integers rather than floats are compared: a NaN coordinate then equals an identical NaN, and 0
// differs from -0.
std::vector<std::array<std::uint32_t, 4>> rects(const Mounted<TestMsg>& m, const ComputedLayout& layout) {
  return render::rect_bits(m.view(), layout);
}

// The same view mounted on a tree of its own and laid out from scratch.
template <class Measure>
std::vector<std::array<std::uint32_t, 4>> fresh_rects(V view, Measure& measure, float w = 800, float h = 600) {
  LayoutTree tree;
  auto m = render::montaje::mount(tree, std::move(view));
  auto cb = render::medicion::text_measure_callback(m.text_measures, measure);
  // Passing no earlier layout keeps this result independent of anything the incremental run
  // stored.
  auto laid = tree.compute_with_measure_reciclando(m.root, w, h, cb, std::nullopt);
  EXPECT_TRUE(laid.ok());
  return rects(m, *laid);
}

// A copy of a tree of styles and memos only (views are move-only).
V clone_boxes(const V& v) {
  // Text and clip are not carried over, so a view that has them would come out without them. The
  // memo keeps its key and version but gets a null first member, as the memos built in these tests
  // have.
  V out;
  out.style = v.style;
  if (v.rare && v.rare->memo) out.rare_mut().memo = MemoNode<TestMsg>{nullptr, v.rare->memo->key, v.rare->memo->version};
  for (const V& c : v.child_views) out.child_views.push_back(clone_boxes(c));
  return out;
}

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
  // No layout here: the flags read below must be the ones this second mount left, after the first
  // frame's layout.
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
  // Views are move-only, so the cases are pushed one at a time; a braced initializer for the
  // vector would need to copy them.
  cases.push_back({"changed text dirties it and its ancestors", tree_with("DOS!"),
                   {true, true, false, true, false}});
  // A colour changes how the text is painted and not the space it takes, so no node needs a new
  // layout.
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
    // The list holds no spans, yet the label and its parent are expected dirty after each mount,
    // while the sibling box stays clean.
    v.text_spec()->spans = std::vector<sorvane_text::TextSpan>{};
    return node(list(std::move(v), box(3, 3)));
  };
  Frames f;
  f.frame(rich());
  for (int i = 0; i < 3; ++i) {
    f.frame(rich(), false);
    EXPECT_EQ(f.dirty(), (std::vector<bool>{true, true, false})) << i;
    // Laying out between mounts clears the flags, so the next iteration sees flags set by its own
    // mount and not ones left from the last.
    ASSERT_TRUE(f.tree.compute(f.previous->root, 100, 100).ok());
  }
}

TEST(Incremental, ShapeChangesLayOutAsAFreshMount) {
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
  // Both sides have six nodes: a root, two parents and three boxes, split 2 and 1 before, 1 and 2
  // after. A comparison of node counts alone would miss the move.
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
    // The copy must be taken before the next line moves `c.after` away, because the fresh mount
    // needs a view of its own.
    V again = clone_boxes(c.after);
    f.frame(std::move(c.after));
    // The kept nodes no view took are gone, and what was kept lays out as
    // a new tree would.
    EXPECT_EQ(f.tree.size(), f.previous->nodes.size()) << c.name;
    EXPECT_EQ(rects(*f.previous, *f.layout), fresh_rects(std::move(again), f.measure)) << c.name;
  }
}

// The memo keeps key 5 and version 1 while its children go from one to three. The frame must still
// count as reused: having a memo is part of the shape, the children beneath it are not.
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
  // The first frame measures texts to set up the tree; clearing the counts leaves just what the
  // second frame asks for.
  f.measure.calls.clear();
  f.frame(row("a"));
  EXPECT_TRUE(f.reused);
  EXPECT_EQ(f.measure.total(), 0);

  f.frame(row("b"));
  EXPECT_TRUE(f.reused);
  // At least one call, not exactly one, since the engine may measure a text under several
  // constraints. The counts were zero after the previous frame, so no clearing is needed before
  // this one.
  EXPECT_GE(f.measure.calls["b"], 1);
  for (auto& [text, n] : f.measure.calls) EXPECT_EQ(text, "b") << "re-measured " << text;
}

// A list as a scrolled window shows it: rows `first` .. `first + count` of
// a column placed at `top` inside a clipping viewport, each row a fixed
// height holding a title and a detail.
struct ListShape {
  std::vector<std::pair<std::string, std::string>> rows;
  // `first` and `count` may reach past the end of `rows`; `list_view` shows only the rows that
  // exist, and none when `first` is beyond the last.
  std::size_t first = 0;
  std::size_t count = 0;
  float top = 0;
  float row_height = 30;
  std::string header = "cabecera";
};

V list_view(const ListShape& l) {
  std::vector<V> rows;
  for (std::size_t i = l.first; i < l.first + l.count && i < l.rows.size(); ++i) {
    V row = node(list(label(l.rows[i].first), label(l.rows[i].second, 11)));
    row.style.size = {boxlayout::Dimension::percent(100), boxlayout::Dimension::length(l.row_height)};
    // Without shrinking, ten rows of 30 keep their full 300 even though the viewport is 200 high.
    row.style.flex_shrink = 0;
    rows.push_back(std::move(row));
  }
  V content = column(std::move(rows));
  // Taken out of the flow, the column is held to the viewport's width by left and right, and
  // scrolls by changing `top` alone.
  content.style.position = boxlayout::Position::Absolute;
  content.style.inset.left = boxlayout::Dimension::zero();
  content.style.inset.right = boxlayout::Dimension::zero();
  content.style.inset.top = boxlayout::Dimension::length(l.top);
  V viewport = node(list(std::move(content)));
  viewport.style.size = {boxlayout::Dimension::percent(100), boxlayout::Dimension::length(200)};
  viewport.clip = true;
  return column(list(label(l.header), std::move(viewport)));
}

TEST(Incremental, AScrolledListMeasuresOnlyTheRowsThatCameIntoView) {
  // Ten rows shown of forty; each step moves the window and the column's
  // top, as a wheel step does. The texts measured are exactly those of the
  // rows that were not shown before.
  struct Case {
    // For "down three" the window goes from rows 5..14 to 8..17, so rows 15, 16 and 17 are new and
    // six texts are expected. "up one, one row fewer" shows 4..12, where only row 4 is new.
    const char* name;
    std::size_t from, to, count_after;
  };
  const Case cases[] = {
      {"down three", 5, 8, 10},
      {"up two", 5, 3, 10},
      {"no move", 5, 5, 10},
      {"a whole window down", 5, 15, 10},
      {"down one, one row more", 5, 6, 11},
      {"up one, one row fewer", 5, 4, 9},
  };
  ListShape l;
  for (int i = 0; i < 40; ++i) l.rows.emplace_back("objeto " + std::to_string(i), "detalle " + std::to_string(i));
  for (const Case& c : cases) {
    Frames f;
    l.first = c.from;
    l.count = 10;
    // The top moves with the window, here from -20 to -32 for "down three", so rows that stay must
    // escape measuring even though their column has shifted.
    l.top = -static_cast<float>(c.from) * 4;
    f.frame(list_view(l));
    f.measure.calls.clear();
    l.first = c.to;
    l.count = c.count_after;
    l.top = -static_cast<float>(c.to) * 4;
    f.frame(list_view(l));
    std::set<std::string> expected;
    for (std::size_t i = c.to; i < c.to + c.count_after; ++i)
      if (i < c.from || i >= c.from + 10) expected.insert({l.rows[i].first, l.rows[i].second});
    // Sets drop the call counts: which texts were measured matters, not how often. The header is
    // in no expected set, so measuring it again fails the case.
    std::set<std::string> measured;
    for (const auto& [text, n] : f.measure.calls) measured.insert(text);
    EXPECT_EQ(measured, expected) << c.name;
    EXPECT_EQ(f.tree.size(), f.previous->nodes.size()) << c.name;
  }
}

// A text measure that wraps: 7 px per byte on lines of the available width.
struct WrappingMeasure {
  static constexpr bool kByMaxWidth = false;
  Size operator()(const TextMeasure& m, KnownDimensions known, AvailableSize available) const {
    // Adding `m.size` makes the result depend on the font size too. Two bytes at size 11 give 25;
    // in a room of 10 that is ceil(2.5) = 3 lines, so 10 by 30.
    const float len = 7.0f * static_cast<float>(m.text.size()) + m.size;
    float room = len;
    // A known width wins over the available one. Min-content allows one byte per line, and with no
    // limit the room stays `len`, giving a single line.
    if (known.width) room = *known.width;
    else if (available.width.is_definite()) room = available.width.value;
    else if (available.width.kind == AvailableSpace::Kind::MinContent) room = 7.0f;
    // Written as a negation so that NaN, which fails every comparison, also becomes 1 along with
    // zero and negative widths.
    if (!(room > 1.0f)) room = 1.0f;
    const float lines = std::ceil(len / room);
    return Size{std::min(len, room), 10.0f * (std::isfinite(lines) ? lines : 1.0f)};
  }
};

// Seeded frames of a scrolled list whose rows, texts, heights, window and
// offset change at random: every frame's incremental layout is, bit for
// bit, the layout of the same view mounted afresh, and the tree holds
// exactly the mounted nodes. ORMEL_RETAINED_SEQUENCES scales the run.
TEST(Incremental, SeededListFramesLayOutAsFreshMounts) {
  const char* env = std::getenv("ORMEL_RETAINED_SEQUENCES");
  // Runs 30 sequences when the variable is unset; a value of zero or less runs none.
  const int sequences = env != nullptr ? std::atoi(env) : 30;
  // Explicit lengths keep the bytes after an embedded NUL, which a plain literal would cut off.
  // "misma" appears twice, so different rows are more likely to share one text.
  const std::string hostile[] = {"",
                                 std::string("nul\0dentro", 11),
                                 "\xe2\x80\x8b\xe2\x80\x8b\xe2\x80\x8b",
                                 "\x01\x02\x1b[0m\x7f",
                                 "\xff\xfe\xc3",
                                 "\xcc\x81\xcc\x81 marca",
                                 std::string(3000, 'w'),
                                 "misma",
                                 "misma",
                                 ".ormel-tmp-0001",
                                 "palabras que se parten en varias lineas"};
  const float heights[] = {30, 0, 12.5f, 1e9f, NAN, INFINITY, -5, 74};
  const float tops[] = {0, -3, -222, 0.5f, NAN, -INFINITY, 1e30f, -1e30f};
  const float windows[] = {800, 300, 0, 1e7f};
  for (int seq = 0; seq < sequences; ++seq) {
    // Each sequence has its own seed, so a failure can be replayed from the number in its message.
    // Taking the remainder of raw `mt19937` output avoids the library distributions, whose results
    // vary between implementations.
    std::mt19937 rng(91'000 + static_cast<std::uint32_t>(seq));
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    ListShape l;
    // Between 1 and 60 rows; never zero, because `pick(n)` divides by it.
    const std::size_t n = 1 + pick(60);
    for (std::size_t i = 0; i < n; ++i) {
      std::string a = pick(3) == 0 ? hostile[pick(std::size(hostile))] : "fila " + std::to_string(i);
      // Only five ordinary details, "d0" to "d4", so rows often repeat a text and it cannot serve
      // to identify a row.
      std::string b = pick(4) == 0 ? hostile[pick(std::size(hostile))] : "d" + std::to_string(pick(5));
      l.rows.emplace_back(std::move(a), std::move(b));
    }
    const float width = windows[pick(std::size(windows))];
    Frames f;
    WrappingMeasure measure;
    for (int frame = 0; frame < 12; ++frame) {
      switch (pick(6)) {
        case 0: l.first = pick(n); break;
        case 1: l.first = l.first + pick(4) < n ? l.first + pick(4) : l.first; break;
        // `first` is unsigned: taking away at most 3 is done only from 3 upwards, and smaller
        // values go straight to 0.
        case 2: l.first = l.first >= 3 ? l.first - pick(4) : 0; break;
        case 3: l.rows[pick(n)].first = hostile[pick(std::size(hostile))]; break;
        case 4: l.row_height = heights[pick(std::size(heights))]; break;
        default: l.header = hostile[pick(std::size(hostile))]; break;
      }
      // From 0 to 12 rows, so an empty column between two filled ones also occurs.
      l.count = pick(13);
      l.top = pick(2) == 0 ? tops[pick(std::size(tops))] : -static_cast<float>(l.first) * 3.25f;
      // The steps of `Frames::frame` are spelled out here because this test needs its own width
      // and the wrapping measure. Assertions stop the run at the first mismatch, as later frames
      // build on the retained state.
      auto r = mount_incremental_reciclando(f.tree, list_view(l), std::move(f.retained), std::move(f.previous));
      f.retained = std::move(r.retained);
      f.previous = std::move(r.mounted);
      ASSERT_EQ(check_mounted(*f.previous, &f.tree), std::nullopt) << seq << " " << frame;
      ASSERT_EQ(f.tree.size(), f.previous->nodes.size()) << seq << " " << frame;
      auto cb = render::medicion::text_measure_callback(f.previous->text_measures, measure);
      auto laid = f.tree.compute_with_measure_reciclando(f.previous->root, width, 600, cb, std::move(f.layout));
      ASSERT_TRUE(laid.ok());
      f.layout = std::move(*laid);
      // The view is built again from the same `l`, and width, height and measure match the
      // incremental run, so only the way of mounting differs.
      ASSERT_EQ(rects(*f.previous, *f.layout), fresh_rects(list_view(l), measure, width, 600))
          << "seed " << 91'000 + seq << " frame " << frame;
    }
  }
}

}  // namespace
}  // namespace sorvane_compositor
