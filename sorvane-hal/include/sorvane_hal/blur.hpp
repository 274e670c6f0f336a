#pragma once
// Separable Gaussian blur of a rectangle of an Rgba8Unorm target, in place:
// horizontally from the target into a scratch of the target's size, then
// vertically back. Only records into the caller's encoder and stages the
// uniforms on the queue; the caller submits.

#include <cstdint>
#include <memory>
#include <optional>

#include "gpu/gpu.hpp"
#include "sorvane_hal/geometria_pasadas.hpp"

namespace sorvane_hal {

namespace detail {
struct PasadaEnSitio;
}

struct BlurScratch {
  gpu::Texture texture;
  gpu::TextureView view;
};

// The uniform record of one direction, 32 bytes.
struct BlurParams {
  float direction[2];
  float pixel_size[2];
  float sigma;
  float radius;
  float padding[2];
};
static_assert(sizeof(BlurParams) == 32);

class BlurCompositor {
 public:
  static BlurCompositor create(const gpu::Device& device);
  BlurCompositor(BlurCompositor&&) noexcept;
  BlurCompositor& operator=(BlurCompositor&&) noexcept;
  ~BlurCompositor();

  // Width and height are the target's; sigma is in pixels. Nothing for an
  // empty target, a rectangle with nothing inside the target, or sigma not
  // above 0.
  void blur(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
            const gpu::TextureView& target, uint32_t width, uint32_t height, RectPx rect, float sigma);

  // The scratch's size; (0, 0) before the first blur.
  gpu::Extent scratch_size() const;
  const gpu::Texture* scratch_texture() const;

 private:
  BlurCompositor();
  std::unique_ptr<detail::PasadaEnSitio> p_;
};

}  // namespace sorvane_hal
