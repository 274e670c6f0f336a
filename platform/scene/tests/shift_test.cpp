// The pixel-move planner's pieces against models written from their rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../src/shift.hpp"
#include "long_runs.hpp"

namespace scene::retained {
namespace {

// The rule as first written: every rectangle grown by each whole-column
// draw it meets, over and over, until none grows.
void widen_model(std::span<const DrawMark> marks, std::vector<IRect>& redraw) {
  std::vector<IRect> across;
  for (const DrawMark& m : marks)
    if (m.whole_columns && !m.bounds.empty()) across.push_back(m.bounds);
  for (bool grew = !across.empty(); grew;) {
    grew = false;
    for (IRect& r : redraw) {
      for (const IRect& b : across) {
        if (!meets(b, r) || (b.x0 >= r.x0 && b.x1 <= r.x1)) continue;
        r.x0 = std::min(r.x0, b.x0), r.x1 = std::max(r.x1, b.x1);
        grew = true;
      }
    }
  }
}

std::string show(std::span<const IRect> rects) {
  std::string s;
  for (const IRect& r : rects)
    s += "{" + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
         std::to_string(r.y1) + "} ";
  return s;
}

// Rectangles of every shape the planner can meet: empty and inverted ones,
// ones touching and nested on a small grid where chains form, ones that
// reach far past the frame, and ones at the ends of the integers.
IRect draw_rect(std::mt19937_64& rng, int scale) {
  auto pick = [&](int n) { return int(rng() % std::uint64_t(n)); };
  switch (pick(10)) {
    case 0: {  // empty or inverted
      const int x = pick(scale), y = pick(scale);
      return pick(2) ? IRect{x, y, x, y + pick(scale)} : IRect{x + pick(scale), y + pick(scale), x, y};
    }
    case 1:  // far past the frame
      return {-100000000 + pick(scale), pick(scale), 100000000 - pick(scale), pick(scale) + 1 + pick(scale)};
    case 2:  // the ends of the integers
      return {pick(2) ? INT_MIN : pick(scale), pick(2) ? INT_MIN : pick(scale), pick(2) ? INT_MAX : scale + pick(scale),
              pick(2) ? INT_MAX : scale + pick(scale)};
    case 3: {  // a thin column or row
      const int x = pick(scale), y = pick(scale);
      return pick(2) ? IRect{x, y, x + 1, y + pick(scale) + 1} : IRect{x, y, x + pick(scale) + 1, y + 1};
    }
    default: {
      const int x = pick(scale), y = pick(scale);
      return {x, y, x + 1 + pick(scale / 4 + 1), y + 1 + pick(scale / 4 + 1)};
    }
  }
}

void expect_widening_as_the_model(std::uint64_t first, std::uint64_t count, std::uint64_t most_marks = 60) {
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    std::mt19937_64 rng(seed);
    const int scale = std::array{8, 40, 600}[seed % 3];
    std::vector<DrawMark> marks(rng() % most_marks);
    for (DrawMark& m : marks) {
      m.bounds = draw_rect(rng, scale);
      m.whole_columns = rng() % 3 != 0;
    }
    std::vector<IRect> redraw(rng() % 40);
    for (IRect& r : redraw) {
      r = draw_rect(rng, scale);
      // Touching a draw's edge from outside: meets nothing there.
      if (!marks.empty() && rng() % 4 == 0) {
        const IRect& b = marks[rng() % marks.size()].bounds;
        auto past = [](int v, int by) { return int(std::min<std::int64_t>(INT_MAX, std::int64_t(v) + by)); };
        r = rng() % 2 ? IRect{b.x1, b.y0, past(b.x1, 3), b.y1} : IRect{b.x0, b.y1, b.x1, past(b.y1, 2)};
      }
    }
    std::vector<IRect> want = redraw, got = redraw;
    widen_model(marks, want);
    widen_to_columns(marks, got);
    ASSERT_TRUE(got == want) << "seed " << seed << "\n given " << show(redraw) << "\n got   " << show(got)
                         << "\n want  " << show(want);
  }
}

TEST(WidenToColumns, AsTheRepeatedWideningOnSeededRectangles) { expect_widening_as_the_model(1, 3000); }

TEST(WidenToColumns, DISABLED_AsTheRepeatedWideningLong) {
  expect_widening_as_the_model(1000000, scene_test::count_from_env("SCENE_WIDEN_CASES", 2000000));
}

// Thousands of draws crowding their bands (a few rows, or many bands of
// them), chaining across and nested in each other, rectangles among them.
TEST(WidenToColumns, AsTheRepeatedWideningWithThousandsOfDrawsCrowdingTheirBands) {
  expect_widening_as_the_model(5000000, 30, 4000);
}

// Chains by hand: a draw is held only through draws that share the
// rectangle's rows; a chain that passes through other rows does not reach it.
TEST(WidenToColumns, ChainsHeldOnlyThroughTheRectanglesRows) {
  struct Case {
    const char* what;
    std::vector<IRect> draws;
    IRect given, want;
  };
  const Case cases[] = {
      {"no draw", {}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"a draw inside", {{6, 6, 8, 8}}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"a draw across", {{0, 7, 20, 8}}, {5, 5, 10, 10}, {0, 5, 20, 10}},
      {"touching on the right", {{10, 5, 30, 10}}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"touching below", {{0, 10, 30, 12}}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"a chain to the right", {{9, 5, 15, 6}, {14, 9, 40, 10}}, {5, 5, 10, 10}, {5, 5, 40, 10}},
      {"a chain to the left then right", {{-4, 5, 6, 6}, {-10, 9, -3, 10}, {-11, 5, 50, 6}}, {5, 5, 10, 10},
       {-11, 5, 50, 10}},
      {"a chain through other rows", {{9, 5, 15, 6}, {14, 0, 40, 5}}, {5, 5, 10, 10}, {5, 5, 15, 10}},
      {"a run beyond, not reached", {{20, 5, 30, 10}, {25, 5, 60, 10}}, {5, 5, 10, 10}, {5, 5, 10, 10}},
      {"bridging two runs", {{0, 5, 6, 10}, {9, 5, 20, 10}}, {5, 5, 10, 10}, {0, 5, 20, 10}},
      {"the whole line", {{INT_MIN, 7, INT_MAX, 8}}, {5, 5, 10, 10}, {INT_MIN, 5, INT_MAX, 10}},
  };
  for (const Case& c : cases) {
    std::vector<DrawMark> marks;
    for (const IRect& d : c.draws) marks.push_back({.bounds = d, .whole_columns = true});
    // Not whole-column: never grows anything.
    marks.push_back({.bounds = {-1000, -1000, 1000, 1000}});
    std::vector<IRect> redraw{c.given, {}};
    widen_to_columns(marks, redraw);
    EXPECT_EQ(redraw[0], c.want) << c.what << ": " << show(redraw);
    EXPECT_TRUE(redraw[1].empty()) << c.what;
  }
}

}  // namespace
}  // namespace scene::retained
