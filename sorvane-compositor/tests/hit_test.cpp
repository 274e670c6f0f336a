// Hit testing, cursor, focus order and the scroll chain as tables over
// small hand-built frames.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures.hpp"
#include "paint_fixtures.hpp"
#include "sorvane_compositor/render/hit.hpp"

namespace sorvane_compositor::testing {
namespace {

using namespace render::hit;

// Sets only the flag on the node and installs no callback, because the hit tests are given nodes
// and layout and decide from those.
void clickable(MountedNode& n) { n.handlers.set(Handler::Click); }

// A point and the index of the node that a click there should find; nullopt means that nothing is
// hit.
struct Probe {
  const char* name;
  float x, y;
  std::optional<std::size_t> expected;
};

void check(const Frame& f, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes)
    EXPECT_EQ(hit_test_click(f.view(), f.layout, p.x, p.y), p.expected) << p.name;
}

// Rectangles are half open: a spans 10 up to but not including 60, so 10 hits and 60 misses. By
// the same rule the flat node, from 150 to 150, contains no point. The root has no click handler,
// so a miss on the leaves gives nullopt rather than the root.
TEST(HitTest, EdgesSizesAndOverlaps) {
  Frame f;
  f.open(Rect{0, 0, 200, 200});
  const std::size_t a = f.leaf(Rect{10, 10, 50, 50});
  const std::size_t b = f.leaf(Rect{40, 40, 50, 50});
  const std::size_t flat = f.leaf(Rect{150, 150, 0, 20});
  f.close();
  for (std::size_t i : {a, b, flat}) clickable(f[i]);
  check(f, {{"left and top edges hit", 10, 10, a},
            {"right edge misses", 60, 20, std::nullopt},
            {"bottom edge misses", 20, 60, std::nullopt},
            {"the later of two overlapping siblings wins", 45, 45, b},
            {"zero width is never hit", 150, 155, std::nullopt}});
}

// The child spans 40 to 70 and its parent ends at 50, so (60, 60) reaches the child only while the
// parent does not clip. At (45, 45) the clip makes no difference.
TEST(HitTest, ClipsRectanglesAndOverflow) {
  for (bool clip : {false, true}) {
    Frame f;
    f.open(Rect{0, 0, 50, 50});
    f[0].clip = clip;
    const std::size_t child = f.leaf(Rect{40, 40, 30, 30});
    clickable(f[child]);
    f.close();
    // This opens a second root. It is clickable but has no rectangle, so it cannot be hit itself,
    // yet the search must still go down to its child.
    const std::size_t orphan_parent = f.open(std::nullopt);
    clickable(f[orphan_parent]);
    const std::size_t orphan = f.leaf(Rect{100, 0, 10, 10});
    clickable(f[orphan]);
    f.close();
    check(f, {{"overflowing child", 60, 60, clip ? std::nullopt : std::optional<std::size_t>(child)},
              {"inside both", 45, 45, child},
              {"a node without a rectangle is never hit, its child is", 105, 5, orphan}});
  }
}

// Points are tested against the transformed outlines. The turned bar covers x 40 to 60 and y 0 to
// 100, so (50, 5) hits and (5, 50), which lies in the untransformed bar, misses. The nested child
// covers x 200 to 220 and y 300 to 320, so (215, 315) hits only if both the parent's move and the
// child's scale are applied.
TEST(HitTest, TransformsAreHonoured) {
  Frame f;
  f.open(Rect{0, 0, 400, 400});
  // Rotated a quarter turn about its centre (50, 50): a 100 × 20 bar becomes 20 × 100.
  const std::size_t bar = f.leaf(Rect{0, 40, 100, 20});
  f[bar].transform = scene::Affine::rotate(M_PI / 2);
  clickable(f[bar]);
  // Nested: a parent moved by 200 and a child scaled 2 about its corner.
  const std::size_t parent = f.open(Rect{0, 300, 20, 20});
  f[parent].transform = scene::Affine::translate(200, 0);
  const std::size_t child = f.leaf(Rect{0, 300, 10, 10});
  f[child].transform = scene::Affine::scale(2);
  // The origin must be the corner for this probe: scaling about the centre would make the child
  // span 195 to 215 across, and x = 215 would fall on the excluded right edge.
  f[child].transform_origin = TransformOrigin{0, 0, 0, 0};
  clickable(f[child]);
  f.close();
  // Scaled to nothing: hidden with its subtree.
  const std::size_t gone = f.open(Rect{300, 0, 50, 50});
  // A zero scale has no inverse, so no point can be mapped back into this subtree. The child
  // carries no transform of its own and must still be missed.
  f[gone].transform = scene::Affine::scale(0);
  const std::size_t under = f.leaf(Rect{300, 0, 50, 50});
  clickable(f[under]);
  f.close();
  f.close();
  check(f, {{"rotated outline hit", 50, 5, bar},
            {"outside the rotated outline", 5, 50, std::nullopt},
            {"nested translation and scale", 215, 315, child},
            {"untransformed place misses", 5, 305, std::nullopt},
            {"collapsed transform hides its subtree", 310, 10, std::nullopt}});
}

// At (5, 5) both leaves match and tree order alone would pick the later one, but the over layer
// takes precedence. At (30, 30) the point is inside the over layer's rectangle while nothing in it
// is clickable there, so the layer does not block the node behind it.
TEST(HitTest, OverLayersWinOverLaterNodes) {
  Frame f;
  f.open(Rect{0, 0, 100, 100});
  const std::size_t over = f.open(Rect{0, 0, 50, 50});
  f[over].over_layer = true;
  const std::size_t in_over = f.leaf(Rect{0, 0, 20, 20});
  clickable(f[in_over]);
  f.close();
  const std::size_t later = f.leaf(Rect{0, 0, 100, 100});
  clickable(f[later]);
  f.close();
  check(f, {{"match inside an over layer wins", 5, 5, in_over}, {"elsewhere the later node", 30, 30, later}});
}

// Each case gives one property to the target, then lays a clickable, focusable sibling over the
// same rectangle. A predicate must look past that later sibling unless it accepts clicks. The
// point (70, 70) lies in the bare root alone and must find nothing.
TEST(HitTest, EveryPredicateFindsItsNode) {
  struct Case {
    const char* name;
    void (*set)(MountedNode&);
    NodeIndex (*hit)(Nodes, const ComputedLayout&, float, float);
  };
  const Case cases[] = {
      {"click at", [](MountedNode& n) { n.handlers.set(Handler::ClickAt); }, hit_test_click},
      {"drag", [](MountedNode& n) { n.handlers.set(Handler::DragWithVelocity); }, hit_test_click},
      {"selectable", [](MountedNode& n) { n.selectable = 3; }, hit_test_selectable},
      {"hover", [](MountedNode& n) { n.hover_background = scene::Color{}; }, hit_test_hover},
      {"pointer move", [](MountedNode& n) { n.handlers.set(Handler::PointerMove); }, hit_test_pointer_move},
      {"double click", [](MountedNode& n) { n.handlers.set(Handler::DoubleClickAt); }, hit_test_double_click},
      {"long press", [](MountedNode& n) { n.handlers.set(Handler::LongPress); }, hit_test_long_press},
      {"ripple", [](MountedNode& n) { n.ripple = RippleSpec{}; }, hit_test_ripple},
      {"drop", [](MountedNode& n) { n.handlers.set(Handler::Drop); }, hit_test_drop},
      {"right click", [](MountedNode& n) { n.handlers.set(Handler::RightClickScreen); }, hit_test_right_click},
      {"middle click", [](MountedNode& n) { n.handlers.set(Handler::MiddleClick); }, hit_test_middle_click},
      {"pinch", [](MountedNode& n) { n.handlers.set(Handler::Pinch); }, hit_test_pinch},
      {"rotate", [](MountedNode& n) { n.handlers.set(Handler::Rotate); }, hit_test_rotate},
  };
  for (const Case& c : cases) {
    Frame f;
    f.open(Rect{0, 0, 100, 100});
    const std::size_t target = f.leaf(Rect{0, 0, 50, 50});
    c.set(f[target]);
    const std::size_t other = f.leaf(Rect{0, 0, 50, 50});
    clickable(f[other]);
    f[other].focusable = 9;
    f.close();
    // These two cases are picked out by their names, so renaming one in the table sends it to the
    // wrong branch. A plain click, a positioned click and a drag all satisfy hit_test_click, which
    // is why the sibling wins here.
    if (std::string(c.name) == "click at" || std::string(c.name) == "drag") {
      EXPECT_EQ(c.hit(f.view(), f.layout, 5, 5), other) << c.name;  // both match; the later wins
    } else {
      EXPECT_EQ(c.hit(f.view(), f.layout, 5, 5), target) << c.name;
    }
    EXPECT_EQ(c.hit(f.view(), f.layout, 70, 70), std::nullopt) << c.name;
  }
}

// Cursor and focus lookups fall back to an ancestor when the node under the point declares
// nothing. They return the declared value, not a node index: the root is node 0, yet the focus
// lookup at (5, 5) gives its key, 1.
TEST(HitTest, CursorAndFocusable) {
  Frame f;
  f.open(Rect{0, 0, 100, 100});
  f[0].cursor = 2;
  f[0].focusable = 1;
  const std::size_t c = f.leaf(Rect{0, 0, 50, 50});
  f[c].cursor = 7;
  const std::size_t d = f.leaf(Rect{60, 60, 10, 10});
  f[d].cursor = kCursorNone;
  f.close();
  EXPECT_EQ(hit_test_cursor(f.view(), f.layout, 5, 5), 7);
  EXPECT_EQ(hit_test_cursor(f.view(), f.layout, 80, 80), 2);
  EXPECT_EQ(hit_test_cursor(f.view(), f.layout, 65, 65), 2);  // "none" declares nothing
  EXPECT_EQ(hit_test_focusable(f.view(), f.layout, 5, 5), 1u);
  EXPECT_EQ(hit_test_cursor(f.view(), f.layout, 500, 5), std::nullopt);
  Frame bare;
  bare.leaf(Rect{0, 0, 10, 10});
  EXPECT_EQ(hit_test_cursor(bare.view(), bare.layout, 5, 5), std::nullopt);
}

TEST(Focus, OrderAndNext) {
  Frame f;
  f.open(Rect{0, 0, 100, 100});
  f[0].focusable = 10;
  // A node without a rectangle is left out of the focus order, so key 99 must not appear although
  // it comes before 20 and 30 in the tree.
  const std::size_t hidden = f.leaf(std::nullopt);
  f[hidden].focusable = 99;
  f.leaf(Rect{0, 0, 1, 1});
  f.nodes.back().focusable = 20;
  f.leaf(Rect{0, 0, 1, 1});
  f.nodes.back().focusable = 30;
  f.close();
  const std::vector<std::uint64_t> order = focus_order(f.view(), f.layout);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{10, 20, 30}));
  // With the order 10, 20, 30, a missing or unknown current key starts from an end: the first key
  // going forwards, the last going backwards.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> current;
    bool backwards;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {{"forwards wraps", 30, false, 10},       {"backwards wraps", 10, true, 30},
                        {"forwards", 10, false, 20},             {"unknown key forwards", 77, false, 10},
                        {"no key backwards", std::nullopt, true, 30}, {"unknown key backwards", 77, true, 30}};
  for (const Case& c : cases) EXPECT_EQ(next_focus(order, c.current, c.backwards), c.expected) << c.name;
  EXPECT_EQ(next_focus({}, 10, false), std::nullopt);
  // Stepping back from the first 5 wraps to the last entry, again 5; starting from the second 5
  // would give 6.
  const std::vector<std::uint64_t> repeated{5, 6, 5};
  EXPECT_EQ(next_focus(repeated, 5, true), 5u);  // from the first occurrence
}

