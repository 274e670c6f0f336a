#pragma once
// Draws one texture view onto another of another format: a full-target
// triangle sampling the source. Used to put an Rgba8 target on a surface
// texture in the surface's own format.

#include "gpu/gpu.hpp"

namespace gpu {

class TextureBlitter {
 public:
  TextureBlitter() = default;
  TextureBlitter(const Device& device, TextureFormat target_format);
  // Records one render pass into the encoder; the source needs
  // TextureBinding usage, the target RenderAttachment.
  void copy(const Device& device, CommandEncoder& encoder, const TextureView& source,
            const TextureView& target) const;
  // Draws `source` once onto a small texture of the target format and
  // submits it, waiting for nothing: a software driver builds its code for
  // this draw on first use, which a caller runs ahead of the real one. Its
  // errors are dropped; the real draw reports its own.
  void prime(const Device& device, const Queue& queue, const TextureView& source) const;
  TextureFormat target_format() const { return format_; }

 private:
  TextureFormat format_ = TextureFormat::Undefined;
  BindGroupLayout layout_;
  RenderPipeline pipeline_;
  Sampler sampler_;
};

}  // namespace gpu
