/*
 * Records a frame's GPU work after the scene is drawn: backdrop blurs, effects, painters, then the
 * over stage. All of them share one encoder and target_a, so the order is visible in the result:
 * each pass works on what earlier ones left. The encoder is submitted once, and only if something
 * was recorded; the return value tells the caller which case it was.
 */
#include "sorvane_ui/eventloop/trabajo_gpu.hpp"

#include <type_traits>
#include <variant>

#include "sorvane_hal/geometria_pasadas.hpp"

namespace sorvane_ui::eventloop {

namespace {

sorvane_hal::RectPx px(const RectGpu& r) { return {r.x, r.y, r.w, r.h}; }

bool dentro(const RectGpu& r, std::uint32_t W, std::uint32_t H) {
  // The size is checked first, so an empty target never reaches the pixel conversion.
  return W > 0 && H > 0 && sorvane_hal::rect_a_pixeles(px(r), W, H).has_value();
}

// Whether the blur pass records anything for this rectangle of a W x H
// target: a positive sigma and part of the rectangle inside the target.
bool desenfoque_graba(const DesenfoqueGpu& d, std::uint32_t W, std::uint32_t H) {
  return d.sigma > 0 && dentro(d.rect, W, H);
}

// Whether the colour filter records anything: part of the rectangle inside
// the target.
bool matriz_graba(const MatrizGpu& m, std::uint32_t W, std::uint32_t H) { return dentro(m.rect, W, H); }

}  // namespace

bool grabar_trabajo_gpu(sorvane_hal::Hal& hal, const PasadasGpu& pasadas, gpu::TextureView& target_a,
                        TrabajoGpu& t, const RenderOver& render) {
  const std::uint32_t W = t.width;
  const std::uint32_t H = t.height;
  gpu::CommandEncoder encoder = hal.device.create_command_encoder(kEtiquetaEncoderFrame);
  bool grabado = false;

  for (const DesenfoqueGpu& d : t.backdrop) {
    if (!desenfoque_graba(d, W, H)) continue;
    pasadas.blur.blur(hal.device, hal.queue, encoder, target_a, W, H, px(d.rect), d.sigma);
    grabado = true;
  }
  for (const EfectoGpu& e : t.efectos) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, DesenfoqueGpu>) {
            // This return leaves only the lambda; the loop goes on with the next effect.
            if (!desenfoque_graba(v, W, H)) return;
            pasadas.blur.blur(hal.device, hal.queue, encoder, target_a, W, H, px(v.rect), v.sigma);
          } else {
            if (!matriz_graba(v, W, H)) return;
            pasadas.filtro.apply(hal.device, hal.queue, encoder, target_a, W, H, px(v.rect), v.matrix);
          }
          grabado = true;
        },
        e);
  }
  // The painters' return value says whether they recorded anything, so false alone does not cause
  // a submit.
  if (t.pintores && t.pintores(hal.device, hal.queue, encoder, target_a, W, H)) grabado = true;

  if (t.etapa) {
    GpuOver g{hal, encoder, target_a, pasadas.overlay, render};
    const ResultadoOver r = t.etapa->ejecutar(t.over, g, t.interruptores);
    // Running the stage is not enough to submit; it must have composited.
    if (r.compuesto) grabado = true;
    if (t.medir) t.resultado_over = r;
  }
  // Taken before the submit, so the stamp leaves out its cost, and it is set even when nothing is
  // submitted.
  if (t.medir) t.antes_de_enviar = shell::Clock::now();

  // Nothing recorded: the encoder is dropped unsubmitted.
  if (grabado) hal.queue.submit(encoder.finish());
  return grabado;
}

bool grabar_pintores_secundaria(sorvane_hal::Hal& hal, gpu::TextureView& target, std::uint32_t width,
                                std::uint32_t height, const PintarGpu& pintores) {
  if (!pintores) return false;
  gpu::CommandEncoder encoder = hal.device.create_command_encoder(kEtiquetaEncoderSecundaria);
  // On false the encoder goes out of scope unsubmitted, and whatever was recorded in it never
  // runs.
  if (!pintores(hal.device, hal.queue, encoder, target, width, height)) return false;
  hal.queue.submit(encoder.finish());
  return true;
}

}  // namespace sorvane_ui::eventloop
