// The GPU stack and the window surface on the machine's Vulkan driver; the
// window tests need an X server (DISPLAY) and skip without one.

#include <gtest/gtest.h>

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/sdl_window.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/window_surface.hpp"

extern char** environ;

namespace {

using namespace sorvane_hal;
using T = SurfaceError::Tipo;

struct EnvGuard {
  explicit EnvGuard(const char* n) : name(n) {}
  ~EnvGuard() { unsetenv(name); }
  const char* name;
};

TEST(Hal, BringUpOnTheMachineAdapter) {
  DEVICE_PERDIDO_GLOBAL = true;
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.ok()) << hal.error().display();
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());  // every bring-up clears it
  EXPECT_EQ(hal->device.label(), "sorvane-hal-device");
  EXPECT_EQ(hal->adapter.info().backend, gpu::Backend::Vulkan);
  if (hal->adapter.info().device_type == gpu::DeviceType::Cpu) {
    EXPECT_EQ(hal->device.memory_hints(), gpu::MemoryHints::MemoryUsage);
  }
  const uint32_t d2 = hal->device.limits().max_texture_dimension_2d;
  EXPECT_EQ(d2 & (d2 - 1), 0u);  // a power of two
  EXPECT_EQ(gpu::validation_message_count(), 0u);
}

TEST(Hal, BackEndSwitchDecidesWhetherTheRetryHappens) {
  EnvGuard g("SORVANE_GPU_BACKEND");
  struct Case {
    const char* value;
    bool ok;
  } cases[] = {{" Vulkan ", true}, {"gl", false}, {"OPENGL", false}, {"", true}, {"nada", true}, {"all", true}};
  for (const auto& c : cases) {
    setenv("SORVANE_GPU_BACKEND", c.value, 1);
    auto hal = Hal::new_inner();
    EXPECT_EQ(hal.ok(), c.ok) << c.value;
    if (!hal.ok()) {
      EXPECT_EQ(hal.error().display(), "no GPU adapter available");
    }
  }
}

// An SDL window under the test's X server.
struct Window {
  SDL_Window* sdl = nullptr;
  Ventana ventana;
  bool open(int w, int h) {
    if (!std::getenv("DISPLAY")) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    sdl = SDL_CreateWindow("sorvane-hal test", 0, 0, w, h, SDL_WINDOW_SHOWN);
    if (!sdl) return false;
    ventana = gpu::sdl_window(sdl);
    pump();
    return true;
  }
  void pump() {
    for (int i = 0; i < 20; ++i) {
      SDL_PumpEvents();
      SDL_Delay(5);
    }
  }
  ~Window() {
    ventana.reset();
    if (sdl) SDL_DestroyWindow(sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// One frame: clear target A to a colour, present.
base::Result<void, SurfaceError> draw_frame(WindowSurface& ws, const Hal& hal, gpu::Color c) {
  auto frame = ws.acquire();
  if (!frame.ok()) return base::Err{frame.error()};
  auto enc = hal.device.create_command_encoder("test-frame");
  { auto pass = enc.begin_render_pass({"clear", {frame->target_a, gpu::LoadOp::Clear, c}}); }
  hal.queue.submit(enc.finish());
  ws.present(std::move(frame).value(), hal);
  return {};
}

TEST(WindowSurfaceX, FramesLoopAndAResizeRecovers) {
  Window win;
  if (!win.open(320, 240)) GTEST_SKIP() << "no X display";
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.ok());
  auto ws = WindowSurface::create(*hal, win.ventana);
  ASSERT_TRUE(ws.ok()) << ws.error().display();
  EXPECT_EQ(ws->configuracion().width, 320u);
  EXPECT_EQ(ws->configuracion().height, 240u);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(draw_frame(*ws, *hal, {0, 0.5, 0, 1}).ok()) << i;

  // The window grows behind the surface's back: the out-of-date swap chain
  // is reconfigured inside acquire and frames go on.
  SDL_SetWindowSize(win.sdl, 400, 300);
  win.pump();
  {
    auto f = ws->acquire();
    ASSERT_TRUE(f.ok()) << f.error().debug();
    // The swap chain was rebuilt for the window's new extent while the
    // configured size (and the targets) stay until resize.
    EXPECT_EQ(f->surface_texture.texture.size(), (gpu::Extent{400, 300}));
    EXPECT_EQ(f->width, 320u);
    ws->present(std::move(f).value(), *hal);
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(draw_frame(*ws, *hal, {0, 0, 0.5, 1}).ok()) << i;
  ws->resize(400, 300);
  EXPECT_EQ(ws->configuracion().width, 400u);
  auto frame = ws->acquire();
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->width, 400u);
  EXPECT_EQ(frame->height, 300u);
  ws->present(std::move(frame).value(), *hal);
  ws->resize(400, 300);  // the same size: nothing happens
  EXPECT_EQ(ws->configuracion().width, 400u);
  // Targets beyond the device's limit cannot be made: the old size stays.
  ws->resize(hal->device.limits().max_texture_dimension_2d + 1, 300);
  EXPECT_EQ(ws->configuracion().width, 400u);
  auto after = ws->acquire();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->width, 400u);
  ws->present(std::move(after).value(), *hal);
  EXPECT_EQ(gpu::validation_message_count(), 0u);
}

// A surface texture presented with commands runs them in its submission;
// commands already submitted are left out with the error of a second
// submit, and the image is presented all the same.
TEST(WindowSurfaceX, PresentRunsTheFramesLastCommandsAndLeavesOutSubmittedOnes) {
  Window win;
  if (!win.open(64, 48)) GTEST_SKIP() << "no X display";
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.ok());
  auto ws = WindowSurface::create(*hal, win.ventana);
  ASSERT_TRUE(ws.ok());
  auto probe = hal->device.create_texture({"probe", {4, 4}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                           gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc, {}});
  auto frame = ws->acquire();
  ASSERT_TRUE(frame.ok());
  auto enc = hal->device.create_command_encoder("test-last");
  { auto pass = enc.begin_render_pass({"clear", {probe.create_view(), gpu::LoadOp::Clear, {0, 1, 0, 1}}}); }
  frame->surface_texture.present(enc.finish());
  auto buf = hal->device.create_buffer({"rb", 256 * 4, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  auto read = hal->device.create_command_encoder("test-read");
  read.copy_texture_to_buffer({probe}, {buf, {0, 256, 0}}, {4, 4});
  hal->queue.submit(read.finish());
  auto bytes = buf.map_read();
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 4), (std::vector<uint8_t>{0, 255, 0, 255}));

