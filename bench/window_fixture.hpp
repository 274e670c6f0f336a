#pragma once
// A real window surface for the benchmarks: an SDL window on the X display,
// the GPU stack on the machine's Vulkan driver and the window surface the
// toolkit draws through, as the program makes them. The bare present (an
// acquire and present with nothing drawn) is the floor every frame that
// reaches the screen is measured against; the floor of the bare present is
// the window system's copy of a frame, measured by putting the same pixels
// into the same kind of window with the X library and waiting for the
// server to have them.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "gpu/blitter.hpp"
#include "minimal_present.hpp"
#include "gpu/sdl_window.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/window_surface.hpp"

namespace bench {

struct WindowFixture {
  SDL_Window* sdl = nullptr;
  std::optional<sorvane_hal::Hal> hal;
  std::optional<sorvane_hal::WindowSurface> surface;

  // False without a display or a GPU adapter.
  bool open(int w, int h) {
    if (!std::getenv("DISPLAY")) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    sdl = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_SHOWN);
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
  ~WindowFixture() {
    if (hal) hal->device.poll_wait();
    surface.reset();
    hal.reset();
    if (sdl) SDL_DestroyWindow(sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// A time summed over the run's frames, in milliseconds a frame.
inline double ms_per_frame(const benchmark::State& state, std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
}

// Frames a fresh window and device present before any is measured: the
// driver's first-use work and the window's mapping stay out of the figures.
inline constexpr int kWarmUpFrames = 30;

// Frames of a w × h window (state.range(0), state.range(1)), each an
// acquire and a present, back to back or each after a wait of `pace`; with
// `upload`, a whole frame of CPU pixels is written into target A between
// them, as the renderer's worst case does. The acquire and present
// counters are medians over the measured frames.
inline void present_frames(benchmark::State& state, bool upload, Clock::duration pace = {}) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  WindowFixture s;
  if (!s.open(static_cast<int>(w), static_cast<int>(h))) {
    state.SkipWithError("no X display or no GPU adapter");
    return;
  }
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 0x80);
  const auto one = [&](Clock::duration& acquiring, Clock::duration& presenting) {
    const auto t0 = Clock::now();
    auto frame = s.surface->acquire();
    acquiring = Clock::now() - t0;
    if (!frame.ok()) return;
    if (upload) {
      pixels[0]++;
      s.hal->queue.write_texture({frame->target_a.texture()}, pixels, {0, w * 4, h}, {w, h});
    }
    const auto t1 = Clock::now();
    s.surface->present(std::move(frame).value(), *s.hal);
    presenting = Clock::now() - t1;
  };
  Clock::duration a{}, p{};
  for (int i = 0; i < kWarmUpFrames; ++i) one(a, p);
  std::vector<Clock::duration> acquires, presents;
  count_instructions(true);
  for (auto _ : state) {
    wait_pace(state, pace);
    a = p = {};
    one(a, p);
    acquires.push_back(a);
    presents.push_back(p);
  }
  s.hal->device.poll_wait();
  count_instructions(false);
  state.counters["acquire_ms"] = median_ms(acquires);
  state.counters["present_ms"] = median_ms(presents);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The bare present in its two parts, to tell where its time goes: the draw
// of target A onto the surface texture in the surface's format (submitted
// and waited for), then the hand-over of that image to the window system
// (the present of an empty submission). The parts' sum is a little more
// than the bare present, which does not wait in between.
inline void present_parts(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  WindowFixture s;
  if (!s.open(static_cast<int>(w), static_cast<int>(h))) {
    state.SkipWithError("no X display or no GPU adapter");
    return;
  }
  const gpu::TextureBlitter blit(s.hal->device, s.surface->configuracion().format);
  for (int i = 0; i < kWarmUpFrames; ++i)
    if (auto frame = s.surface->acquire(); frame.ok()) s.surface->present(std::move(frame).value(), *s.hal);
  Clock::duration drawing{}, handing{};
  for (auto _ : state) {
    auto frame = s.surface->acquire();
    if (!frame.ok()) continue;
    const auto t0 = Clock::now();
    auto enc = s.hal->device.create_command_encoder("bench-blit");
    blit.copy(s.hal->device, enc, frame->target_a, frame->surface_view);
    s.hal->queue.submit(enc.finish());
    s.hal->device.poll_wait();
    const auto t1 = Clock::now();
    frame->surface_texture.present();
    handing += Clock::now() - t1;
    drawing += t1 - t0;
  }
  s.hal->device.poll_wait();
  state.counters["draw_ms"] = ms_per_frame(state, drawing);
  state.counters["hand_over_ms"] = ms_per_frame(state, handing);
}

// The floor of a present on X: a w × h frame (state.range(0), state.range(1))
// of 32-bit pixels put into an SDL window of that size, each iteration a
// full put and a round trip that returns once the server has copied it into
// the window; the pixels go through the socket (XPutImage) or, with `shm`,
// through a segment shared with the server (MIT-SHM's XShmPutImage).
void put_image_frames(benchmark::State& state, bool shm = false);

}  // namespace bench
