#include <gtest/gtest.h>

#include "sorvane_raster/huella.hpp"

namespace {

using namespace scene;
using sorvane_raster::huella::huella_escena;

TEST(Huella, EmptySceneHasAFingerprint) {
  Scene s;
  EXPECT_TRUE(huella_escena(s).has_value());
}

}  // namespace
