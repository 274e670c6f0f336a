#pragma once
// The Msg-free callbacks a view can carry: painting into the vector scene,
// into the overlay scene, and with the GPU directly. The scene, the
// typesetter and the GPU objects are only passed through by reference.

#include <cstdint>

#include "sorvane_compositor/shared_fn.hpp"

namespace scene {
class Scene;
}
namespace sorvane_text {
class Typesetter;
}
namespace gpu {
class Device;
class Queue;
class CommandEncoder;
class TextureView;
}  // namespace gpu

namespace sorvane_compositor {

// (scene, typesetter, node x, y, width, height): draws in layout coordinates.
using PaintFn = SharedFn<void(scene::Scene&, sorvane_text::Typesetter&, float, float, float, float)>;

// (overlay scene, typesetter, node rectangle relative to the overlay origin).
using OverPaintFn = SharedFn<void(scene::Scene&, sorvane_text::Typesetter&, float, float, float, float)>;

// (device, queue, encoder, target view, node x, y, width, height, target
// width, target height).
using GpuPaintFn = SharedFn<void(gpu::Device&, gpu::Queue&, gpu::CommandEncoder&, gpu::TextureView&, float,
                                 float, float, float, std::uint32_t, std::uint32_t)>;

}  // namespace sorvane_compositor
