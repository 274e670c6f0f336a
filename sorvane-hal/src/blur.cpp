#include "sorvane_hal/blur.hpp"

#include <array>
#include <cstring>

#include "blur_frag.spv.hpp"
#include "pasada_en_sitio.hpp"

namespace sorvane_hal {

namespace {

const detail::EtiquetasPasada kEtiquetas{
    "sorvane-blur-shader", "sorvane-blur-bgl",  "sorvane-blur-pl",    "sorvane-blur-pipe",
    "sorvane-blur-sampler", "sorvane-blur-scratch", "sorvane-blur-ubo-h", "sorvane-blur-ubo-v",
    "sorvane-blur-bg-h",   "sorvane-blur-pass-h", "sorvane-blur-bg-v",  "sorvane-blur-pass-v",
};

std::array<uint8_t, sizeof(BlurParams)> bytes_de(const BlurParams& p) {
  std::array<uint8_t, sizeof(BlurParams)> b{};
  std::memcpy(b.data(), &p, sizeof p);
  return b;
}

}  // namespace

BlurCompositor::BlurCompositor() = default;
BlurCompositor::BlurCompositor(BlurCompositor&&) noexcept = default;
BlurCompositor& BlurCompositor::operator=(BlurCompositor&&) noexcept = default;
BlurCompositor::~BlurCompositor() = default;

BlurCompositor BlurCompositor::create(const gpu::Device& device) {
  BlurCompositor c;
  c.p_ = std::make_unique<detail::PasadaEnSitio>(
      detail::PasadaEnSitio::create(device, kEtiquetas, shaders::blur_frag, gpu::FilterMode::Linear));
  return c;
}

void BlurCompositor::blur(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                          const gpu::TextureView& target, uint32_t width, uint32_t height, RectPx rect,
                          float sigma) {
  // Written as a negation so that a NaN sigma does nothing too.
  if (width == 0 || height == 0 || !(sigma > 0.0f)) return;
  const std::optional<Scissor> s = rect_a_pixeles(rect, width, height);
  if (!s) return;
  p_->asegurar_scratch(device, width, height);
  const float radius = radio_blur(sigma);
  const float px = 1.0f / static_cast<float>(width);
  const float py = 1.0f / static_cast<float>(height);
  const BlurParams h{{1.0f, 0.0f}, {px, py}, sigma, radius, {0.0f, 0.0f}};
  const BlurParams v{{0.0f, 1.0f}, {px, py}, sigma, radius, {0.0f, 0.0f}};
  // The vertical pass reads scratch rows up to the radius above and below
  // the rectangle; the horizontal pass writes those rows too, so none of
  // them holds what an earlier call left in the scratch.
  const Scissor horizontal = crecer_en_vertical(*s, static_cast<uint32_t>(radius), height);
  const auto bh = bytes_de(h);
  const auto bv = bytes_de(v);
  p_->dos_pasadas(device, queue, encoder, target, bh, horizontal, bv, *s);
}

gpu::Extent BlurCompositor::scratch_size() const { return {p_->scratch_width, p_->scratch_height}; }

const gpu::Texture* BlurCompositor::scratch_texture() const {
  return p_->scratch ? &p_->scratch->texture : nullptr;
}

}  // namespace sorvane_hal
