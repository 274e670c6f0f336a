#pragma once
// The over-layer stage of a full frame: the over-layers (nodes flagged as
// over layers and over painters) are painted into a scene of their own,
// rendered into a scratch texture the size of their box snapped to 32-pixel
// cells, and composited onto the frame's target A after the effect passes.
// The scratch survives between frames and is rendered again only when the
// over-layer scene's fingerprint or the scratch size changes.
//
// The compositor's share (the box, the painting) comes in as values and a
// callback, so the stage is driven directly by a surface, a renderer and
// this object.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "gpu/gpu.hpp"
#include "scene/scene.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/overlay.hpp"
#include "sorvane_raster/renderer.hpp"

namespace sorvane_ui::eventloop {

// The over-layers' bounding box, x0, y0 top-left to x1, y1 bottom-right.
struct CajaOver {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  bool operator==(const CajaOver&) const = default;
};

// The union of the main list's box and the overlay view's (NaN-ignoring
// minimum and maximum).
std::optional<CajaOver> unir_cajas(std::optional<CajaOver> a, std::optional<CajaOver> b);

// Where the scratch goes on the frame: origin and size in frame pixels.
struct RegionOver {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool recortada = false;  // a snapped box, not the full frame
  bool operator==(const RegionOver&) const = default;
};

// The box snapped outward to 32-pixel cells and clamped to the frame; the
// full frame without a box, with `fullframe`, or when nothing is left.
RegionOver region_over(std::optional<CajaOver> caja, uint32_t W, uint32_t H, bool fullframe);

// The region's size raised to at least 1 and truncated (saturating).
std::pair<uint32_t, uint32_t> tamano_scratch(const RegionOver& r);

struct InterruptoresOver {
  bool off = false;        // SORVANE_OVER_OFF: no stage
  bool fullframe = false;  // SORVANE_OVER_FULLFRAME: no snapping
  bool nocache = false;    // SORVANE_OVER_NOCACHE: no reuse
  bool debug = false;      // SORVANE_DEBUG_OVER: the "[over]" trace
  // The process's switches, each read once.
  static InterruptoresOver del_proceso();
};

// ---- the trace's texts ---------------------------------------------------------

std::string texto_recorte(const RegionOver& r, uint32_t W, uint32_t H);
// "[pos] prev→new" for at most the first 6 positions that differ over the
// shorter list; a NaN on either side counts as differing.
std::vector<std::string> cambios_de_coords(const std::vector<float>& antes, const std::vector<float>& ahora);
std::string texto_traza(bool reusado, uint32_t sw, uint32_t sh, bool mismo_tamano,
                        const std::vector<std::string_view>& tramos, const std::vector<std::string>& coords);

// ---- one call ---------------------------------------------------------------------

// Paints the over-layers into the scene shifted by minus the origin (the
// over painters with their rectangles, then the over-layer subtrees, then
// the same for the overlay view's list); whether anything was painted.
using PintarOver = std::function<bool(scene::Scene& scene, float origin_x, float origin_y)>;

struct PeticionOver {
  // Some node of the mounted list (or the overlay view's) has an over
  // painter or the over-layer flag.
  bool presentes = false;
  std::optional<CajaOver> caja;
  PintarOver pintar;
  uint32_t width = 0;
  uint32_t height = 0;
  bool informe = false;  // the performance report is on: durations are measured
};

// Renders a scene into a view of width x height over transparent black;
// the error's display text on failure.
using RenderOver = std::function<base::Result<void, std::string>(const scene::Scene& scene,
                                                                 const gpu::TextureView& view, uint32_t width,
                                                                 uint32_t height)>;
RenderOver render_con(sorvane_raster::Renderer& renderer, const sorvane_hal::Hal& hal);

struct GpuOver {
  const sorvane_hal::Hal& hal;
  gpu::CommandEncoder& encoder;
  const gpu::TextureView& target_a;
  const sorvane_hal::OverlayCompositor& overlay;
  RenderOver render;
};

struct ResultadoOver {
  bool compuesto = false;  // a composite was recorded: the frame did GPU work
  bool reusado = false;
  uint64_t paint_us = 0;
  uint64_t tex_us = 0;
  uint64_t raster_us = 0;
};

class EtapaOver {
 public:
  using Avisos = std::function<void(std::string_view)>;
  // Notices go to the notice writer unless a sink is given.
  EtapaOver();
  explicit EtapaOver(Avisos avisos);

  ResultadoOver ejecutar(const PeticionOver& p, GpuOver& g, const InterruptoresOver& sw);

  // Drops the scratch and its fingerprint: they belong to the device that
  // made them, and the GPU stack is being replaced.
  void reset();

  struct Scratch {
    gpu::Texture texture;
    gpu::TextureView view;
    uint32_t width = 0;
    uint32_t height = 0;
  };
  const std::optional<Scratch>& scratch() const { return scratch_; }
  // The fingerprint of the over-layer scene whose render the scratch holds.
  std::optional<uint64_t> huella_cacheada() const { return huella_; }

 private:
  bool decidir_scratch(const gpu::Device& device, uint32_t sw, uint32_t sh, std::optional<uint64_t> huella,
                       bool& mismo_tamano);
  void trazar(const scene::Scene& s, bool reusado, uint32_t sw, uint32_t sh, bool mismo_tamano);

  Avisos avisos_;
  std::optional<Scratch> scratch_;
  std::optional<uint64_t> huella_;
  std::array<uint64_t, 6> tramos_previos_{};
  std::vector<float> coords_previas_;
  scene::Scene escena_;  // kept for its storage
};

}  // namespace sorvane_ui::eventloop
