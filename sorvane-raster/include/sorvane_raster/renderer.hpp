#pragma once
// The toolkit's vector renderer: a scene is rasterised on the CPU, uploaded
// into the renderer's own staging texture and copied into the target when
// the target takes copies of its size (the window's intermediates), or drawn
// onto the target view in one render pass otherwise, so any Rgba8Unorm
// render-attachment view serves as a target without extra usages. The
// staging texture is retained: a frame whose pixels are the ones it holds
// uploads nothing, any other uploads only the rectangles whose pixels
// changed. A region whose pixels the rasteriser moved (a scroll, a pan) is
// moved on the GPU: by copying it moved into a second staging texture, or,
// for a target that takes copies and a move that brings little into view
// (a pan), by turning the region within the staging texture (its rows and
// columns kept rotated, so the move costs no copy of its own) and copying
// it into the target unturned. The wrapper also keeps the images already
// reported as changed, and the single-channel glyph atlas.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "gpu/blitter.hpp"
#include "gpu/gpu.hpp"
#include "scene/raster.hpp"
#include "scene/scene.hpp"
#include "sorvane_hal/hal.hpp"
#include "sorvane_hal/window_surface.hpp"

namespace sorvane_raster {

struct RasterError {
  enum class Tipo { Init, Render };
  Tipo tipo = Tipo::Render;
  std::string texto;

  static RasterError init(std::string t) { return {Tipo::Init, std::move(t)}; }
  static RasterError render(std::string t) { return {Tipo::Render, std::move(t)}; }
  std::string display() const;  // "raster init: {}" / "raster render: {}"
  std::string debug() const;    // Init("...") / Render("...")
};

class Renderer {
 public:
  static base::Result<Renderer, RasterError> create(const sorvane_hal::Hal& hal);

  // Base colour: straight red, green, blue, alpha; fills what the scene
  // leaves uncovered.
  base::Result<void, RasterError> render_to_view(const sorvane_hal::Hal& hal, const scene::Scene& scene,
                                                 const gpu::TextureView& target, uint32_t width, uint32_t height,
                                                 std::array<float, 4> base);
  base::Result<void, RasterError> render(const sorvane_hal::Hal& hal, const scene::Scene& scene,
                                         const sorvane_hal::Frame& frame, std::array<float, 4> base);

  // The GPU half of a first frame of `width` × `height`, ahead of it: makes
  // the staging texture and draws it once onto a small texture of the
  // target's format. A software driver builds its code for that draw and
  // clears the staging texture while the caller is still drawing the frame
  // on the CPU. Nothing waits for it; a failure is left to the first render.
  // Once the staging texture has this size, it does nothing.
  void preparar(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height);

  // Image-data identities already reported as changed.
  const std::vector<uint64_t>& imagenes_marcadas() const { return marcadas_; }
  // How many times an image was reported as changed (each drops the
  // rasteriser's cached copy once).
  uint64_t reportes_de_imagen() const { return reportes_; }
  // Bytes the last render uploaded into the staging texture.
  uint64_t bytes_ultima_subida() const { return subidos_; }
  // Whether the last render moved a region's pixels (a scroll, a pan)
  // rather than rastering and uploading them again.
  bool movio_pixeles() const { return movio_; }

 private:
  Renderer() = default;
  void marcar_imagenes(const scene::Scene& scene);
  bool tiene_staging(uint32_t width, uint32_t height) const {
    return staging_.valid() && staging_.size() == gpu::Extent{width, height};
  }
  base::Result<void, RasterError> asegurar_staging(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height);
  static gpu::Texture crear_staging(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height);
  // Uploads what brings the (moved) staging texture to `pixels`, and
  // records into `enc` the copies of the same rectangles into `destino`
  // when given. `franjas`: what the frame's turn brought into view, which
  // is uploaded whole (what the turn left there is another part of the
  // region, not the frame before).
  void subir(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, std::span<const uint8_t> pixels, uint32_t width,
             uint32_t height, const gpu::Texture* destino, std::span<const scene::PixelRect> franjas);
  // Moves a region of the staging texture as the rasteriser moved it in its
  // last raster.
  void mover(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d);
  // The same move made by turning the region (see `Giro`): no pixel is
  // copied, unless a region of another rectangle was turned, which is first
  // put back. Adds to `franjas` the rectangles the turn brought into view:
  // the region less the pixels that moved.
  void girar(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d,
             std::vector<scene::PixelRect>& franjas);
  // Puts a turned region back where its pixels lie, through the second
  // staging texture.
  void enderezar(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc);
  // Records the copy of the whole frame of the staging texture, unturned,
  // into `destino`; `copiar`, of the frame's rectangle `r` alone.
  void copiar_frame(gpu::CommandEncoder& enc, const gpu::Texture& destino) const;
  void copiar(gpu::CommandEncoder& enc, const scene::PixelRect& r, const gpu::Texture& destino) const;
  // Whether `destino` holds the staging texture's frame, unturned, as the
  // last render left it there.
  bool al_dia(const gpu::Texture& destino) const;
  // The move of `mover` for a target that holds the frame before
  // (`al_dia`), through the target: the staging texture unturned.
  void mover_por(gpu::CommandEncoder& enc, const scene::PixelShift& d, const gpu::Texture& destino);

  scene::Rasterizer raster_;
  std::vector<uint64_t> marcadas_;
  uint64_t reportes_ = 0;
  uint64_t subidos_ = 0;
  bool movio_ = false;
  // Whether the staging texture holds the rasteriser's last frame (which
  // the rasteriser keeps, with what its next frame replaces of it).
  bool retenido_valido_ = false;
  gpu::Texture staging_;
  gpu::TextureView staging_view_;
  gpu::Texture desplazo_;  // the other staging texture, where a move copies the frame
  // A region of the staging texture whose pixels are kept turned: the
  // frame's pixel (x, y) inside it lies at (x0 + (x - x0 + gx) mod width,
  // y0 + (y - y0 + gy) mod height); outside it, where it is. Scrolling or
  // panning the region by (dx, dy) turns it by (-dx, -dy).
  struct Giro {
    scene::PixelRect region;
    uint32_t gx = 0, gy = 0;
  };
  std::optional<Giro> giro_;
  // The target the last render copied its frame into, and the target's
  // count of writes after it: while both hold, the target needs copies of
  // the changed rectangles only.
  std::weak_ptr<gpu::detail::TextureImpl> al_dia_;
  uint64_t escrituras_ = 0;
  // The renders' last commands, kept until the submission that follows
  // them has recorded them (the queue holds them weakly).
  std::vector<gpu::CommandBuffer> diferidos_;
  gpu::TextureBlitter blitter_;
};

// What the atlas's bind group is made on: the caller's layout (binding 0
// a 2D texture, binding 1 a sampler) and sampler.
struct AtlasPipeline {
  gpu::BindGroupLayout layout;
  gpu::Sampler sampler;
};

struct AtlasTextura {
  gpu::BindGroup bind_group;
  gpu::Texture texture;
  gpu::TextureView view;
  uint32_t side = 1;

  // A side of 0 becomes 1.
  static AtlasTextura create(const gpu::Device& device, const AtlasPipeline& pipeline, uint32_t side);
  // Uploads the rectangle (x, y, w, h) of the whole CPU-side atlas image
  // (side × side bytes, top row first), clipped to the atlas. A source too
  // short for the clipped rectangle ends the program with a message.
  void subir(const gpu::Queue& queue, std::span<const uint8_t> source, uint32_t x, uint32_t y, uint32_t w,
             uint32_t h) const;
};

}  // namespace sorvane_raster
