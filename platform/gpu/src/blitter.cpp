#include "gpu/blitter.hpp"

#include "blit_frag.spv.hpp"
#include "blit_vert.spv.hpp"

namespace gpu {

TextureBlitter::TextureBlitter(const Device& device, TextureFormat target_format) : format_(target_format) {
  layout_ = device.create_bind_group_layout(
      {"gpu-blit-bgl",
       {{0, ShaderStage::Fragment, TextureBindingLayout{}}, {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
  auto pl = device.create_pipeline_layout({"gpu-blit-pl", {layout_}});
  auto vs = device.create_shader_module({"gpu-blit-vs", shaders::blit_vert});
  auto fs = device.create_shader_module({"gpu-blit-fs", shaders::blit_frag});
  RenderPipelineDescriptor pd;
  pd.label = "gpu-blit-pipe";
  pd.layout = pl;
  pd.vertex = {vs, "main"};
  pd.fragment = {fs, "main"};
  pd.target = {target_format, std::nullopt, ColorWrites::All};
  pipeline_ = device.create_render_pipeline(pd);
  sampler_ = device.create_sampler({.label = "gpu-blit-sampler"});
}

BindGroup TextureBlitter::group_for(const Device& device, const TextureView& source) const {
  return device.create_bind_group({"gpu-blit-bg", layout_, {{0, source}, {1, sampler_}}});
}

void TextureBlitter::copy(const Device& device, CommandEncoder& encoder, const TextureView& source,
                          const TextureView& target) const {
  const auto kept = last_source_.lock();
  if (!kept || kept != source.impl || !source.valid() || !source.texture().valid() || !last_group_.valid()) {
    last_group_ = group_for(device, source);
    last_source_ = source.impl;
  }
  record(encoder, last_group_, target);
}

void TextureBlitter::record(CommandEncoder& encoder, const BindGroup& group, const TextureView& target) const {
  // The rectangle covers every pixel of the target, so nothing is cleared
  // first: a software device clears with a pass of its own over the frame.
  // Two triangles that make a rectangle, not one past the target's
  // corners: a software rasteriser shades a screen-aligned rectangle whole,
  // without the per-tile coverage work of a triangle.
  RenderPass pass = encoder.begin_render_pass({"gpu-blit-pass", {target, LoadOp::Load, Color{0, 0, 0, 1}}});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group);
  pass.draw(6);
  pass.end();
}

void TextureBlitter::prime(const Device& device, const Queue& queue, const TextureView& source) const {
  device.push_error_scope(ErrorFilter::Validation);
  Texture sample = device.create_texture({"gpu-blit-prime", {16, 16}, 1, 1, format_, TextureUsage::RenderAttachment, {}});
  auto encoder = device.create_command_encoder("gpu-blit-prime");
  // A group of its own: priming may run on another thread than the copies.
  record(encoder, group_for(device, source), sample.create_view());
  queue.submit(encoder.finish());
  (void)device.pop_error_scope();
}

}  // namespace gpu
