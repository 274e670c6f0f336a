#pragma once
// A 4 x 5 colour matrix applied in place to a rectangle of an Rgba8Unorm
// target, on the stored channel values as they are (no unpremultiplying, no
// colour-space conversion), clamped to 0..1. Filtered into a scratch of the
// target's size, then copied back with the identity.

#include <array>
#include <cstdint>
#include <memory>

#include "gpu/gpu.hpp"
#include "sorvane_hal/geometria_pasadas.hpp"

namespace sorvane_hal {

namespace detail {
struct PasadaEnSitio;
}

// Row-major: four rows (red, green, blue, alpha) of four coefficients and
// an offset.
using MatrizColor = std::array<float, 20>;

inline constexpr MatrizColor kMatrizIdentidad{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

// The uniform record, 80 bytes: one row per output channel, then the bias.
struct ColorParams {
  float r[4];
  float g[4];
  float b[4];
  float a[4];
  float bias[4];
};
static_assert(sizeof(ColorParams) == 80);

ColorParams params_de_matriz(const MatrizColor& m);

class ColorFilterCompositor {
 public:
  static ColorFilterCompositor create(const gpu::Device& device);
  ColorFilterCompositor(ColorFilterCompositor&&) noexcept;
  ColorFilterCompositor& operator=(ColorFilterCompositor&&) noexcept;
  ~ColorFilterCompositor();

  // Nothing for an empty target or a rectangle with nothing inside it.
  void apply(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
             const gpu::TextureView& target, uint32_t width, uint32_t height, RectPx rect,
             const MatrizColor& matrix);

  gpu::Extent scratch_size() const;

 private:
  ColorFilterCompositor();
  std::unique_ptr<detail::PasadaEnSitio> p_;
};

}  // namespace sorvane_hal
