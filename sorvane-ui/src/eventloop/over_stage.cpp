/*
 * Paints the over layer into a scratch texture and composites that texture onto the frame,
 * skipping the render when the picture has not changed. On each run, ejecutar derives a region
 * from the requested box, paints escena_, fingerprints it, and lets decidir_scratch say whether
 * the texture already holds that picture. scratch_ and huella_ belong together: huella_ describes
 * the last successful render into scratch_, so replacing the texture or failing a render must
 * clear it. The debug switch adds trace lines about what changed.
 */
#include "sorvane_ui/eventloop/over_stage.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "base/num.hpp"
#include "sorvane_raster/huella.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/switches.hpp"
#include "sorvane_ui/eventloop/timing.hpp"

namespace sorvane_ui::eventloop {

namespace {

constexpr float kCelda = 32.0f;

using Reloj = std::chrono::steady_clock;

// Gives 0 when either instant is missing, which is how the timings stay at 0 when no report was
// asked for.
uint64_t micros(std::optional<Reloj::time_point> a, std::optional<Reloj::time_point> b) {
  if (!a || !b) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(*b - *a).count());
}

std::optional<Reloj::time_point> instante(bool informe) {
  if (!informe) return std::nullopt;
  return Reloj::now();
}

}  // namespace

// A missing box is neutral here and the other one is returned as it is, whereas region_over reads
// a missing box as the whole frame.
std::optional<CajaOver> unir_cajas(std::optional<CajaOver> a, std::optional<CajaOver> b) {
  if (!a) return b;
  if (!b) return a;
  return CajaOver{base::min_f(a->x0, b->x0), base::min_f(a->y0, b->y0), base::max_f(a->x1, b->x1),
                  base::max_f(a->y1, b->y1)};
}

RegionOver region_over(std::optional<CajaOver> caja, uint32_t W, uint32_t H, bool fullframe) {
  const auto fw = static_cast<float>(W);
  const auto fh = static_cast<float>(H);
  const RegionOver completa{0, 0, fw, fh, false};
  if (fullframe || !caja) return completa;
  // Edges grow outward to multiples of 32 and are then clamped to the frame: x from 40 to 70
  // becomes 32 to 96, a width of 64. Small movements inside a cell thus keep the same scratch
  // size, which reuse depends on. A box wholly outside the frame ends up with no area and falls
  // back to the full frame.
  const float x0 = base::max_f(std::floor(caja->x0 / kCelda) * kCelda, 0.0f);
  const float y0 = base::max_f(std::floor(caja->y0 / kCelda) * kCelda, 0.0f);
  const float x1 = base::min_f(std::ceil(caja->x1 / kCelda) * kCelda, fw);
  const float y1 = base::min_f(std::ceil(caja->y1 / kCelda) * kCelda, fh);
  if (x1 > x0 && y1 > y0) return RegionOver{x0, y0, x1 - x0, y1 - y0, true};
  return completa;
}

// Each side is at least 1, so a frame of zero size still asks for a texture with some area.
std::pair<uint32_t, uint32_t> tamano_scratch(const RegionOver& r) {
  return {base::sat_cast<uint32_t>(base::max_f(r.w, 1.0f)), base::sat_cast<uint32_t>(base::max_f(r.h, 1.0f))};
}

InterruptoresOver InterruptoresOver::del_proceso() {
  return InterruptoresOver{over_off(), over_fullframe(), over_nocache(), over_debug()};
}

std::string texto_recorte(const RegionOver& r, uint32_t W, uint32_t H) {
  const double frame = static_cast<double>(W) * static_cast<double>(H);
  const double share = frame > 0 ? static_cast<double>(r.w) * static_cast<double>(r.h) / frame * 100.0 : 0.0;
  return fmt::format("[over] recorte {}x{} en ({},{}) — {:.1f}% del frame {}x{}", r.w, r.h, r.x, r.y, share, W, H);
}

// Compares just the indices both lists have and stops after 6 differences: {1, 2} against {1, 3,
// 9} gives one entry, [1] 2→3. NaN counts as different even from itself.
std::vector<std::string> cambios_de_coords(const std::vector<float>& antes, const std::vector<float>& ahora) {
  std::vector<std::string> out;
  const size_t n = std::min(antes.size(), ahora.size());
  for (size_t i = 0; i < n && out.size() < 6; ++i) {
    const bool distinto = std::isnan(antes[i]) || std::isnan(ahora[i]) || antes[i] != ahora[i];
    if (distinto) out.push_back(fmt::format("[{}] {}→{}", i, antes[i], ahora[i]));
  }
  return out;
}

std::string texto_traza(bool reusado, uint32_t sw, uint32_t sh, bool mismo_tamano,
                        const std::vector<std::string_view>& tramos, const std::vector<std::string>& coords) {
  const std::string cambio = tramos.empty() ? std::string("nada") : fmt::format("{}", fmt::join(tramos, ","));
  return fmt::format("[over] {} scratch {}x{} reusa={} cambió: {} | {}", reusado ? "ACIERTO" : "falla  ", sw, sh,
                     mismo_tamano, cambio, fmt::join(coords, " "));
}

