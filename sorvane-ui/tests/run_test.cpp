// run<A>() on this machine's window system: the exit-3 path without a
// display.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app_prueba.hpp"
#include "sorvane_ui/run.hpp"

namespace sorvane_ui::prueba {
namespace {

TEST(RunDeath, WithoutADisplayEndsWithStatus3AndTheNotice) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        run<AppPrueba>();
      },
      testing::ExitedWithCode(3),
      "sorvane-ui · no pude crear el event loop \\(.*\\): no hay compositor/display accesible\\. "
      "Salgo sin panichear\\.");
}

}  // namespace
}  // namespace sorvane_ui::prueba
