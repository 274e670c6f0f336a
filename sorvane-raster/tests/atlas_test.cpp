// The atlas upload refuses a source that does not cover its rectangle.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sorvane_raster/renderer.hpp"

namespace {

// The check comes before the queue is touched, so no device is needed.
TEST(AtlasTexturaDeathTest, ShortSourceEndsTheProgram) {
  sorvane_raster::AtlasTextura atlas;
  atlas.side = 8;
  const gpu::Queue queue;
  // The clipped rectangle is columns 6-7 of rows 6-7: its last byte is 7 * 8 + 7.
  const std::vector<std::uint8_t> one_short(63);
  EXPECT_DEATH(atlas.subir(queue, one_short, 6, 6, 4, 4), "source of 63 bytes, the rectangle needs 64");
  const std::vector<std::uint8_t> empty;
  EXPECT_DEATH(atlas.subir(queue, empty, 0, 0, 1, 1), "source of 0 bytes, the rectangle needs 1");
}

}  // namespace