  auto again = ws->acquire();
  ASSERT_TRUE(again.ok());
  auto twice = hal->device.create_command_encoder("test-twice");
  { auto pass = twice.begin_render_pass({"clear", {probe.create_view(), gpu::LoadOp::Clear, {1, 0, 0, 1}}}); }
  const gpu::CommandBuffer cb = twice.finish();
  hal->queue.submit(cb);
  hal->device.push_error_scope(gpu::ErrorFilter::Validation);
  again->surface_texture.present(cb);
  auto e = hal->device.pop_error_scope();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->message, "In SurfaceTexture::present: a command buffer submitted twice");
  // Presented, not kept back: the frames go on.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(draw_frame(*ws, *hal, {0, 0, 1, 1}).ok()) << i;
  EXPECT_EQ(gpu::validation_message_count(), 0u);
}

TEST(WindowSurfaceX, DeviceLossWithholdsThePresentAndARebuildGoesOn) {
  Window win;
  if (!win.open(200, 150)) GTEST_SKIP() << "no X display";
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.ok());
  auto ws = WindowSurface::create(*hal, win.ventana);
  ASSERT_TRUE(ws.ok());
  ASSERT_TRUE(draw_frame(*ws, *hal, {1, 0, 0, 1}).ok());

  auto frame = ws->acquire();
  ASSERT_TRUE(frame.ok());
  hal->device.simulate_loss_for_testing();
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  ws->present(std::move(frame).value(), *hal);
  EXPECT_TRUE(ws->device_lost());
  auto again = ws->acquire();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().tipo, T::DeviceLost);

  // The runtime's road: release the old GPU surface, rebuild the stack.
  ws->soltar_vk_surface();
  EXPECT_FALSE(ws->tiene_superficie());
  auto old_acquire = ws->acquire();  // no GPU surface: DeviceLost, no crash
  EXPECT_EQ(old_acquire.error().tipo, T::DeviceLost);
  ws->resize(300, 200);  // only recorded
  auto rebuilt = Hal::recreate_for_window(win.ventana);
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().display();
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  auto& [hal2, ws2] = rebuilt.value();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(draw_frame(ws2, hal2, {0, 1, 0, 1}).ok()) << i;
  EXPECT_FALSE(ws2.device_lost());
}

// Runs in a child process of its own (the period is read once per process).
TEST(WindowSurfaceChild, SimulatedLossLeadsToRebuilds) {
  if (!std::getenv("SORVANE_HAL_TEST_CHILD")) GTEST_SKIP() << "runs as the child of SimulatedLossInAChild";
  Window win;
  ASSERT_TRUE(win.open(160, 120));
  auto hal = Hal::new_inner();
  ASSERT_TRUE(hal.ok());
  auto ws = WindowSurface::create(*hal, win.ventana);
  ASSERT_TRUE(ws.ok());
  std::optional<Hal> h = std::move(hal).value();
  std::optional<WindowSurface> s = std::move(ws).value();
  int frames = 0, rebuilds = 0;
  for (int i = 0; i < 10; ++i) {
    auto r = draw_frame(*s, *h, {0.2, 0.2, 0.2, 1});
    if (r.ok()) {
      ++frames;
      continue;
    }
    ASSERT_EQ(r.error().tipo, T::DeviceLost) << r.error().debug();
    s->soltar_vk_surface();
    auto nuevo = Hal::recreate_for_window(win.ventana);
    ASSERT_TRUE(nuevo.ok());
    s.reset();
    h.reset();
    h.emplace(std::move(nuevo->first));
    s.emplace(std::move(nuevo->second));
    ++rebuilds;
  }
  // Acquires 3, 6 and 9 report the loss; the other seven frames show.
  EXPECT_EQ(rebuilds, 3);
  EXPECT_EQ(frames, 7);
}

TEST(WindowSurfaceX, SimulatedLossInAChild) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=WindowSurfaceChild.SimulatedLossLeadsToRebuilds";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  env_store.emplace_back("SORVANE_HAL_TEST_CHILD=1");
  env_store.emplace_back("SORVANE_SIMULATE_DEVICE_LOSS=+3");
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
