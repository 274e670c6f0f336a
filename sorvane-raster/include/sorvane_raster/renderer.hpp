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
//
// What a render records for the GPU it hands to the queue, which owns it
// until it has run; the caller holds nothing of it.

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
  enum class Kind { Init, Render };
  Kind kind = Kind::Render;
  std::string text;  // the renderer's error text

  static RasterError init(std::string t) { return {Kind::Init, std::move(t)}; }
  static RasterError render(std::string t) { return {Kind::Render, std::move(t)}; }
  std::string display() const;  // "raster init: {}" / "raster render: {}"
  std::string debug() const;    // Init("...") / Render("...")
};

// How a render brings the staging texture and the target to the frame
// before the rasteriser has drawn (work that needs only the frame before,
// so the GPU does it while the CPU draws), decided from what the staging
// texture and the target hold and from the rasteriser's move.
enum class CopyPlan : uint8_t {
  // Nothing ahead: the target takes the frame after the draw (the whole
  // frame, or its changed rectangles for a target that holds the frame
  // before), or the staging texture holds no frame yet.
  AfterDraw,
  // No move; the frame before is copied into a target that does not hold it.
  FrameIntoTarget,
  // The region is turned within the staging texture and its moved pixels
  // copied into a target that holds the frame before.
  Turn,
  // The same turn; the whole frame, unturned, into a target that does not
  // hold the frame before.
  TurnThenFrame,
  // The target holds the frame before and can be copied from: the moved
  // region goes into it from the staging texture and back.
  MoveThroughTarget,
  // The frame is copied moved into the second staging texture, which takes
  // the first one's place; for a drawn target nothing more.
  Move,
  // The same move, then the moved region into a target that holds the
  // frame before but cannot be copied from.
  MoveThenRegion,
  // The same move, then the whole frame into a target that does not hold
  // the frame before.
  MoveThenFrame,
};

// The plan for a render. `retained`: the staging texture holds the
// rasteriser's last frame. `shift`: the rasteriser's move. `copies`: the
// target takes copies of the staging texture; `current`: it holds the
// frame before, as the last render left it; `copy_source`: it can be copied
// from. `turn_pays`: the move is cheaper turned than copied.
CopyPlan plan_copies(bool retained, const std::optional<scene::PixelShift>& shift, bool copies, bool current,
                     bool copy_source, bool turn_pays);

class Renderer {
 public:
  static base::Result<Renderer, RasterError> create(const sorvane_hal::Hal& hal);

  // Base colour: straight red, green, blue, alpha; fills what the scene
  // leaves uncovered.
  //
  // The target may be written by others between renders (the passes after
  // the renderer, another caller): a render copies only the changed
  // rectangles into a target whose submitted writes since the last render
  // into it are the renderer's own, and the whole frame into any other.
  // Work recorded before a render and submitted after it counts when it is
  // submitted, so the next render sees it. The render's last commands are
  // handed to the queue (`Queue::submit_later`), which owns them until they
  // have run: they join the caller's next submission (the frame's present).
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
  void prepare(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height);

  // Image-data identities already reported as changed.
  const std::vector<uint64_t>& marked_images() const { return marked_images_; }
  // How many times an image was reported as changed (each drops the
  // rasteriser's cached copy once).
  uint64_t image_reports() const { return image_reports_; }
  // Bytes the last render uploaded into the staging texture.
  uint64_t last_upload_bytes() const { return uploaded_bytes_; }
  // Whether the last render moved a region's pixels (a scroll, a pan)
  // rather than rastering and uploading them again.
  bool moved_pixels() const { return moved_; }

 private:
  Renderer() = default;
  void mark_images(const scene::Scene& scene);
  bool has_staging(uint32_t width, uint32_t height) const {
    return staging_.valid() && staging_.size() == gpu::Extent{width, height};
  }
  base::Result<void, RasterError> ensure_staging(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height);
  static gpu::Texture make_staging(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height);
  // Runs `plan` into `enc` for the move `shift`: see `CopyPlan`.
  void run_plan(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, CopyPlan plan,
                const std::optional<scene::PixelShift>& shift, const gpu::Texture& target,
                std::vector<scene::PixelRect>& strips);
  // Uploads what brings the (moved) staging texture to `pixels`, and
  // records into `enc` the copies of the same rectangles into `target`
  // when given. `strips`: what the frame's turn brought into view, which
  // is uploaded whole (what the turn left there is another part of the
  // region, not the frame before).
  void upload(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, std::span<const uint8_t> pixels, uint32_t width,
              uint32_t height, const gpu::Texture* target, std::span<const scene::PixelRect> strips);
  // Moves a region of the staging texture as the rasteriser moved it in its
  // last raster.
  void move_in_staging(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d);
  // The same move made by turning the region (see `Turn`): no pixel is
  // copied, unless a region of another rectangle was turned, which is first
  // put back. Adds to `strips` the rectangles the turn brought into view:
  // the region less the pixels that moved.
  void turn(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d,
            std::vector<scene::PixelRect>& strips);
  // Puts a turned region back where its pixels lie, through the second
  // staging texture.
  void unturn(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc);
  // Records the copy of the whole frame of the staging texture, unturned,
  // into `target`; `copy_rect`, of the frame's rectangle `r` alone.
  void copy_frame(gpu::CommandEncoder& enc, const gpu::Texture& target) const;
  void copy_rect(gpu::CommandEncoder& enc, const scene::PixelRect& r, const gpu::Texture& target) const;
  // Whether `target` holds the staging texture's frame, unturned, as the
  // last render left it there.
  bool holds_frame(const gpu::Texture& target) const;
  // The move of `move_in_staging` for a target that holds the frame before
  // (`holds_frame`), through the target: the staging texture unturned.
  void move_through_target(gpu::CommandEncoder& enc, const scene::PixelShift& d, const gpu::Texture& target);

  scene::Rasterizer raster_;
  std::vector<uint64_t> marked_images_;
  uint64_t image_reports_ = 0;
  uint64_t uploaded_bytes_ = 0;
  bool moved_ = false;
  // Whether the staging texture holds the rasteriser's last frame (which
  // the rasteriser keeps, with what its next frame replaces of it).
  bool staging_holds_frame_ = false;
  gpu::Texture staging_;
  gpu::TextureView staging_view_;
  gpu::Texture spare_staging_;  // the other staging texture, where a move copies the frame
  // A region of the staging texture whose pixels are kept turned: the
  // frame's pixel (x, y) inside it lies at (x0 + (x - x0 + gx) mod width,
  // y0 + (y - y0 + gy) mod height); outside it, where it is. Scrolling or
  // panning the region by (dx, dy) turns it by (-dx, -dy).
  struct Turn {
    scene::PixelRect region;
    uint32_t gx = 0, gy = 0;
  };
  std::optional<Turn> turn_;
  // The target the last render copied its frame into, and the count of
  // submitted writes it will have once the render's own commands have run:
  // while both hold, the target needs copies of the changed rectangles only.
  std::weak_ptr<gpu::detail::TextureImpl> current_target_;
  uint64_t current_target_writes_ = 0;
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
