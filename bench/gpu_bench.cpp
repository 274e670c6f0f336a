// Present-only and upload + present frame rates of a window surface, at
// the window sizes the program uses. Each iteration is one frame; the
// frames-per-second counter is the figure.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "gpu/sdl_window.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/window_surface.hpp"

namespace {

struct Setup {
  SDL_Window* sdl = nullptr;
  std::optional<sorvane_hal::Hal> hal;
  std::optional<sorvane_hal::WindowSurface> surface;
  gpu::Texture staging;

  bool open(int w, int h) {
    if (!std::getenv("DISPLAY")) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    sdl = SDL_CreateWindow("gpu bench", 0, 0, w, h, SDL_WINDOW_SHOWN);
    if (!sdl) return false;
    for (int i = 0; i < 10; ++i) SDL_PumpEvents(), SDL_Delay(5);
    auto ventana = gpu::sdl_window(sdl);
    auto h1 = sorvane_hal::Hal::new_inner();
    if (!h1.ok()) return false;
    hal.emplace(std::move(h1).value());
    auto ws = sorvane_hal::WindowSurface::create(*hal, ventana);
    if (!ws.ok()) return false;
    surface.emplace(std::move(ws).value());
    return true;
  }
  ~Setup() {
    surface.reset();
    hal.reset();
    if (sdl) SDL_DestroyWindow(sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

void frames(benchmark::State& state, bool upload) {
  const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  Setup s;
  if (!s.open(static_cast<int>(w), static_cast<int>(h))) {
    state.SkipWithError("no X display or no GPU adapter");
    return;
  }
  std::vector<uint8_t> pixels(size_t{w} * h * 4, 0x80);
  for (auto _ : state) {
    auto frame = s.surface->acquire();
    if (!frame.ok()) continue;
    if (upload) {
      // What the renderer does each frame: the CPU raster into target A.
      pixels[0]++;
      s.hal->queue.write_texture({frame->target_a.texture()},
                                 pixels, {0, w * 4, h}, {w, h});
    }
    s.surface->present(std::move(frame).value(), *s.hal);
  }
  s.hal->device.poll_wait();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PresentOnly(benchmark::State& state) { frames(state, false); }
void BM_UploadAndPresent(benchmark::State& state) { frames(state, true); }

BENCHMARK(BM_PresentOnly)->Args({960, 540})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadAndPresent)->Args({960, 540})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
