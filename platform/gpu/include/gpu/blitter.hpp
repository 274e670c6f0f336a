#pragma once
// Draws one texture view onto another of another format: a full-target
// rectangle sampling the source. Used to put an Rgba8 target on a surface
// texture in the surface's own format.

#include <memory>

#include "gpu/gpu.hpp"

namespace gpu {

class TextureBlitter {
 public:
  TextureBlitter() = default;
  TextureBlitter(const Device& device, TextureFormat target_format);
  // Records one render pass into the encoder; the source needs
  // TextureBinding usage, the target RenderAttachment. The bind group of the
  // last source is kept, so a frame that blits the same view as the last
  // one makes none. Not for use from two threads at once.
  void copy(const Device& device, CommandEncoder& encoder, const TextureView& source,
            const TextureView& target) const;
  // Draws `source` once onto a small texture of the target format and
  // submits it, waiting for nothing: a software driver builds its code for
  // this draw on first use, which a caller runs ahead of the real one. Its
  // errors are dropped; the real draw reports its own.
  void prime(const Device& device, const Queue& queue, const TextureView& source) const;
  TextureFormat target_format() const { return format_; }

 private:
  BindGroup group_for(const Device& device, const TextureView& source) const;
  void record(CommandEncoder& encoder, const BindGroup& group, const TextureView& target) const;

  TextureFormat format_ = TextureFormat::Undefined;
  BindGroupLayout layout_;
  // The last source copied and its bind group; the group is made again
  // for any other view, also one made where the last one was.
  mutable std::weak_ptr<detail::TextureViewImpl> last_source_;
  mutable BindGroup last_group_;
  RenderPipeline pipeline_;
  Sampler sampler_;
};

}  // namespace gpu