// ---- the scroll chain ----

using Take = ScrollTake<TestMsg>;

// Builds a tree in f, mounts it by hand into m and logs handler calls. Finish the tree first, then
// call finish(), and only then take() or scroll(), since those index m. The installed handlers
// keep a pointer to this object, so it must not be copied or moved once they are set.
struct ScrollFrame {
  Frame f;
  Mounted<TestMsg> m;
  std::vector<std::string> calls;

  // The nodes are copied, so later changes to f's nodes do not reach m, while the layout is still
  // read from f. The handler table is sized to match because take() and scroll() write into it by
  // index.
  void finish() {
    m.nodes = f.nodes;
    m.handlers.resize(m.nodes.size());
  }
  // The handler returns the same fixed rest whatever it is offered, which lets a test return
  // impossible values and see how the chain corrects them. Both the callback and the node's flag
  // are set.
  void take(std::size_t i, std::string tag, float rest_x, float rest_y, bool message = true) {
    m.handlers[i].on_scroll_take = [this, tag, rest_x, rest_y, message](float dx, float dy) {
      calls.push_back(tag + ":" + std::to_string(int(dx)) + "," + std::to_string(int(dy)));
      Take t;
      if (message) t.message = TestMsg{tag};
      t.rest_x = rest_x;
      t.rest_y = rest_y;
      return t;
    };
    m.nodes[i].handlers.set(Handler::ScrollTake);
  }
  // Returning nullopt means that the handler did not answer, and the scroll then goes on to the
  // next node outwards.
  void scroll(std::size_t i, std::string tag, bool answers) {
    m.handlers[i].on_scroll = [this, tag, answers](float dx, float dy) -> std::optional<TestMsg> {
      calls.push_back(tag + ":" + std::to_string(int(dx)) + "," + std::to_string(int(dy)));
      if (!answers) return std::nullopt;
      return TestMsg{tag};
    };
    m.nodes[i].handlers.set(Handler::Scroll);
  }
  // Clearing the log first lets a test run twice and see only the calls of the latest run.
  // Messages come back in the order in which the chain produced them.
  std::vector<std::string> run(float x, float y, float dx, float dy) {
    calls.clear();
    const std::vector<std::size_t> chain = hit_test_scroll_chain(m, f.layout, x, y);
    std::vector<std::string> tags;
    for (TestMsg& msg : consume_scroll_chain(m, chain, dx, dy)) tags.push_back(msg.tag);
    return tags;
  }
};

