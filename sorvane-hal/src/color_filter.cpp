/*
 * Recolours a rectangle of the target by recording two passes through the shared in-place pass
 * object: the caller's matrix on the way into the scratch, the identity on the way back. The
 * matrix is first regrouped into the uniform layout, then flattened to bytes, because the pass
 * object takes its uniforms untyped. The scratch is secured before the passes are recorded.
 */
#include "sorvane_hal/color_filter.hpp"

#include <array>
#include <cstring>

#include "color_filter_frag.spv.hpp"
#include "pasada_en_sitio.hpp"

namespace sorvane_hal {

namespace {

const detail::EtiquetasPasada kEtiquetas{
    "sorvane-color-filter-shader",    "sorvane-color-filter-bgl",       "sorvane-color-filter-pl",
    "sorvane-color-filter-pipe",      "sorvane-color-filter-sampler",   "sorvane-color-filter-scratch",
    "sorvane-color-filter-ubo-apply", "sorvane-color-filter-ubo-copy",  "sorvane-color-filter-bg-apply",
    "sorvane-color-filter-pass-apply", "sorvane-color-filter-bg-copy", "sorvane-color-filter-pass-copy",
};

std::array<uint8_t, sizeof(ColorParams)> bytes_de(const ColorParams& p) {
  std::array<uint8_t, sizeof(ColorParams)> b{};
  std::memcpy(b.data(), &p, sizeof p);
  return b;
}

}  // namespace

// Each matrix row is five wide, so the offsets sit at 4, 9, 14 and 19 and are gathered into bias.
// Green, for example, takes m[5] to m[8] as coefficients and m[9] as bias[1].
ColorParams params_de_matriz(const MatrizColor& m) {
  return ColorParams{{m[0], m[1], m[2], m[3]},
                     {m[5], m[6], m[7], m[8]},
                     {m[10], m[11], m[12], m[13]},
                     {m[15], m[16], m[17], m[18]},
                     {m[4], m[9], m[14], m[19]}};
}

// Defaulted here rather than in the header, where PasadaEnSitio is incomplete and unique_ptr could
// not delete it. A moved-from object holds a null p_, so assign to it before using it again.
ColorFilterCompositor::ColorFilterCompositor() = default;
ColorFilterCompositor::ColorFilterCompositor(ColorFilterCompositor&&) noexcept = default;
ColorFilterCompositor& ColorFilterCompositor::operator=(ColorFilterCompositor&&) noexcept = default;
ColorFilterCompositor::~ColorFilterCompositor() = default;

ColorFilterCompositor ColorFilterCompositor::create(const gpu::Device& device) {
  ColorFilterCompositor c;
  c.p_ = std::make_unique<detail::PasadaEnSitio>(detail::PasadaEnSitio::create(
      device, kEtiquetas, shaders::color_filter_frag, gpu::FilterMode::Nearest));
  return c;
}

void ColorFilterCompositor::apply(const gpu::Device& device, const gpu::Queue& queue,
                                  gpu::CommandEncoder& encoder, const gpu::TextureView& target, uint32_t width,
                                  uint32_t height, RectPx rect, const MatrizColor& matrix) {
  if (width == 0 || height == 0) return;
  const std::optional<Scissor> s = rect_a_pixeles(rect, width, height);
  if (!s) return;
  p_->asegurar_scratch(device, width, height);
  const auto apply_bytes = bytes_de(params_de_matriz(matrix));
  const auto copy_bytes = bytes_de(params_de_matriz(kMatrizIdentidad));
  // Both passes share one scissor: the copy needs no neighbouring rows, unlike the blur's second
  // pass.
  p_->dos_pasadas(device, queue, encoder, target, apply_bytes, *s, copy_bytes, *s);
}

gpu::Extent ColorFilterCompositor::scratch_size() const { return {p_->scratch_width, p_->scratch_height}; }

}  // namespace sorvane_hal
