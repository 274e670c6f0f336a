// Each iteration records the work, submits it and waits for the GPU, so
// the figures are whole GPU round trips on this machine's driver.

#include <benchmark/benchmark.h>

#include <optional>

#include "sorvane_hal/blur.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/overlay.hpp"
#include "sorvane_hal/window_surface.hpp"
#include "sorvane_raster/renderer.hpp"
#include "sorvane_ui/eventloop/over_stage.hpp"

namespace {

constexpr uint32_t kW = 960, kH = 540;

// Created on first use and never deleted, so no static destructor tears the device down at exit
// while something may still hold it.
sorvane_hal::Hal& hal() {
  static sorvane_hal::Hal* h = [] {
    auto r = sorvane_hal::Hal::new_inner();
    return r.ok() ? new sorvane_hal::Hal(std::move(r).value()) : nullptr;
  }();
  return *h;
}

void BM_Blur960x540(benchmark::State& state) {
  auto& h = hal();
  const float sigma = static_cast<float>(state.range(0));
  // Target and compositor are made once, outside the loop, so their creation is not timed.
  auto target = sorvane_hal::create_intermediate(h.device, kW, kH);
  auto blur = sorvane_hal::BlurCompositor::create(h.device);
  for (auto _ : state) {
    auto enc = h.device.create_command_encoder("bench-blur");
    // The region is the whole target, so the cost is that of a full 960 x 540 blur at this sigma.
    blur.blur(h.device, h.queue, enc, target.view, kW, kH, {0, 0, float(kW), float(kH)}, sigma);
    h.queue.submit(enc.finish());
    // Without this wait the loop would time only recording and queueing, and submitted work could
    // pile up between iterations.
    h.device.poll_wait();
  }
}
BENCHMARK(BM_Blur960x540)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// One frame's over-layer stage: a card-sized over-layer, served from the
// scratch (unchanged) or rendered again (moving every frame).
void BM_OverLayerPorFrame(benchmark::State& state) {
  using namespace sorvane_ui::eventloop;
  auto& h = hal();
  const bool cambia = state.range(0) != 0;
  auto renderer = std::move(sorvane_raster::Renderer::create(h)).value();
  const auto overlay = sorvane_hal::OverlayCompositor::create(h.device);
  auto target = sorvane_hal::create_intermediate(h.device, kW, kH);
  // Lives across the iterations, because a stage made anew each frame would have nothing from the
  // frame before to serve again.
  EtapaOver etapa([](std::string_view) {});
  float x = 300;
  for (auto _ : state) {
    // Steps between 300 and 303, both exact as floats, so the comparison holds and each frame
    // differs from the last.
    if (cambia) x = x == 300 ? 303 : 300;
    auto enc = h.device.create_command_encoder("bench-over");
    GpuOver g{h, enc, target.view, overlay, render_con(renderer, h)};
    PeticionOver p;
    p.presentes = true;
    // The 240 x 120 card grown by 8 px on each side: at x = 300 the box runs from 292 to 548
    // across and 192 to 328 down.
    p.caja = CajaOver{x - 8, 200 - 8, x + 240 + 8, 200 + 120 + 8};
    // Captures x by value, and shifts the card by the origin it is given: with ox = 292 and x =
    // 300 the fill starts at 8.
    p.pintar = [x](scene::Scene& s, float ox, float oy) {
      s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{0.2f, 0.4f, 0.9f, 0.9f},
             std::nullopt, scene::Rect{x - ox, 200 - oy, x + 240 - ox, 320 - oy});
      return true;
    };
    p.width = kW;
    p.height = kH;
    // Has to run before enc.finish(), since `g` carries this iteration's encoder.
    etapa.ejecutar(p, g, {});
    h.queue.submit(enc.finish());
    h.device.poll_wait();
  }
}
BENCHMARK(BM_OverLayerPorFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