// Each rest is corrected before it is offered outwards. With 10 offered, a returned 25 becomes 10
// and a returned 4 stays 4, while -3 and NaN become 0. When nothing is left on either axis the
// outer handler is not called.
TEST(ScrollChain, Scenarios) {
  struct Case {
    const char* name;
    float rest_x, rest_y;       // what the inner scroll-take returns
    bool outer_plain, outer_answers;
    float dx, dy;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"inner uses everything: outer not called", 0, 0, false, true, 0, 10, {"inner"}, {"inner:0,10"}},
      {"rest passes outwards", 0, 4, false, true, 0, 10, {"inner", "outer"}, {"inner:0,10", "outer:0,4"}},
      {"more than offered is held to the offer", 0, 25, false, true, 0, 10, {"inner", "outer"},
       {"inner:0,10", "outer:0,10"}},
      {"opposite sign becomes 0", 0, -3, false, true, 0, 10, {"inner"}, {"inner:0,10"}},
      {"negative deltas clamp the other way", -30, 0, false, true, -20, 0, {"inner", "outer"},
       {"inner:-20,0", "outer:-20,0"}},
      {"not a number counts as 0", NAN, NAN, false, true, 8, 8, {"inner"}, {"inner:8,8"}},
      {"a tiny delta reaches nobody", 0, 0, false, true, 0.00005f, -0.00005f, {}, {}},
  };
  for (const Case& c : cases) {
    ScrollFrame s;
    s.f.open(Rect{0, 0, 100, 100});
    s.f.leaf(Rect{0, 0, 50, 50});
    s.f.close();
    s.finish();
    // Node 1 is the leaf and node 0 the root, since indices follow the order in which nodes were
    // added. The chain runs from the leaf outwards.
    s.take(1, "inner", c.rest_x, c.rest_y);
    s.take(0, "outer", 0, 0);
    EXPECT_EQ(s.run(10, 10, c.dx, c.dy), c.messages) << c.name;
    EXPECT_EQ(s.calls, c.calls) << c.name;
  }
}

