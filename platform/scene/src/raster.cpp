#include "scene/raster.hpp"

namespace scene {

base::Result<void, SceneError> rasterize(const Scene&, std::uint32_t width, std::uint32_t height,
                                         const Color&, std::span<std::uint8_t> out, PixelLayout) {
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) {
    return base::Err{SceneError::InvalidSize};
  }
  if (out.size() < std::size_t{width} * height * 4) return base::Err{SceneError::OutputTooSmall};
  return {};
}

struct Rasterizer::State {
  std::vector<std::uint8_t> pixels;
  bool cached = false;
};

Rasterizer::Rasterizer() : state_(std::make_unique<State>()) {}
Rasterizer::~Rasterizer() = default;
Rasterizer::Rasterizer(Rasterizer&&) noexcept = default;
Rasterizer& Rasterizer::operator=(Rasterizer&&) noexcept = default;

base::Result<std::span<const std::uint8_t>, SceneError> Rasterizer::render(
    const Scene& scene, std::optional<std::uint64_t>, std::uint32_t width, std::uint32_t height,
    const Color& base, PixelLayout layout) {
  state_->pixels.resize(std::size_t{width} * height * 4);
  auto r = rasterize(scene, width, height, base, state_->pixels, layout);
  if (!r) return base::Err{r.error()};
  return std::span<const std::uint8_t>(state_->pixels);
}

bool Rasterizer::last_was_cached() const { return state_->cached; }

}  // namespace scene
