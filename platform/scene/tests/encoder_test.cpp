#include <gtest/gtest.h>

#include "scene/scene.hpp"

namespace {

using namespace scene;

TEST(Encoder, FillRecordsOnePathTransformAndStyle) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 10, 10});
  const Encoding& e = s.encoding();
  EXPECT_EQ(e.draw_tags.size(), 1u);
  EXPECT_EQ(e.transforms.size(), 1u);
  EXPECT_EQ(e.styles.size(), 1u);
  EXPECT_EQ(e.counters.paths, 1u);
}

}  // namespace
