/*
 * Draws a source texture over a target with alpha blending, either across the whole target or
 * inside a rectangle. The pipeline, sampler and a small uniform buffer are made once in create;
 * composite and composite_rect only work out the clip-space corners and pass them to
 * composite_ndc, which records the draw in the caller's encoder. Whether the source colour is
 * already multiplied by its alpha is settled at creation, since the blend state is part of the
 * pipeline.
 */
#include "sorvane_hal/overlay.hpp"

#include <array>
#include <cstring>

#include "overlay_frag.spv.hpp"
#include "overlay_vert.spv.hpp"
#include "sorvane_hal/entorno.hpp"

namespace sorvane_hal {

MezclaOverlay leer_mezcla(const std::optional<std::string>& valor) {
  // Only the exact word selects Recta; an unset variable or another value falls to
  // Premultiplicada.
  return valor && *valor == "straight" ? MezclaOverlay::Recta : MezclaOverlay::Premultiplicada;
}

gpu::BlendState blend_de(MezclaOverlay m) {
  using F = gpu::BlendFactor;
  const gpu::BlendComponent alpha{F::One, F::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  // Only the colour's source factor differs. White at alpha 0.5 over black should give 0.5: a
  // straight texel holds 1.0 and needs SrcAlpha, a premultiplied one already holds 0.5 and needs
  // One. With One, the straight texel would come out at 1.0.
  const gpu::BlendComponent color = m == MezclaOverlay::Recta
                                        ? gpu::BlendComponent{F::SrcAlpha, F::OneMinusSrcAlpha, gpu::BlendOperation::Add}
                                        : gpu::BlendComponent{F::One, F::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  return {color, alpha};
}

OverlayCompositor OverlayCompositor::create(const gpu::Device& device) {
  // leer_switch trims and lowers the value in ASCII.
  return create(device, leer_mezcla(leer_switch("SORVANE_OVERLAY_BLEND")));
}

OverlayCompositor OverlayCompositor::create(const gpu::Device& device, MezclaOverlay mezcla) {
  OverlayCompositor c;
  c.mezcla_ = mezcla;
  auto vs = device.create_shader_module({"sorvane-overlay-composite", shaders::overlay_vert});
  auto fs = device.create_shader_module({"sorvane-overlay-composite", shaders::overlay_frag});
  // The binding numbers must agree with the shaders and with the group built in composite_ndc. The
  // uniform is visible to the vertex stage because it holds the rectangle's corners, not a colour.
  c.layout_ = device.create_bind_group_layout(
      {"sorvane-overlay-bgl",
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::FloatFilterable, false}},
        {1, gpu::ShaderStage::Fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}},
        {2, gpu::ShaderStage::Vertex, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform, false, 0}}}});
  auto pl = device.create_pipeline_layout({"sorvane-overlay-pl", {c.layout_}});
  gpu::RenderPipelineDescriptor pd;
  pd.label = "sorvane-overlay-pipe";
  pd.layout = pl;
  pd.vertex = {vs, "main"};
  pd.fragment = {fs, "main"};
  // The format is fixed, so the target view must be Rgba8Unorm, as the intermediates of the
  // surfaces are.
  pd.target = {gpu::TextureFormat::Rgba8Unorm, blend_de(mezcla), gpu::ColorWrites::All};
  c.pipeline_ = device.create_render_pipeline(pd);
  gpu::SamplerDescriptor sd;
  sd.label = "sorvane-overlay-sampler";
  c.sampler_ = device.create_sampler(sd);  // nearest everywhere, clamp to edge, lod 0..32
  // Sixteen bytes: the four floats of one Ndc, in the order x0, y0, x1, y1.
  c.uniforms_ = device.create_buffer(
      {"sorvane-overlay-uniforms", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  return c;
}

void OverlayCompositor::composite_ndc(const gpu::Device& device, const gpu::Queue& queue,
                                      gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                      const gpu::TextureView& source, Ndc d) const {
  const std::array<float, 4> rect{d.x0, d.y0, d.x1, d.y1};
  std::array<uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), rect.data(), bytes.size());
  queue.write_buffer(uniforms_, 0, bytes);
  // Made per call because the source view may change from one call to the next.
  auto group = device.create_bind_group(
      {"sorvane-overlay-bg", layout_, {{0, source}, {1, sampler_}, {2, gpu::BufferBinding{uniforms_}}}});
  // Load keeps what the target already shows; a clear would leave the overlay alone on an empty
  // picture.
  auto pass = encoder.begin_render_pass(
      {"sorvane-overlay-composite-pass", {target, gpu::LoadOp::Load, {}, gpu::StoreOp::Store}});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group);
  // No vertex buffer is bound: the six vertices, two triangles, get their place from the vertex
  // index and the uniform.
  pass.draw(6, 1);
}

void OverlayCompositor::composite_rect(const gpu::Device& device, const gpu::Queue& queue,
                                       gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                       const gpu::TextureView& source, RectPx rect, uint32_t width,
                                       uint32_t height) const {
  // width and height are the target's size in pixels, not the source's; the source is stretched
  // over rect.
  composite_ndc(device, queue, encoder, target, source, ndc_de_rect(rect, width, height));
}

void OverlayCompositor::composite(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                  const gpu::TextureView& target, const gpu::TextureView& source) const {
  composite_ndc(device, queue, encoder, target, source, kNdcCompleto);
}

}  // namespace sorvane_hal
