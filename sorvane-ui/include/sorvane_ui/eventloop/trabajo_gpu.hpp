#pragma once
// The GPU step of a full frame on the real GPU layer: the frame's GPU work
// recorded into one encoder on target A, submitted only when something was
// recorded, so a frame without effects costs no submit.

#include <cstdint>

#include "gpu/gpu.hpp"
#include "sorvane_hal/blur.hpp"
#include "sorvane_hal/color_filter.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/overlay.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/over_stage.hpp"

namespace sorvane_ui::eventloop {

inline constexpr const char* kEtiquetaEncoderFrame = "sorvane-ui-gpu-paint";
inline constexpr const char* kEtiquetaEncoderSecundaria = "sorvane-ui-sec-gpu";

struct PasadasGpu {
  sorvane_hal::BlurCompositor& blur;
  sorvane_hal::ColorFilterCompositor& filtro;
  sorvane_hal::OverlayCompositor& overlay;
};

// Backdrop blurs, node effects, GPU paint callbacks, then the over-layer
// stage (rendering its scene with `render`); whether GPU work was recorded.
bool grabar_trabajo_gpu(sorvane_hal::Hal& hal, const PasadasGpu& pasadas, gpu::TextureView& target_a,
                        TrabajoGpu& trabajo, const RenderOver& render);

// A secondary window's GPU step: its GPU paint callbacks alone, in an
// encoder of their own, submitted only when a callback ran; whether one ran.
bool grabar_pintores_secundaria(sorvane_hal::Hal& hal, gpu::TextureView& target, std::uint32_t width,
                                std::uint32_t height, const PintarGpu& pintores);

}  // namespace sorvane_ui::eventloop
