// A raw surface on a bare X11 window (no window shell) under the X server
// of DISPLAY: configured from the raw handles, frames acquired and
// presented, resized, recreated. Skips without a display.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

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
  for (int i = 0; i < 4; ++i) {
    auto f = surface_->acquire();
    ASSERT_TRUE(f.ok()) << f.error().debug();
    EXPECT_EQ(f->width, 96u);
    EXPECT_EQ(f->height, 64u);
    // Something on target A, through a pass of ours, before the present.
    BlurCompositor b = BlurCompositor::create(hal_.device);
    auto enc = hal_.device.create_command_encoder("frame");
    b.blur(hal_.device, hal_.queue, enc, f->target_a, f->width, f->height, {0, 0, 96, 64}, 2.0f);
    hal_.queue.submit(enc.finish());
    surface_->present(std::move(f).value(), hal_);
  }
  hal_.device.poll_wait();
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
  auto f = surface_->acquire();
  ASSERT_TRUE(f.ok()) << f.error().debug();
  surface_->present(std::move(f).value(), hal_);
  surface_->resize(96, 64);  // same size: nothing happens
  EXPECT_EQ(surface_->configuracion().width, 96u);
}

TEST_F(VentanaX11, HandlesOfDifferentWindowSystemsAreRefused) {
  auto s = RawSurface::create(hal_, XlibDisplay{dpy_}, XcbWindow{static_cast<uint32_t>(win_)}, 10, 10);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().display().find("create_surface failed: "), std::string::npos);
}

}  // namespace
