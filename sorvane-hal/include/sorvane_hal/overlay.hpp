#pragma once
// Draws one texture, stretched with nearest sampling, over a rectangle of
// an Rgba8Unorm target with alpha blending. The destination travels in the
// object's single uniform buffer, staged on the queue when a call is
// recorded: every composite recorded before one submission draws at the
// destination written last. One composite per submission gives each its
// own rectangle.

#include <optional>
#include <string>

#include "gpu/gpu.hpp"
#include "sorvane_hal/geometria_pasadas.hpp"

namespace sorvane_hal {

// Premultiplied sources by default; SORVANE_OVERLAY_BLEND = "straight"
// (trimmed, any ASCII case) for straight ones.
enum class MezclaOverlay { Premultiplicada, Recta };

// The pure reading of the switch's normalised value; no notice either way.
MezclaOverlay leer_mezcla(const std::optional<std::string>& valor);
gpu::BlendState blend_de(MezclaOverlay m);

class OverlayCompositor {
 public:
  // Reads SORVANE_OVERLAY_BLEND now: the blend is fixed for the object's life.
  static OverlayCompositor create(const gpu::Device& device);
  static OverlayCompositor create(const gpu::Device& device, MezclaOverlay mezcla);

  void composite_ndc(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                     const gpu::TextureView& target, const gpu::TextureView& source, Ndc destino) const;
  // The rectangle in target pixels; a target width or height of 0 counts as 1.
  void composite_rect(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                      const gpu::TextureView& target, const gpu::TextureView& source, RectPx rect,
                      uint32_t width, uint32_t height) const;
  // Over the whole target.
  void composite(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                 const gpu::TextureView& target, const gpu::TextureView& source) const;

  MezclaOverlay mezcla() const { return mezcla_; }

 private:
  OverlayCompositor() = default;
  gpu::RenderPipeline pipeline_;
  gpu::Sampler sampler_;
  gpu::BindGroupLayout layout_;
  gpu::Buffer uniforms_;
  MezclaOverlay mezcla_ = MezclaOverlay::Premultiplicada;
};

}  // namespace sorvane_hal
