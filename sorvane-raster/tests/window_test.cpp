// A scene through the renderer into a real window under X, prepared as at
// start-up and presented in a loop; the window's pixels, read back from the
// X server, show the scene.

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

#include "gpu/sdl_window.hpp"
#include "sorvane_hal/window_surface.hpp"
#include "sorvane_raster/renderer.hpp"

namespace {

using namespace sorvane_raster;

scene::Scene test_scene() {
  scene::Scene s;
  s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 0, 0, 1}, std::nullopt,
         scene::Rect{40, 30, 140, 110});
  s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0, 0.5f, 1, 1}, std::nullopt,
         scene::Circle{{230, 160}, 40});
  return s;
}

TEST(RendererWindow, ScreenshotShowsTheScene) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SDL_Window* win = SDL_CreateWindow("sorvane-raster test", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
  ASSERT_NE(win, nullptr);
  for (int i = 0; i < 20; ++i) SDL_PumpEvents(), SDL_Delay(5);
  {
    auto ventana = gpu::sdl_window(win);
    auto hal = sorvane_hal::Hal::new_inner();
    ASSERT_TRUE(hal.ok());
    auto ws = sorvane_hal::WindowSurface::create(*hal, ventana);
    ASSERT_TRUE(ws.ok()) << ws.error().display();
    auto renderer = Renderer::create(*hal);
    ASSERT_TRUE(renderer.ok());
    // As the program starts: both draws of a frame run once ahead of it.
    renderer->prepare(*hal, 320, 240);
    ws->preparar(*hal);
    const scene::Scene sc = test_scene();
    for (int i = 0; i < 6; ++i) {
      auto frame = ws->acquire();
      ASSERT_TRUE(frame.ok()) << frame.error().debug();
      ASSERT_TRUE(renderer->render(*hal, sc, *frame, {0, 0, 0, 1}).ok());
      ws->present(std::move(frame).value(), *hal);
    }
    hal->device.poll_wait();
    SDL_Delay(100);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(win, &info));
    Display* dpy = info.info.x11.display;
    XSync(dpy, False);
    XImage* img = XGetImage(dpy, info.info.x11.window, 0, 0, 320, 240, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    auto rgb = [&](int x, int y) {
      unsigned long p = XGetPixel(img, x, y);
      return std::array<int, 3>{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                                static_cast<int>(p & 255)};
    };
    EXPECT_EQ(rgb(90, 70), (std::array<int, 3>{255, 0, 0}));     // inside the rectangle
    EXPECT_EQ(rgb(230, 160), (std::array<int, 3>{0, 128, 255}));  // the circle's centre
    EXPECT_EQ(rgb(10, 10), (std::array<int, 3>{0, 0, 0}));       // base colour
    EXPECT_EQ(rgb(230, 60), (std::array<int, 3>{0, 0, 0}));
    // Kept for a person to look at.
    if (FILE* f = std::fopen(ORMEL_BINARY_DIR "/renderer_window.ppm", "wb")) {
      std::fprintf(f, "P6 320 240 255\n");
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
          for (int c : rgb(x, y)) std::fputc(c, f);
      std::fclose(f);
    }
    XDestroyImage(img);
  }
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  EXPECT_EQ(gpu::validation_message_count(), 0u);
}

}  // namespace