// The returned function keeps references, so the renderer and the hal must outlive it.
RenderOver render_con(sorvane_raster::Renderer& renderer, const sorvane_hal::Hal& hal) {
  return [&renderer, &hal](const scene::Scene& s, const gpu::TextureView& view, uint32_t w,
                           uint32_t h) -> base::Result<void, std::string> {
    auto r = renderer.render_to_view(hal, s, view, w, h, {0.0f, 0.0f, 0.0f, 0.0f});
    if (!r.ok()) return base::Err{r.error().display()};
    return {};
  };
}

EtapaOver::EtapaOver() : avisos_(aviso_error) {}
EtapaOver::EtapaOver(Avisos avisos) : avisos_(std::move(avisos)) {}

// Both go together, so the next run with content makes a new texture and renders into it.
void EtapaOver::reset() {
  scratch_.reset();
  huella_.reset();
}

// True means the texture can be composited as it stands: same size, and both fingerprints present
// and equal. A missing fingerprint, as with nocache, forces a render into the existing texture.
bool EtapaOver::decidir_scratch(const gpu::Device& device, uint32_t sw, uint32_t sh,
                                std::optional<uint64_t> huella, bool& mismo_tamano) {
  mismo_tamano = scratch_ && scratch_->width == sw && scratch_->height == sh;
  if (mismo_tamano) return huella && huella_ && *huella == *huella_;
  Scratch s;
  // The layer hands out new textures cleared to transparent black, so a
  // render that fails on a new scratch composites nothing rather than
  // undefined memory.
  s.texture = device.create_texture({"sorvane-ui-over-scratch",
                                     {sw, sh},
                                     1,
                                     1,
                                     gpu::TextureFormat::Rgba8Unorm,
                                     gpu::TextureUsage::TextureBinding | gpu::TextureUsage::StorageBinding |
                                         gpu::TextureUsage::RenderAttachment,
                                     {}});
  s.view = s.texture.create_view();
  s.width = sw;
  s.height = sh;
  scratch_ = std::move(s);
  huella_.reset();
  return false;
}

// Each call stores this scene's sections and coordinates as the baseline for the next, so the
// trace shows what changed since the last traced run.
void EtapaOver::trazar(const scene::Scene& s, bool reusado, uint32_t sw, uint32_t sh, bool mismo_tamano) {
  const auto tramos = sorvane_raster::huella::huella_por_tramo(s);
  std::vector<std::string_view> cambiados;
  for (size_t i = 0; i < tramos.size(); ++i) {
    if (tramos[i].second != tramos_previos_[i]) cambiados.push_back(tramos[i].first);
    tramos_previos_[i] = tramos[i].second;
  }
  std::vector<float> coords = sorvane_raster::huella::coords_de_paths(s);
  const std::vector<std::string> textos = cambios_de_coords(coords_previas_, coords);
  coords_previas_ = std::move(coords);
  avisos_(texto_traza(reusado, sw, sh, mismo_tamano, cambiados, textos));
}

ResultadoOver EtapaOver::ejecutar(const PeticionOver& p, GpuOver& g, const InterruptoresOver& sw) {
  ResultadoOver out;
  // 1. Presence.
  if (!p.presentes || sw.off) return out;
  // 2.
  const auto o0 = instante(p.informe);
  // 3-4. Box and region.
  const RegionOver region = region_over(p.caja, p.width, p.height, sw.fullframe);
  // 5.
  if (sw.debug && region.recortada) avisos_(texto_recorte(region, p.width, p.height));
  // 6. Paint.
  escena_.reset();
  // A missing painter counts as no content; paint_us is still filled in before the early return.
  const bool contenido = p.pintar && p.pintar(escena_, region.x, region.y);
  // 7.
  const auto o1 = instante(p.informe);
  out.paint_us = micros(o0, o1);
  // 8. Nothing painted: nothing composited, no GPU work.
  if (!contenido) {
    escena_.reset();
    return out;
  }
  // 9-11. Scratch size, fingerprint, reuse.
  const auto [ancho, alto] = tamano_scratch(region);
  const std::optional<uint64_t> huella =
      sw.nocache ? std::nullopt : sorvane_raster::huella::huella_escena(escena_);
  bool mismo_tamano = false;
  const bool reusado = decidir_scratch(g.hal.device, ancho, alto, huella, mismo_tamano);
  out.reusado = reusado;
  // 12.
  if (sw.debug) trazar(escena_, reusado, ancho, alto, mismo_tamano);
  // 13.
  if (!scratch_) fallo_invariante("scratch recién puesta");
  // 14.
  const auto o2 = instante(p.informe);
  // This span covers the fingerprint, the choice of scratch and, in debug, the trace.
  out.tex_us = micros(o1, o2);
  // 15. Render unless reused.
  if (!reusado) {
    auto r = g.render(escena_, scratch_->view, ancho, alto);
    if (r.ok()) {
      // Recorded only once the render has succeeded. A failure clears it instead, so an identical
      // scene on the next run is rendered again rather than taken as a hit.
      huella_ = huella;
    } else {
      avisos_(fmt::format("render over-layer error: {}", r.error()));
      huella_.reset();
    }
  }
  // 16.
  const auto o3 = instante(p.informe);
  out.raster_us = micros(o2, o3);
  // 17. Composite at the region's origin and size.
  g.overlay.composite_rect(g.hal.device, g.hal.queue, g.encoder, g.target_a, scratch_->view,
                           {region.x, region.y, region.w, region.h}, p.width, p.height);
  out.compuesto = true;
  // 18.
  escena_.reset();
  return out;
}

}  // namespace sorvane_ui::eventloop
