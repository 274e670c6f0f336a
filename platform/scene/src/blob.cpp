#include "scene/blob.hpp"

#include <atomic>

#include "scene/brush.hpp"

namespace scene {

namespace {
// Fixed start, so identities repeat from run to run for the same sequence of
// creations.
std::atomic<std::uint64_t> g_next_id{1};
}  // namespace

Blob Blob::make(std::vector<std::uint8_t> bytes) {
  auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const std::span<const std::uint8_t> view(*data);
  return share(std::move(data), view);
}

Blob Blob::share(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes) {
  Blob b;
  b.owner_ = std::move(owner);
  b.bytes_ = bytes;
  b.id_ = g_next_id.fetch_add(1, std::memory_order_relaxed);
  return b;
}

ImageData ImageData::make(std::vector<std::uint8_t> pixels, ImageFormat format, ImageAlphaType alpha,
                          std::uint32_t width, std::uint32_t height) {
  return {Blob::make(std::move(pixels)), format, alpha, width, height};
}

}  // namespace scene
