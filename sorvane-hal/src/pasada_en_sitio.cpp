/*
 * Runs a fragment shader over a texture and leaves the result in that same texture, in two draws
 * through a scratch. create builds what does not depend on size; asegurar_scratch must then run
 * with the target's size before dos_pasadas, which uses the scratch without checking it. Both
 * draws share one pipeline, and differ in their parameters, scissor and direction.
 */
#include "pasada_en_sitio.hpp"

#include "pasada_vert.spv.hpp"

namespace sorvane_hal::detail {

PasadaEnSitio PasadaEnSitio::create(const gpu::Device& device, const EtiquetasPasada& etiquetas,
                                    std::span<const uint32_t> fragment, gpu::FilterMode filtro) {
  PasadaEnSitio p;
  // Only the address is kept, and later calls read labels through it, so etiquetas must outlive
  // the pass; a temporary would not do.
  p.etiquetas = &etiquetas;
  p.layout = device.create_bind_group_layout(
      {etiquetas.bgl,
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::FloatFilterable, false}},
        {1, gpu::ShaderStage::Fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}},
        {2, gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform, false, 0}}}});
  auto pl = device.create_pipeline_layout({etiquetas.pl, {p.layout}});
  // GLSL has one stage per module: both carry the pass's shader label.
  auto vs = device.create_shader_module({etiquetas.shader, shaders::pasada_vert});
  auto fs = device.create_shader_module({etiquetas.shader, fragment});
  gpu::RenderPipelineDescriptor pd;
  pd.label = etiquetas.pipe;
  pd.layout = pl;
  pd.vertex = {vs, "main"};
  pd.fragment = {fs, "main"};
  // There is no blend state: the shader's output replaces the pixel, alpha included. The format
  // must match both the scratch and the target, since one pipeline draws into each.
  pd.target = {gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::All};
  pd.primitive = {gpu::FrontFace::Ccw, gpu::CullMode::None};
  p.pipeline = device.create_render_pipeline(pd);
  gpu::SamplerDescriptor sd;
  sd.label = etiquetas.sampler;
  sd.mag_filter = filtro;
  sd.min_filter = filtro;
  sd.mipmap_filter = gpu::FilterMode::Nearest;
  p.sampler = device.create_sampler(sd);
  return p;
}

void PasadaEnSitio::asegurar_scratch(const gpu::Device& device, uint32_t W, uint32_t H) {
  // Calls with an unchanged size cost nothing, so this can run ahead of each use.
  if (scratch && scratch_width == W && scratch_height == H) return;
  ScratchPasada s;
  // The first pass renders into it and the second samples it, hence the two usages.
  s.texture = device.create_texture({etiquetas->scratch,
                                     {W, H},
                                     1,
                                     1,
                                     gpu::TextureFormat::Rgba8Unorm,
                                     gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment,
                                     {}});
  s.view = s.texture.create_view();
  // The new texture starts without the old one's contents; dos_pasadas fills the part it needs on
  // each call.
  scratch = std::move(s);
  scratch_width = W;
  scratch_height = H;
}

namespace {

gpu::Buffer buffer_de(const gpu::Device& device, const gpu::Queue& queue, const char* label,
                      std::span<const uint8_t> bytes) {
  auto b = device.create_buffer({label, bytes.size(), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  queue.write_buffer(b, 0, bytes);
  return b;
}

}  // namespace

void PasadaEnSitio::dos_pasadas(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                const gpu::TextureView& target, std::span<const uint8_t> params_1,
                                Scissor scissor_1, std::span<const uint8_t> params_2, Scissor scissor_2) const {
  const auto& e = *etiquetas;
  // Each pass has its own buffer, so writing the second set of parameters cannot change what the
  // first pass reads.
  auto ubo_1 = buffer_de(device, queue, e.ubo_1, params_1);
  auto ubo_2 = buffer_de(device, queue, e.ubo_2, params_2);

  // A pass cannot sample the texture it renders into, which is why the picture goes out to the
  // scratch and back.
  auto bg_1 = device.create_bind_group({e.bg_1, layout, {{0, target}, {1, sampler}, {2, gpu::BufferBinding{ubo_1}}}});
  {
    auto pass = encoder.begin_render_pass({e.pass_1, {scratch->view, gpu::LoadOp::Load, {}, gpu::StoreOp::Store}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bg_1);
    // Outside scissor_1 the scratch keeps whatever earlier calls left. If the second pass reads r
    // rows above and below its own area, scissor_1 must be larger by r, as crecer_en_vertical
    // makes it: y = 100, h = 50 with radio 8 becomes y = 92, h = 66.
    pass.set_scissor_rect(scissor_1.x, scissor_1.y, scissor_1.w, scissor_1.h);
    // Three vertices and no vertex buffer: one triangle that covers the target, cut by the
    // scissor.
    pass.draw(3, 1);
  }
  auto bg_2 =
      device.create_bind_group({e.bg_2, layout, {{0, scratch->view}, {1, sampler}, {2, gpu::BufferBinding{ubo_2}}}});
  {
    // Load matters here: the target's pixels outside scissor_2 must survive the pass.
    auto pass = encoder.begin_render_pass({e.pass_2, {target, gpu::LoadOp::Load, {}, gpu::StoreOp::Store}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bg_2);
    pass.set_scissor_rect(scissor_2.x, scissor_2.y, scissor_2.w, scissor_2.h);
    pass.draw(3, 1);
  }
}

}  // namespace sorvane_hal::detail
