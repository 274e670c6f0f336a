#pragma once
// What the blur and the colour filter share: a full-target triangle drawn
// from the target into a scratch of the target's size and back, each draw
// scissored, each with a uniform buffer of its own made for the call.

#include <cstdint>
#include <optional>
#include <span>

#include "gpu/gpu.hpp"
#include "sorvane_hal/geometria_pasadas.hpp"

namespace sorvane_hal::detail {

struct EtiquetasPasada {
  const char* shader;
  const char* bgl;
  const char* pl;
  const char* pipe;
  const char* sampler;
  const char* scratch;
  const char* ubo_1;
  const char* ubo_2;
  const char* bg_1;
  const char* pass_1;
  const char* bg_2;
  const char* pass_2;
};

struct ScratchPasada {
  gpu::Texture texture;
  gpu::TextureView view;
};

struct PasadaEnSitio {
  const EtiquetasPasada* etiquetas = nullptr;
  gpu::RenderPipeline pipeline;
  gpu::Sampler sampler;
  gpu::BindGroupLayout layout;
  std::optional<ScratchPasada> scratch;
  uint32_t scratch_width = 0;
  uint32_t scratch_height = 0;

  static PasadaEnSitio create(const gpu::Device& device, const EtiquetasPasada& etiquetas,
                              std::span<const uint32_t> fragment, gpu::FilterMode filtro);
  // A scratch of W x H, made anew when there is none or it has another size.
  void asegurar_scratch(const gpu::Device& device, uint32_t W, uint32_t H);
  // target -> scratch with the first parameters and scissor, then scratch
  // -> target with the second ones.
  void dos_pasadas(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                   const gpu::TextureView& target, std::span<const uint8_t> params_1, Scissor scissor_1,
                   std::span<const uint8_t> params_2, Scissor scissor_2) const;
};

}  // namespace sorvane_hal::detail