// A plain handler reports no rest, so an answer uses up the whole delta and ends the chain after
// one call. Without an answer the outer node is called too, which makes two calls but only the
// outer message.
TEST(ScrollChain, PlainHandlersEndTheChainWhenTheyAnswer) {
  for (bool answers : {true, false}) {
    ScrollFrame s;
    s.f.open(Rect{0, 0, 100, 100});
    s.f.leaf(Rect{0, 0, 50, 50});
    s.f.close();
    s.finish();
    s.scroll(1, "inner", answers);
    s.take(0, "outer", 0, 0);
    EXPECT_EQ(s.run(10, 10, 3, 3), answers ? std::vector<std::string>{"inner"} : std::vector<std::string>{"outer"});
    EXPECT_EQ(s.calls.size(), answers ? 1u : 2u);
    // A node with both handlers only has its scroll-take handler called.
    s.take(1, "both", 0, 0);
    EXPECT_EQ(s.run(10, 10, 3, 3), std::vector<std::string>{"both"});
  }
}

// Unlike clicks, the scroll chain gives over layers no precedence: at (10, 10) the later plain
// leaf comes before the over layer. The hidden leaf spans 0 to 100 but is cut to its parent's 70
// to 80, so it is found at (75, 75) and not at (65, 65) or (10, 10).
TEST(ScrollChain, TreeOrderAloneAndClippedAreasLeftOut) {
  ScrollFrame s;
  s.f.open(Rect{0, 0, 100, 100});
  const std::size_t over = s.f.leaf(Rect{0, 0, 60, 60});
  s.f[over].over_layer = true;
  const std::size_t plain = s.f.leaf(Rect{0, 0, 60, 60});
  const std::size_t clipper = s.f.open(Rect{70, 70, 10, 10});
  s.f[clipper].clip = true;
  const std::size_t hidden = s.f.leaf(Rect{0, 0, 100, 100});
  s.f.close();
  s.f.close();
  s.finish();
  for (std::size_t i : {over, plain, hidden}) s.m.nodes[i].handlers.set(Handler::Scroll);
  EXPECT_EQ(hit_test_scroll_chain(s.m, s.f.layout, 10, 10), (std::vector<std::size_t>{plain, over}));
  EXPECT_EQ(hit_test_scroll_chain(s.m, s.f.layout, 75, 75), (std::vector<std::size_t>{hidden}));
  EXPECT_EQ(hit_test_scroll_chain(s.m, s.f.layout, 65, 65), (std::vector<std::size_t>{}));
}

// The result is r held between 0 and q, on whichever side of zero q lies: 7 of 5 gives 5, -9 of -5
// gives -5, and 2 of -5 gives 0. NaN gives 0, and so does any r tried with q = 0.
TEST(ScrollChain, ClampRest) {
  struct Case {
    float r, q, expected;
  };
  const Case cases[] = {{3, 5, 3}, {7, 5, 5}, {-1, 5, 0}, {-3, -5, -3}, {-9, -5, -5}, {2, -5, 0}, {NAN, 5, 0}, {1, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(clamp_rest(c.r, c.q), c.expected) << c.r << " " << c.q;
}

}  // namespace
}  // namespace sorvane_compositor::testing
