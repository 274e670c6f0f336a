#include <gtest/gtest.h>

#include "scene/svg_path.hpp"

namespace {

using namespace scene;

TEST(SvgPath, ValidDataParses) {
  struct Case {
    const char* data;
    std::vector<PathVerb> verbs;
    Point last;  // end point of the last element that has one
  };
  using V = PathVerb;
  const Case cases[] = {
      {"M10 20L30 40Z", {V::MoveTo, V::LineTo, V::ClosePath}, {30, 40}},
      {"m10,20 l5,5 5,5", {V::MoveTo, V::LineTo, V::LineTo}, {20, 30}},
      {"M0 0 10 0 10 10", {V::MoveTo, V::LineTo, V::LineTo}, {10, 10}},
      {"M1 1h4v-2H0V0", {V::MoveTo, V::LineTo, V::LineTo, V::LineTo, V::LineTo}, {0, 0}},
      {"M0 0C1 1 2 2 3 3S5 5 6 6", {V::MoveTo, V::CurveTo, V::CurveTo}, {6, 6}},
      {"M0 0Q1 1 2 0T4 0", {V::MoveTo, V::QuadTo, V::QuadTo}, {4, 0}},
      {"M-1.5e1-.5.5.5", {V::MoveTo, V::LineTo}, {0.5, 0.5}},
      {"  M 0 0 A 10 10 0 0 1 20 0  ", {V::MoveTo, V::CurveTo, V::CurveTo}, {20, 0}},
      {"M0 0a10 10 0 1120 0", {V::MoveTo, V::CurveTo, V::CurveTo}, {20, 0}},
      {"M0 0 A 0 5 0 0 1 10 0", {V::MoveTo, V::LineTo}, {10, 0}},
      {"M 0 0 z m 5 5 l 1 0", {V::MoveTo, V::ClosePath, V::MoveTo, V::LineTo}, {6, 5}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto r = parse_svg_path(c.data);
    ASSERT_TRUE(r.ok());
    std::vector<PathVerb> verbs;
    Point last;
    for (const PathEl& el : r->elements()) {
      verbs.push_back(el.verb);
      if (el.verb == V::MoveTo || el.verb == V::LineTo) last = el.p[0];
      if (el.verb == V::QuadTo) last = el.p[1];
      if (el.verb == V::CurveTo) last = el.p[2];
    }
    EXPECT_EQ(verbs, c.verbs);
    EXPECT_NEAR(last.x, c.last.x, 1e-9);
    EXPECT_NEAR(last.y, c.last.y, 1e-9);
  }
}

TEST(SvgPath, ArcPassesThroughItsMidpoint) {
  // A half circle of radius 10 from (0,0) to (20,0), sweep 1: through (10,-10).
  auto r = parse_svg_path("M0 0A10 10 0 0 1 20 0");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->elements().size(), 3u);
  const Point mid = r->elements()[1].p[2];
  EXPECT_NEAR(mid.x, 10.0, 1e-9);
  EXPECT_NEAR(mid.y, -10.0, 1e-9);
}

TEST(SvgPath, MalformedDataFails) {
  const char* cases[] = {
      "L 10 10",          // must start with a move
      "M",                // move without coordinates
      "M 10",             // half a point
      "M 0 0 L 1",        // half a point later on
      "M 0 0 X 1 1",      // unknown command
      "M 0 0 L 1 1 2",    // dangling number
      "M 0 0 A 1 1 0 2 0 5 5",  // flag not 0 or 1
      "M 0 0 C 1 1 2 2",  // too few arguments
      "10 10",            // numbers without a command
      "M 1e999 0",        // not finite
      "M 0 0 L . 1",      // a lone dot is no number
      "M 0,,0",           // two separators
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    auto r = parse_svg_path(c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), SceneError::InvalidSvgPath);
  }
}

}  // namespace
