// A raw surface on a bare X11 window (no window shell) under the X server
// of DISPLAY: configured from the raw handles, frames acquired and
// presented, resized, recreated, and what was drawn read back from the
// window. Skips without a display.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sorvane_hal/blur.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/raw_surface.hpp"

namespace {

using namespace sorvane_hal;

class VentanaX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    XInitThreads();
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) GTEST_SKIP() << "cannot open the X display";
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 96, 64, 0, 0, 0);
    XMapWindow(dpy_, win_);
    XSync(dpy_, False);
    auto h = Hal::new_inner();
    ASSERT_TRUE(h.ok()) << h.error().display();
    hal_ = std::move(h).value();
  }
  void TearDown() override {
    surface_.reset();
    hal_ = {};
    if (dpy_) {
      XDestroyWindow(dpy_, win_);
      XCloseDisplay(dpy_);
    }
  }

  base::Result<RawSurface, HalError> crear(uint32_t w, uint32_t h) {
    return RawSurface::create(hal_, XlibDisplay{dpy_}, XlibWindow{win_}, w, h);
  }

  // Clears target A to `c`, runs a pass of ours over it, and presents.
  void dibujar(gpu::Color c) {
    auto f = surface_->acquire();
    ASSERT_TRUE(f.ok()) << f.error().debug();
    auto enc = hal_.device.create_command_encoder("frame");
    { auto pass = enc.begin_render_pass({"clear", {f->target_a, gpu::LoadOp::Clear, c}}); }
    // A blur of one colour is that colour.
    BlurCompositor b = BlurCompositor::create(hal_.device);
    const RectPx todo{0, 0, static_cast<float>(f->width), static_cast<float>(f->height)};
    b.blur(hal_.device, hal_.queue, enc, f->target_a, f->width, f->height, todo, 2.0f);
    hal_.queue.submit(enc.finish());
    surface_->present(std::move(f).value(), hal_);
  }

  // The window's pixel at (x, y) as 0xRRGGBB, once it is `rgb` or after a
  // generous wait. The window's own background is black, so a frame that
  // never reached it reads black.
  unsigned long pixel_hasta(int x, int y, unsigned long rgb) {
    hal_.device.poll_wait();
    unsigned long p = 0;
    for (int i = 0; i < 100; ++i) {
      XSync(dpy_, False);
      XImage* img = XGetImage(dpy_, win_, x, y, 1, 1, AllPlanes, ZPixmap);
      if (!img) return ~0ul;
      p = XGetPixel(img, 0, 0) & 0xFFFFFF;
      XDestroyImage(img);
      if (p == rgb) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return p;
  }

  Display* dpy_ = nullptr;
  Window win_ = 0;
  Hal hal_;
  std::optional<RawSurface> surface_;
};

TEST_F(VentanaX11, ConfiguresFromRawHandlesAndPresentsFrames) {
  auto s = crear(0, 64);
  ASSERT_TRUE(s.ok()) << s.error().display();
  surface_.emplace(std::move(s).value());
  EXPECT_EQ(surface_->configuracion().width, 1u) << "a width of 0 becomes 1";
  EXPECT_EQ(surface_->configuracion().height, 64u);
  EXPECT_EQ(surface_->configuracion().desired_maximum_frame_latency, 2u);

  auto caps = gpu::Instance(hal_.instance)
                  .create_surface(gpu::XlibHandles{dpy_, win_})
                  .value()
                  .capabilities(hal_.adapter);
  EXPECT_EQ(surface_->configuracion().alpha_mode, elegir_alpha_layer(caps.alpha_modes));

  surface_->resize(96, 64);
  EXPECT_EQ(surface_->configuracion().width, 96u);
  {
    auto f = surface_->acquire();
    ASSERT_TRUE(f.ok()) << f.error().debug();
    EXPECT_EQ(f->width, 96u);
    EXPECT_EQ(f->height, 64u);
    surface_->present(std::move(f).value(), hal_);
  }
  // Frames of a colour reach the window, the last one staying.
  for (const gpu::Color c : {gpu::Color{1, 0, 0, 1}, gpu::Color{0, 1, 0, 1}, gpu::Color{0, 1, 0, 1}}) dibujar(c);
  EXPECT_EQ(pixel_hasta(10, 10, 0x00FF00), 0x00FF00u);
  EXPECT_EQ(pixel_hasta(90, 60, 0x00FF00), 0x00FF00u);
  EXPECT_EQ(gpu::validation_message_count(), 0u);
}

TEST_F(VentanaX11, RecreateReplacesTheSurfaceAndKeepsPresenting) {
  auto s = crear(96, 64);
  ASSERT_TRUE(s.ok()) << s.error().display();
  surface_.emplace(std::move(s).value());
  ASSERT_TRUE(surface_->acquire().ok());  // dropped unpresented
  // The old swap chain is still there while the new one is configured:
  // the window system takes a second one for the same window.
  auto r = surface_->recreate();
  ASSERT_TRUE(r.ok()) << r.error();
  // The new surface's frames are the ones the window shows.
  dibujar({0, 0, 1, 1});
  dibujar({0, 0, 1, 1});
  EXPECT_EQ(pixel_hasta(48, 32, 0x0000FF), 0x0000FFu);
  surface_->resize(96, 64);  // same size: nothing happens
  EXPECT_EQ(surface_->configuracion().width, 96u);
  dibujar({1, 1, 1, 1});
  dibujar({1, 1, 1, 1});
  EXPECT_EQ(pixel_hasta(48, 32, 0xFFFFFF), 0xFFFFFFu);
}

TEST_F(VentanaX11, HandlesOfDifferentWindowSystemsAreRefused) {
  auto s = RawSurface::create(hal_, XlibDisplay{dpy_}, XcbWindow{static_cast<uint32_t>(win_)}, 10, 10);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().display().find("create_surface failed: "), std::string::npos);
}

}  // namespace
