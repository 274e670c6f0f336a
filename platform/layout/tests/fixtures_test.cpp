// The layout fixture table: small trees, each with the absolute rectangles
// the CSS rules give its nodes (derived by hand), seeded with the program's
// own geometry.

#include <gtest/gtest.h>

#include "fixture_tree.hpp"

namespace {

using namespace fixture;
using AI = boxlayout::AlignItems;
using AC = boxlayout::AlignContent;

// The program's button: 120 x 40, content centred, a 50 x 20 label.
Node boton(float x, float y) {
  // The label is centred by hand: (120 - 50) / 2 = 35 across and (40 - 20) / 2 = 10 down, hence x
  // + 35 and y + 10. Its min-content and max-content widths are both 50, so the label has one
  // possible width. A change to the button's size must be carried into these offsets.
  return box(S().wh(120, 40).centred(), {text(S(), {50, 50, 20}, {x + 35, y + 10, 50, 20})}, Rect{x, y, 120, 40});
}

// An object card at y in a list 764 wide starting at x 18: padding 14, the
// text column left, the two buttons right, both centred vertically.
Node tarjeta(float y) {
  // The padding leaves a content box at x 32, 736 wide and 36 high. The text column fills that
  // height exactly, 20 + 3 + 13 = 36, and takes the wider text's 160, to which the first text is
  // stretched. The buttons need 120 + 8 + 120 = 248 and end at 18 + 764 - 14 = 768, so they start
  // at 520 and 648. At 40 high they exceed the content box by 4, and centring lets them overflow
  // by 2 on each side: y + 14 - 2 = y + 12.
  return box(S().wp(100).h(64).pad(14).items(AI::Center).justify(AC::SpaceBetween),
             {box(S().column().gap(0, 3),
                  {text(S(), {60, 120, 20}, {32, y + 14, 160, 20}), text(S(), {80, 160, 13}, {32, y + 37, 160, 13})},
                  Rect{32, y + 14, 160, 36}),
              box(S().gap(8, 0).items(AI::Center), {boton(520, y + 12), boton(648, y + 12)},
                  Rect{520, y + 12, 248, 40})},
             Rect{18, y, 764, 64});
}

// The row is 10 higher than its card, which leaves the space between cards without a gap on the
// column. No shrink keeps it at 74 even in a column too short for its rows, so consecutive rows
// must be given y values 74 apart, as -188 and -114 are below.
Node fila(float y) { return box(S().wp(100).h(74).shrink(0), {tarjeta(y)}, Rect{18, y, 764, 74}); }

// One pin row of the node-graph box at zoom 2: rows 36 high, dots of radius
// 10, labels inset by 2r + 4.
Node pin_row(float box_x, float body_y, int i, bool output) {
  // Expected rectangles are in window coordinates, so this adds the body's top to the offset that
  // the row's own style gives relative to its parent. For body_y 94, row 1 is at 94 + 3 + 36 =
  // 133. The same 3 + 36i appears in the style's top inset below, and the two must change
  // together.
  const float y = body_y + 3 + 36.0f * static_cast<float>(i);
  // A top inset of 8 centres the dot in its row: (36 - 20) / 2.
  S dot = S().absolute().wh(20, 20).top(8);
  if (output) {
    // Half the dot hangs over the right edge: its left side is at 336 + 10 - 20 = 326 from the
    // box's left.
    dot.right(-10);
  } else {
    // The mirror case puts the dot's centre on the left edge, so it starts at box_x - 10.
    dot.left(-10);
  }
  // Opposite insets are given together with a size, and the size wins: row 0 in the 78 high body
  // would stretch to 75 between top 3 and bottom 0, but stays 36. The label has no width, so its
  // insets do decide it: 336 - 24 - 24 = 288. The label comes before the dot, which fixes their
  // node numbers in a failure message.
  return box(S().absolute().left(0).right(0).top(3 + 36.0f * static_cast<float>(i)).bottom(0).wp(100).h(36),
             {leaf(S().absolute().left(24).right(24).top(0).bottom(0).h(36), {box_x + 24, y, 288, 36}),
              leaf(dot, {output ? box_x + 326 : box_x - 10, y + 8, 20, 20})},
             Rect{box_x, y, 336, 36});
}

// One tree serves as both input and answer: each node carries its style beside the rectangle it
// should get, so the two cannot fall out of step when a node is added or moved. The name is what
// identifies the case in a failure.
struct Fixture {
  const char* name;
  Node root;
};

// Builds the whole table anew on each call. Rectangles of nested nodes are in window coordinates,
// so moving a parent means moving the rectangles of its descendants too. Fractional results are
// written as rounded edges, not rounded sizes: three equal shares of 100 have edges at 33.3 and
// 66.7, giving widths 33, 34 and 33.
std::vector<Fixture> fixtures() {
  // Some derivations. Weighted shrink: bases 100 and 200 overflow a 100 box by 200, lose 66.7 and
  // 133.3, and end as 33 and 67. Grow with a maximum: equal shares of 300 are 100, the middle item
  // freezes at 50, and the other two split the remaining 250 into 125 each. Percentages: padding
  // 10 leaves 380 by 180, so 50% is 190, 25% is 45 and the 10% margin is 38, while the absolute
  // child takes 50% of the full 400. Auto margins: 200 free over three margins is 66.7 each, so
  // the items start at 67 and 250.
  return {
      {"list screen: header, viewport, cards 64 high in rows of 74",
       box(S().column().wp(100).hp(100).pad(18).gap(0, 10),
           {box(S().wp(100).h(44).items(AI::Center).justify(AC::SpaceBetween),
                {text(S(), {150, 300, 24}, {18, 28, 300, 24}), boton(662, 20)}, Rect{18, 18, 764, 44}),
            box(S().wp(100).h(400),
                {box(S().absolute().left(0).right(0).top(-260).column(), {fila(-188), fila(-114)},
                     Rect{18, -188, 764, 148})},
                Rect{18, 72, 764, 400})},
           Rect{0, 0, 800, 600})},
      {"centred button",
       box(S().wh(400, 300).centred(), {boton(140, 130)}, Rect{0, 0, 400, 300})},
      {"node-graph box at zoom 2: header and pin rows",
       box(S().wp(100).hp(100),
           {leaf(S().absolute().left(0).right(0).top(0).bottom(0).wp(100).hp(100), {0, 0, 800, 600}),
            box(S().absolute().left(100).top(50).right(0).bottom(0).wh(336, 122),
                {leaf(S().wp(100).h(44).pad_x(8), {100, 50, 336, 44}),
                 box(S().absolute().left(0).right(0).top(44).bottom(0).wp(100),
                     {pin_row(100, 94, 0, false), pin_row(100, 94, 1, false), pin_row(100, 94, 0, true)},
                     Rect{100, 94, 336, 78})},
                Rect{100, 50, 336, 122})},
           Rect{0, 0, 800, 600})},
      {"shrink stops at the min-content size",
       box(S().wh(100, 50), {text(S(), {80, 120, 20}, {0, 0, 80, 50}), text(S(), {80, 120, 20}, {80, 0, 80, 50})},
           Rect{0, 0, 100, 50})},
      {"shrink below min-content with min-width 0 or a clipping box",
       box(S().wh(100, 50),
           {text(S().min_w(0), {80, 120, 20}, {0, 0, 50, 50}), text(S().hidden_overflow(), {80, 120, 20}, {50, 0, 50, 50})},
           Rect{0, 0, 100, 50})},
      {"shrink is weighted by the base size",
       box(S().wh(100, 10), {leaf(S().w(100), {0, 0, 33, 10}), leaf(S().w(200), {33, 0, 67, 10})},
           Rect{0, 0, 100, 10})},
      {"no shrink keeps the content size and overflows",
       box(S().wh(100, 50),
           {text(S().shrink(0), {80, 120, 20}, {0, 0, 120, 50}), text(S().shrink(0), {80, 120, 20}, {120, 0, 120, 50})},
           Rect{0, 0, 100, 50})},
      {"nested containers shrink through their content's min-content",
       box(S().wh(300, 20),
           {box(S(), {text(S(), {100, 250, 20}, {0, 0, 150, 20})}, Rect{0, 0, 150, 20}),
            text(S(), {100, 250, 20}, {150, 0, 150, 20})},
           Rect{0, 0, 300, 20})},
      {"percentages against the content box; absolute ones against the padding box",
       box(S().wh(400, 200).pad(10),
           {leaf(S().wp(50).hp(25).margin_left_p(10), {48, 10, 190, 45}),
            leaf(S().absolute().left_p(50).top_p(50).wh(20, 20), {200, 100, 20, 20})},
           Rect{0, 0, 400, 200})},
      {"percentage flex basis",
       box(S().wh(400, 10), {leaf(S().basis_p(25), {0, 0, 100, 10}), leaf(S().grow(1), {100, 0, 300, 10})},
           Rect{0, 0, 400, 10})},
      {"negative insets, absolute and relative",
       box(S().wh(100, 100).border(5),
           {leaf(S().absolute().left(-10).top(-20).wh(30, 30), {-5, -15, 30, 30}),
            leaf(S().absolute().right(-10).bottom(-10).wh(30, 30), {75, 75, 30, 30}),
            leaf(S().wh(10, 10).left(-5).top(-5), {0, 0, 10, 10})},
           Rect{0, 0, 100, 100})},
      {"absolute: stretched between insets, auto margins centre, static position follows alignment",
       box(S().wh(200, 200).centred(),
           {leaf(S().absolute().left(10).right(20).top(0).h(10), {10, 0, 170, 10}),
            leaf(S().absolute().left(0).right(0).w(50).top(20).h(10).margin_all_auto(), {75, 20, 50, 10}),
            leaf(S().absolute().wh(20, 20), {90, 90, 20, 20})},
           Rect{0, 0, 200, 200})},
      {"wrap with gaps; the container takes its lines' height",
       box(S().w(200).wrap().gap(10, 5),
           {leaf(S().wh(60, 30), {0, 0, 60, 30}), leaf(S().wh(60, 30), {70, 0, 60, 30}),
            leaf(S().wh(60, 30), {140, 0, 60, 30}), leaf(S().wh(60, 30), {0, 35, 60, 30}),
            leaf(S().wh(60, 30), {70, 35, 60, 30})},
           Rect{0, 0, 200, 65})},
      {"wrap-reverse starts the lines at the bottom",
       box(S().wh(200, 100).wrap_reverse().gap(10, 5).content(AC::FlexStart),
           {leaf(S().wh(60, 30), {0, 70, 60, 30}), leaf(S().wh(60, 30), {70, 70, 60, 30}),
            leaf(S().wh(60, 30), {140, 70, 60, 30}), leaf(S().wh(60, 30), {0, 35, 60, 30}),
            leaf(S().wh(60, 30), {70, 35, 60, 30})},
           Rect{0, 0, 200, 100})},
      {"align-content center, space-between and stretch (equal amounts added to each line)",
       box(S().wh(300, 100),
           {box(S().wh(100, 100).wrap().content(AC::Center),
                {leaf(S().wh(60, 20), {0, 30, 60, 20}), leaf(S().wh(60, 20), {0, 50, 60, 20})}, Rect{0, 0, 100, 100}),
            box(S().wh(100, 100).wrap().content(AC::SpaceBetween),
                {leaf(S().wh(60, 20), {100, 0, 60, 20}), leaf(S().wh(60, 20), {100, 80, 60, 20})},
                Rect{100, 0, 100, 100}),
            box(S().wh(100, 100).wrap(), {leaf(S().w(60), {200, 0, 60, 40}), leaf(S().wh(60, 20), {200, 40, 60, 20})},
                Rect{200, 0, 100, 100})},
           Rect{0, 0, 300, 100})},
      {"grow with a max size: the freeze loop",
       box(S().wh(300, 10),
           {leaf(S().grow(1).basis(0), {0, 0, 125, 10}), leaf(S().grow(1).basis(0).max_w(50), {125, 0, 50, 10}),
            leaf(S().grow(1).basis(0), {175, 0, 125, 10})},
           Rect{0, 0, 300, 10})},
      {"shrink with a min size: the freeze loop",
       box(S().wh(100, 10),
           {leaf(S().w(100).min_w(70), {0, 0, 70, 10}), leaf(S().w(100), {70, 0, 30, 10})}, Rect{0, 0, 100, 10})},
      {"rounding: neighbours share their rounded edges",
       box(S().wh(100, 10),
           {leaf(S().grow(1), {0, 0, 33, 10}), leaf(S().grow(1), {33, 0, 34, 10}), leaf(S().grow(1), {67, 0, 33, 10})},
           Rect{0, 0, 100, 10})},
      {"justify-content: every value",
       box(S().wh(300, 120).column(),
           {box(S().h(20).justify(AC::Center), {leaf(S().w(50), {100, 0, 50, 20}), leaf(S().w(50), {150, 0, 50, 20})},
                Rect{0, 0, 300, 20}),
            box(S().h(20).justify(AC::SpaceBetween),
                {leaf(S().w(50), {0, 20, 50, 20}), leaf(S().w(50), {250, 20, 50, 20})}, Rect{0, 20, 300, 20}),
            box(S().h(20).justify(AC::SpaceAround),
                {leaf(S().w(50), {50, 40, 50, 20}), leaf(S().w(50), {200, 40, 50, 20})}, Rect{0, 40, 300, 20}),
            box(S().h(20).justify(AC::SpaceEvenly),
                {leaf(S().w(50), {67, 60, 50, 20}), leaf(S().w(50), {183, 60, 50, 20})}, Rect{0, 60, 300, 20}),
            box(S().h(20).justify(AC::FlexEnd), {leaf(S().w(50), {200, 80, 50, 20}), leaf(S().w(50), {250, 80, 50, 20})},
                Rect{0, 80, 300, 20}),
            box(S().h(20).row_reverse().justify(AC::Start),
                {leaf(S().w(50), {50, 100, 50, 20}), leaf(S().w(50), {0, 100, 50, 20})}, Rect{0, 100, 300, 20})},
           Rect{0, 0, 300, 120})},
      {"reverse directions",
       box(S().wh(300, 300),
           {box(S().w(150).row_reverse(), {leaf(S().w(50), {100, 0, 50, 300}), leaf(S().w(50), {50, 0, 50, 300})},
                Rect{0, 0, 150, 300}),
            box(S().w(150).column_reverse(),
                {leaf(S().h(50), {150, 250, 150, 50}), leaf(S().h(50), {150, 200, 150, 50})}, Rect{150, 0, 150, 300})},
           Rect{0, 0, 300, 300})},
      {"auto margins take the free space first",
       box(S().wh(300, 100),
           {leaf(S().wh(50, 50).margin_all_auto(), {67, 25, 50, 50}),
            leaf(S().wh(50, 50).margin_left_auto(), {250, 0, 50, 50})},
           Rect{0, 0, 300, 100})},
      {"align-items and align-self",
       box(S().wh(300, 100),
           {leaf(S().wh(50, 20).self(AI::FlexEnd), {0, 80, 50, 20}), leaf(S().wh(50, 20).self(AI::Center), {50, 40, 50, 20}),
            leaf(S().w(50), {100, 0, 50, 100}), leaf(S().wh(50, 20).self(AI::Baseline), {150, 20, 50, 20}),
            leaf(S().wh(50, 40).self(AI::Baseline), {200, 0, 50, 40})},
           Rect{0, 0, 300, 100})},
      {"aspect ratio, from a set width and from a stretched one",
       box(S().wh(300, 300).items(AI::FlexStart),
           {leaf(S().w(100).aspect(2), {0, 0, 100, 50}),
            box(S().w(200).column(), {leaf(S().aspect(2), {100, 0, 200, 100})}, Rect{100, 0, 200, 100})},
           Rect{0, 0, 300, 300})},
      {"content-box sizing adds padding and border",
       box(S().wh(300, 100).items(AI::FlexStart),
           {leaf(S().wh(50, 50).pad(5).content_box(), {0, 0, 60, 60}), leaf(S().wh(50, 50).pad(5), {60, 0, 50, 50})},
           Rect{0, 0, 300, 100})},
      {"display none takes no space",
       box(S().wh(300, 10), {leaf(S().w(50), {0, 0, 50, 10}), leaf(S().w(50).none(), {0, 0, 0, 0}),
                             leaf(S().w(50), {50, 0, 50, 10})},
           Rect{0, 0, 300, 10})},
      {"auto-sized root takes its content's size within the window",
       box(S().column().pad(5), {text(S(), {40, 90, 20}, {5, 5, 90, 20}), leaf(S().wh(30, 10), {5, 25, 30, 10})},
           Rect{0, 0, 100, 40})},
  };
}

// Each fixture is built, laid out and flattened into a list of rectangles, then compared by index
// with the expected list flattened from the same tree. A wrong rectangle is reported and checking
// goes on, so one run shows all the wrong nodes of a case.
TEST(LayoutFixtures, EveryNodeGetsItsExpectedRectangle) {
  // The range-for keeps the returned vector alive for the whole loop, so the reference stays
  // valid.
  for (const auto& f : fixtures()) {
    // A new tree for each fixture keeps any cached layout of one case from reaching the next.
    Built b(f.root);
    // Percentage-sized roots resolve against this window, so the 800 by 600 rectangles in the
    // table depend on it. The auto-sized root must still come out as its content's 100 by 40.
    b.compute(800, 600);
    std::vector<std::optional<Rect>> want;
    // The expected list has to follow the same node order as the computed one, since only the
    // index pairs them.
    expected(f.root, want);
    const auto got = b.rects();
    // Equal lengths are what make indexing the expected list with the computed list's index valid
    // below. A mismatch ends the whole test here, so later fixtures are not run.
    ASSERT_EQ(got.size(), want.size()) << f.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // A node without an expected rectangle goes unchecked but still holds its place, so the
      // nodes after it keep their numbers.
      if (want[i]) {
        // To find a reported node, count parents before children: in the centred button case 0 is
        // the root, 1 the button and 2 its label.
        EXPECT_EQ(got[i], *want[i]) << f.name << ", node " << i << " (pre-order)";
      }
    }
  }
}

}  // namespace
