// Over-layers: the overlay's bounding box, which subtrees reach the overlay
// scene, and the over and GPU painter callbacks.

#include <gtest/gtest.h>

#include "paint_fixtures.hpp"
#include "sorvane_compositor/render/capas.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor::testing {
namespace {

using namespace render::capas;

// One typesetter is built on first use and shared by the tests that ask for it, so any state it
// gathers carries over from one to the next.
sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter ts;
  return ts;
}

// The box is the node's rectangle grown by 8 on each side: 100 - 8 = 92 and 50 - 8 = 42, then 100
// + 200 + 8 = 308 and 50 + 40 + 8 = 98. The shadow adds 20 more left and right, 16 above and 24
// below, which fits 3 × 6 + 2 moved down by 4.
TEST(OverLayers, BoundingBox) {
  struct Case {
    const char* name;
    std::optional<Shadow> shadow;
    bool over_painter;
    std::optional<BBox> expected;
  };
  const Case cases[] = {
      {"plain over layer", std::nullopt, false, BBox{92, 42, 308, 98}},
      {"grown by its shadow", Shadow{scene::Color{0, 0, 0, 1}, 6, 0, 4, 2}, false, BBox{72, 26, 328, 122}},
      {"an over painter alone", std::nullopt, true, BBox{92, 42, 308, 98}},
  };
  for (const Case& c : cases) {
    Frame f;
    f.open(Rect{0, 0, 1000, 1000});
    const std::size_t n = f.leaf(Rect{100, 50, 200, 40});
    // Each case sets either the flag or the painter, so the third shows that a painter alone
    // yields the same box. The check on has_over_painter also holds for a flagged node that has no
    // painter.
    f[n].over_layer = !c.over_painter;
    f[n].shadow = c.shadow;
    if (c.over_painter) f[n].over_painter = OverPaintFn([](auto&, auto&, float, float, float, float) {});
    f.close();
    EXPECT_EQ(over_bbox(f.view(), f.layout), c.expected) << c.name;
    EXPECT_TRUE(has_over_painter(f.view()));
  }
  Frame none;
  none.leaf(Rect{0, 0, 10, 10});
  EXPECT_EQ(over_bbox(none.view(), none.layout), std::nullopt);
  EXPECT_FALSE(has_over_painter(none.view()));
  scene::Scene s;
  EXPECT_FALSE(paint_over_layers_at(s, none.view(), none.layout, typesetter(), std::nullopt, std::nullopt, 0, 0));
  EXPECT_TRUE(s.is_empty());
}

// The whole subtree of an over layer counts: the near corner comes from the nested leaf at (-50,
// 0), the far one from the plain leaf ending at (110, 110), each moved out by 8. The leaf without
// a rectangle adds nothing.
TEST(OverLayers, SubtreeAndNestedNodesCountTowardsTheBox) {
  Frame f;
  const std::size_t over = f.open(Rect{10, 10, 20, 20});
  f[over].over_layer = true;
  f.leaf(Rect{100, 100, 10, 10});
  const std::size_t nested = f.leaf(Rect{-50, 0, 10, 10});
  f[nested].over_layer = true;
  f.leaf(std::nullopt);
  f.close();
  EXPECT_EQ(over_bbox(f.view(), f.layout), (BBox{-58, -8, 118, 118}));
}

TEST(OverLayers, EachOverLayerIsPaintedOnceShiftedByTheOrigin) {
  Frame f;
  f.open(Rect{0, 0, 500, 500});
  for (int k = 0; k < 2; ++k) {
    const std::size_t over = f.open(Rect{100.0f * (k + 1), 50, 20, 20});
    f[over].over_layer = true;
    f[over].background = scene::Color{1, 0, 0, 1};
    const std::size_t nested = f.leaf(Rect{0, 0, 5, 5});
    f[nested].over_layer = true;
    f[nested].background = scene::Color{0, 0, 1, 1};
    f.close();
  }
  f.close();
  scene::Scene s;
  EXPECT_TRUE(paint_over_layers_at(s, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, 90, 40));
  const std::vector<Op> ops = decode(s);
  ASSERT_EQ(trace(ops), "FF");  // nested over layers are painted by neither scene
  // A position may sit in the shape or in its transform, so the two are summed: 100 - 90 = 10 here
  // and 200 - 90 = 110 for the second layer.
  EXPECT_NEAR(ops[0].bbox.x0 + ops[0].xf.translation[0], 10, 1e-4);
  EXPECT_NEAR(ops[1].bbox.x0 + ops[1].xf.translation[0], 110, 1e-4);
}

TEST(OverLayers, PainterCallbacksGetTheirRectangles) {
  Frame f;
  f.open(Rect{0, 0, 500, 500});
  std::vector<std::array<float, 4>> seen;
  const std::size_t a = f.leaf(Rect{100, 50, 20, 10});
  f[a].over_painter = OverPaintFn([&](scene::Scene&, sorvane_text::Typesetter&, float x, float y, float w, float h) {
    seen.push_back({x, y, w, h});
  });
  // This node shares the painter but has no rectangle, so the painter must not run for it and seen
  // holds one entry: (100 - 90, 50 - 40, 20, 10).
  const std::size_t skipped = f.leaf(std::nullopt);
  f[skipped].over_painter = f[a].over_painter;
  f.close();
  scene::Scene s;
  EXPECT_TRUE(paint_over_at(s, f.view(), f.layout, typesetter(), 90, 40));
  EXPECT_EQ(seen, (std::vector<std::array<float, 4>>{{10, 10, 20, 10}}));
  EXPECT_FALSE(has_gpu_painter(f.view()));
  Frame g;
  g.leaf(Rect{0, 0, 1, 1});
  EXPECT_FALSE(paint_over_at(s, g.view(), g.layout, typesetter(), 0, 0));
}

// The text itself does not act as a yes or no: "0" still switches tracing on, while a lone 0xff
// byte, which is not valid UTF-8, does not.
TEST(OverLayers, TraceSwitch) {
  EXPECT_FALSE(debug_over_value(std::nullopt));
  EXPECT_TRUE(debug_over_value(std::string()));
  EXPECT_TRUE(debug_over_value(std::string("0")));
  EXPECT_FALSE(debug_over_value(std::string("\xff")));
}

}  // namespace
}  // namespace sorvane_compositor::testing
