#include "sorvane_raster/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sorvane_raster/huella.hpp"

namespace sorvane_raster {
namespace {

// A caller's fault, never the input's: reading past the source would copy
// whatever lies behind it into the atlas. Checked in every build type.
[[noreturn]] void short_source(std::size_t have, std::size_t need) {
  std::fprintf(stderr, "sorvane-raster: AtlasTextura::subir: source of %zu bytes, the rectangle needs %zu\n", have,
               need);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

std::string RasterError::display() const {
  return kind == Kind::Init ? fmt::format("raster init: {}", text) : fmt::format("raster render: {}", text);
}

std::string RasterError::debug() const {
  return fmt::format("{}(\"{}\")", kind == Kind::Init ? "Init" : "Render", text);
}

base::Result<Renderer, RasterError> Renderer::create(const sorvane_hal::Hal& hal) {
  if (!hal.device.valid()) return base::Err{RasterError::init("invalid device")};
  Renderer r;
  hal.device.push_error_scope(gpu::ErrorFilter::Validation);
  r.blitter_ = gpu::TextureBlitter(hal.device, gpu::TextureFormat::Rgba8Unorm);
  if (auto e = hal.device.pop_error_scope()) return base::Err{RasterError::init(e->message)};
  return r;
}

void Renderer::mark_images(const scene::Scene& scene) {
  const auto& patches = scene.encoding().resources.patches;
  if (patches.empty()) {
    marked_images_.clear();
    return;
  }
  for (const auto& p : patches) {
    const auto* img = std::get_if<scene::ImagePatch>(&p);
    if (!img) continue;
    const uint64_t id = img->image.data.id();
    if (std::find(marked_images_.begin(), marked_images_.end(), id) != marked_images_.end()) continue;
    marked_images_.push_back(id);
    // The rasteriser keys its decoded copies on this identity, so a new
    // identity is a fresh copy; the report is what the count records.
    ++image_reports_;
  }
}

namespace {

// The staging texture's pixels can be copied into `t` as they are: same
// format, same size, and a copy destination.
bool takes_copies(const gpu::Texture& t, uint32_t width, uint32_t height) {
  return t.valid() && t.format() == gpu::TextureFormat::Rgba8Unorm && t.size() == gpu::Extent{width, height} &&
         (t.usage() & gpu::TextureUsage::CopyDst) != 0;
}

bool empty(const scene::PixelRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

// `r` less `hole`, as up to four rectangles: the bands above and below the
// hole and the two beside it.
template <typename F>
void subtract(const scene::PixelRect& r, const scene::PixelRect& hole, F&& f) {
  const scene::PixelRect h{std::clamp(hole.x0, r.x0, r.x1), std::clamp(hole.y0, r.y0, r.y1),
                           std::clamp(hole.x1, r.x0, r.x1), std::clamp(hole.y1, r.y0, r.y1)};
  if (empty(h)) {
    if (!empty(r)) f(r);
    return;
  }
  const scene::PixelRect parts[] = {{r.x0, r.y0, r.x1, h.y0},
                                    {r.x0, h.y1, r.x1, r.y1},
                                    {r.x0, h.y0, h.x0, h.y1},
                                    {h.x1, h.y0, r.x1, h.y1}};
  for (const scene::PixelRect& p : parts)
    if (!empty(p)) f(p);
}

// The rectangles where `now` (RGBA rows of `width` pixels) differs from
// `before` (what the rectangles the rasteriser redrew held before, one
// after another, rows of their own width) within those rectangles (outside
// them the two frames are equal), leaving out `whole`, which the caller
// uploads whole: in each, runs of changed rows, each as wide as its
// changes; runs a few rows apart are one rectangle, so a moved box is one
// upload, not many. Without `before`, each rectangle whole.
std::vector<scene::PixelRect> changed_rects(std::span<const uint8_t> before, std::span<const uint8_t> now,
                                            uint32_t width, std::span<const scene::PixelRect> zones,
                                            std::span<const scene::PixelRect> whole) {
  constexpr uint32_t kGap = 8;
  constexpr size_t kMost = 16;
  std::vector<scene::PixelRect> out, pieces, rest;
  const size_t stride = size_t{width} * 4;
  size_t from = 0;
  for (const scene::PixelRect& z : zones) {
    const size_t zone_row = size_t{z.x1 - z.x0} * 4;
    if (before.empty()) {
      out.push_back(z);
      continue;
    }
    pieces.assign(1, z);
    for (const scene::PixelRect& w : whole) {
      rest.clear();
      for (const scene::PixelRect& p : pieces) subtract(p, w, [&](const scene::PixelRect& q) { rest.push_back(q); });
      std::swap(pieces, rest);
    }
    for (const scene::PixelRect& p : pieces) {
      uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
      bool open = false;
      const size_t row_bytes = size_t{p.x1 - p.x0} * 4;
      for (uint32_t y = p.y0; y < p.y1; ++y) {
        const uint8_t* a = before.data() + from + (y - z.y0) * zone_row + size_t{p.x0 - z.x0} * 4;
        const uint8_t* b = now.data() + y * stride + size_t{p.x0} * 4;
        if (std::memcmp(a, b, row_bytes) == 0) continue;
        uint32_t l = 0, r = p.x1 - p.x0;
        while (std::memcmp(a + size_t{l} * 4, b + size_t{l} * 4, 4) == 0) ++l;
        while (std::memcmp(a + size_t{r - 1} * 4, b + size_t{r - 1} * 4, 4) == 0) --r;
        l += p.x0, r += p.x0;
        if (open && y <= y1 + kGap) {
          x0 = std::min(x0, l), x1 = std::max(x1, r), y1 = y + 1;
          continue;
        }
        if (open) out.push_back({x0, y0, x1, y1});
        x0 = l, x1 = r, y0 = y, y1 = y + 1;
        open = true;
      }
      if (open) out.push_back({x0, y0, x1, y1});
    }
    from += zone_row * (z.y1 - z.y0);
  }
  // Past a handful the copies cost more than the bytes they save.
  while (out.size() > kMost) {
    scene::PixelRect& a = out[out.size() - 2];
    const scene::PixelRect b = out.back();
    a = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    out.pop_back();
  }
  return out;
}

// The pieces of the frame's rectangle `r` and where each lies in a staging
// texture turned by `turn` (a region and its turn gx, gy): outside the
// region where they are, inside it cut where the turn wraps around.
// Unturned, `r` itself. Calls f(piece, x, y).
template <typename Turn, typename F>
void turned_pieces(const scene::PixelRect& r, const std::optional<Turn>& turn, F&& f) {
  if (!turn) {
    if (!empty(r)) f(r, r.x0, r.y0);
    return;
  }
  const scene::PixelRect& g = turn->region;
  const uint32_t gx = turn->gx, gy = turn->gy;
  subtract(r, g, [&](const scene::PixelRect& p) { f(p, p.x0, p.y0); });
  const scene::PixelRect q{std::max(r.x0, g.x0), std::max(r.y0, g.y0), std::min(r.x1, g.x1), std::min(r.y1, g.y1)};
  if (empty(q)) return;
  const uint32_t w = g.x1 - g.x0, h = g.y1 - g.y0;
  // The frame's column and row that the turn puts at the region's start.
  const uint32_t cx = g.x0 + (w - gx) % w, cy = g.y0 + (h - gy) % h;
  const uint32_t xs[] = {q.x0, std::clamp(cx, q.x0, q.x1), q.x1};
  const uint32_t ys[] = {q.y0, std::clamp(cy, q.y0, q.y1), q.y1};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const scene::PixelRect p{xs[i], ys[j], xs[i + 1], ys[j + 1]};
      if (!empty(p)) f(p, g.x0 + (p.x0 - g.x0 + gx) % w, g.y0 + (p.y0 - g.y0 + gy) % h);
    }
}

// The region a move turns: where its pixels were and are. The pixels that
// left it and the ones that came into it trade places.
scene::PixelRect turned_region(const scene::PixelShift& d) {
  const scene::PixelRect& to = d.to;
  const scene::PixelRect from{uint32_t(int64_t(to.x0) - d.dx), uint32_t(int64_t(to.y0) - d.dy),
                              uint32_t(int64_t(to.x1) - d.dx), uint32_t(int64_t(to.y1) - d.dy)};
  return {std::min(to.x0, from.x0), std::min(to.y0, from.y0), std::max(to.x1, from.x1), std::max(to.y1, from.y1)};
}

uint64_t area(const scene::PixelRect& r) { return uint64_t{r.x1 - r.x0} * (r.y1 - r.y0); }

// Whether a move is better turned than copied. A turned region's strips are
// uploaded whole once the raster has drawn, where the present waits for
// them; a copied move costs a copy of the frame that runs while the raster
// draws, and uploads only the strips' pixels that differ. So small strips
// (a pan) are turned and large ones (a wheel step) copied.
bool turn_pays(const scene::PixelShift& d, gpu::Extent frame) {
  const uint64_t strips = area(turned_region(d)) - area(d.to);
  return strips * 8 <= uint64_t{frame.width} * frame.height;
}

}  // namespace

CopyPlan plan_copies(bool retained, const std::optional<scene::PixelShift>& shift, bool copies, bool current,
                     bool copy_source, bool turn_pays) {
  if (!retained) return CopyPlan::AfterDraw;
  if (!shift) return copies && !current ? CopyPlan::FrameIntoTarget : CopyPlan::AfterDraw;
  if (copies && turn_pays) return current ? CopyPlan::Turn : CopyPlan::TurnThenFrame;
  if (copies && current) return copy_source ? CopyPlan::MoveThroughTarget : CopyPlan::MoveThenRegion;
  return copies ? CopyPlan::MoveThenFrame : CopyPlan::Move;
}

void Renderer::run_plan(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, CopyPlan plan,
                        const std::optional<scene::PixelShift>& shift, const gpu::Texture& target,
                        std::vector<scene::PixelRect>& strips) {
  switch (plan) {
    case CopyPlan::AfterDraw:
      return;
    case CopyPlan::FrameIntoTarget:
      copy_frame(enc, target);
      return;
    case CopyPlan::Turn:
    case CopyPlan::TurnThenFrame:
      turn(hal, enc, *shift, strips);
      // Turned: the moved pixels now; what the turn brought into view is
      // uploaded and copied after the draw.
      if (plan == CopyPlan::Turn) copy_rect(enc, shift->to, target);
      else copy_frame(enc, target);
      return;
    case CopyPlan::MoveThroughTarget:
      if (turn_) unturn(hal, enc);
      move_through_target(enc, *shift, target);
      return;
    case CopyPlan::Move:
    case CopyPlan::MoveThenRegion:
    case CopyPlan::MoveThenFrame:
      if (turn_) unturn(hal, enc);
      move_in_staging(hal, enc, *shift);
      if (plan == CopyPlan::MoveThenRegion) copy_rect(enc, shift->to, target);
      if (plan == CopyPlan::MoveThenFrame) copy_frame(enc, target);
      return;
  }
}

void Renderer::upload(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, std::span<const uint8_t> pixels,
                      uint32_t width, uint32_t height, const gpu::Texture* target,
                      std::span<const scene::PixelRect> strips) {
  if (!staging_holds_frame_) {
    hal.queue.write_texture({staging_}, pixels, {0, width * 4, height}, {width, height});
    staging_holds_frame_ = true;
    turn_.reset();
    uploaded_bytes_ = pixels.size();
    return;
  }
  // What a move brought into view is new: comparing it with what the
  // frame before left there would find it changed at the cost of reading
  // it twice. It is uploaded whole: the strips a turn brought into view
  // (where the turned texture holds another part of the region), or, for
  // a copied move, what the rasteriser redrew of the region less the
  // pixels that moved. The rest of the changed rectangles is compared.
  const std::span<const scene::PixelRect> zones = raster_.last_changed_rects();
  std::vector<scene::PixelRect> whole(strips.begin(), strips.end());
  if (const auto d = raster_.last_shift(); d && strips.empty()) {
    subtract(turned_region(*d), d->to, [&](const scene::PixelRect& e) {
      for (const scene::PixelRect& z : zones) {
        const scene::PixelRect q{std::max(e.x0, z.x0), std::max(e.y0, z.y0), std::min(e.x1, z.x1),
                                 std::min(e.y1, z.y1)};
        if (!empty(q)) whole.push_back(q);
      }
    });
  }
  std::vector<scene::PixelRect> rects = changed_rects(raster_.last_replaced_pixels(), pixels, width, zones, whole);
  rects.insert(rects.end(), whole.begin(), whole.end());
  // After the move, submitted before the raster drew: these writes land
  // at the head of the next submission, after it.
  for (const scene::PixelRect& r : rects)
    turned_pieces(r, turn_, [&](const scene::PixelRect& p, uint32_t x, uint32_t y) {
      const uint32_t w = p.x1 - p.x0, h = p.y1 - p.y0;
      hal.queue.write_texture({staging_, x, y}, pixels, {p.y0 * size_t{width} * 4 + size_t{p.x0} * 4, width * 4, h},
                              {w, h});
      if (target) enc.copy_texture_to_texture({staging_, x, y}, {*target, p.x0, p.y0}, {w, h});
      uploaded_bytes_ += uint64_t{w} * h * 4;
    });
}

void Renderer::copy_frame(gpu::CommandEncoder& enc, const gpu::Texture& target) const {
  const gpu::Extent f = staging_.size();
  copy_rect(enc, {0, 0, f.width, f.height}, target);
}

void Renderer::copy_rect(gpu::CommandEncoder& enc, const scene::PixelRect& r, const gpu::Texture& target) const {
  turned_pieces(r, turn_, [&](const scene::PixelRect& p, uint32_t x, uint32_t y) {
    enc.copy_texture_to_texture({staging_, x, y}, {target, p.x0, p.y0}, {p.x1 - p.x0, p.y1 - p.y0});
  });
}

bool Renderer::holds_frame(const gpu::Texture& target) const {
  // Writes staged for it run before this render's copies: they are
  // another's, or an earlier render's still waiting.
  return staging_holds_frame_ && target.impl && current_target_.lock() == target.impl &&
         target.writes() == current_target_writes_ && target.staged_writes() == 0;
}

void Renderer::move_through_target(gpu::CommandEncoder& enc, const scene::PixelShift& d, const gpu::Texture& target) {
  // The target holds the frame before: the moved pixels go into it from
  // the staging texture, and back from it into the staging texture, so
  // only the region that moved is copied, twice, and no whole frame.
  const scene::PixelRect& to = d.to;
  const gpu::Extent size{to.x1 - to.x0, to.y1 - to.y0};
  enc.copy_texture_to_texture({staging_, uint32_t(int64_t(to.x0) - d.dx), uint32_t(int64_t(to.y0) - d.dy)},
                              {target, to.x0, to.y0}, size);
  enc.copy_texture_to_texture({target, to.x0, to.y0}, {staging_, to.x0, to.y0}, size);
}

void Renderer::unturn(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc) {
  const gpu::Extent frame = staging_.size();
  if (!spare_staging_.valid() || spare_staging_.size() != frame)
    spare_staging_ = make_staging(hal, frame.width, frame.height);
  copy_frame(enc, spare_staging_);
  std::swap(staging_, spare_staging_);
  staging_view_ = staging_.create_view();
  turn_.reset();
}

void Renderer::turn(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d,
                    std::vector<scene::PixelRect>& strips) {
  const scene::PixelRect region = turned_region(d);
  if (turn_ && !(turn_->region == region)) unturn(hal, enc);
  if (!turn_) turn_ = Turn{region, 0, 0};
  const int64_t w = region.x1 - region.x0, h = region.y1 - region.y0;
  turn_->gx = uint32_t(((int64_t{turn_->gx} - d.dx) % w + w) % w);
  turn_->gy = uint32_t(((int64_t{turn_->gy} - d.dy) % h + h) % h);
  subtract(region, d.to, [&](const scene::PixelRect& p) { strips.push_back(p); });
  if (turn_->gx == 0 && turn_->gy == 0) turn_.reset();
}

void Renderer::move_in_staging(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d) {
  // A copy may not read and write one texture: the frame is copied into the
  // other staging texture, the region moved and the rest where it lies,
  // which then takes the first one's place.
  const gpu::Extent frame = staging_.size();
  if (!spare_staging_.valid() || spare_staging_.size() != frame)
    spare_staging_ = make_staging(hal, frame.width, frame.height);
  const scene::PixelRect& to = d.to;
  enc.copy_texture_to_texture({staging_, uint32_t(int64_t(to.x0) - d.dx), uint32_t(int64_t(to.y0) - d.dy)},
                              {spare_staging_, to.x0, to.y0}, {to.x1 - to.x0, to.y1 - to.y0});
  subtract({0, 0, frame.width, frame.height}, to, [&](const scene::PixelRect& r) {
    enc.copy_texture_to_texture({staging_, r.x0, r.y0}, {spare_staging_, r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0});
  });
  std::swap(staging_, spare_staging_);
  staging_view_ = staging_.create_view();
}

gpu::Texture Renderer::make_staging(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height) {
  return hal.device.create_texture({"sorvane-raster-staging",
                                    {width, height},
                                    1,
                                    1,
                                    gpu::TextureFormat::Rgba8Unorm,
                                    gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc |
                                        gpu::TextureUsage::TextureBinding,
                                    {}});
}

base::Result<void, RasterError> Renderer::ensure_staging(const sorvane_hal::Hal& hal, uint32_t width,
                                                         uint32_t height) {
  if (has_staging(width, height)) return {};
  hal.device.push_error_scope(gpu::ErrorFilter::Validation);
  staging_ = make_staging(hal, width, height);
  staging_view_ = staging_.create_view();
  staging_holds_frame_ = false;
  turn_.reset();
  if (auto e = hal.device.pop_error_scope()) {
    staging_ = {};
    return base::Err{RasterError::render(e->message)};
  }
  return {};
}

void Renderer::prepare(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height) {
  // A staging texture of this size has had its draw, or has it coming.
  if (width == 0 || height == 0 || has_staging(width, height)) return;
  if (ensure_staging(hal, width, height)) blitter_.prime(hal.device, hal.queue, staging_view_);
}

base::Result<void, RasterError> Renderer::render_to_view(const sorvane_hal::Hal& hal, const scene::Scene& scene,
                                                         const gpu::TextureView& target_view, uint32_t width,
                                                         uint32_t height, std::array<float, 4> base) {
  mark_images(scene);
  if (width == 0 || height == 0) return base::Err{RasterError::render("empty target")};
  const scene::Color color{base[0], base[1], base[2], base[3]};
  if (auto r = ensure_staging(hal, width, height); !r) return r;
  // A target that takes copies (the window's intermediates) gets the
  // staging texture copied in; a software device does that at the cost of
  // a memory copy, where the draw costs a shader run over every pixel.
  // Any other render-attachment view gets the draw.
  const gpu::Texture target = target_view.texture();
  const bool copies = takes_copies(target, width, height);
  // A target that holds what the last render left in it (the same
  // texture, written by nothing else since) needs only what changes.
  const bool current = copies && holds_frame(target);
  // What the target will count once this render's commands have run, if
  // nothing else writes it meanwhile.
  uint64_t writes = target.writes();
  hal.device.push_error_scope(gpu::ErrorFilter::Validation);
  moved_ = false;
  uploaded_bytes_ = 0;
  std::vector<scene::PixelRect> strips;
  // The draw onto a target samples the staging texture as it lies.
  if (!copies && turn_ && staging_holds_frame_) {
    auto enc = hal.device.create_command_encoder("sorvane-raster-move");
    unturn(hal, enc);
    hal.queue.submit(enc.finish());
  }
  // While the rasteriser draws, the GPU moves the staging texture as the
  // rasteriser moved its frame and brings the target to it: what is left
  // for after the draw (and for the present to wait for) is the changed
  // rectangles alone. A target already at the frame before takes only the
  // pixels that moved.
  bool ahead = current;
  auto before_draw = [&](const std::optional<scene::PixelShift>& d) {
    const CopyPlan plan =
        plan_copies(staging_holds_frame_, d, copies, current, (target.usage() & gpu::TextureUsage::CopySrc) != 0,
                    d && turn_pays(*d, staging_.size()));
    if (plan == CopyPlan::AfterDraw) return;
    auto enc = hal.device.create_command_encoder("sorvane-raster-move");
    run_plan(hal, enc, plan, d, target, strips);
    moved_ = d.has_value();
    ahead = copies;
    const gpu::CommandBuffer commands = enc.finish();
    writes += commands.writes_into(target);
    hal.queue.submit(commands);
  };
  auto pixels = raster_.render(scene, huella::huella_escena(scene), width, height, color,
                               scene::PixelLayout::RgbaPremultiplied, before_draw);
  if (!pixels.ok()) {
    (void)hal.device.pop_error_scope();
    current_target_.reset();
    return base::Err{RasterError::render(std::string(scene::message(pixels.error())))};
  }
  auto enc = hal.device.create_command_encoder("sorvane-raster-render");
  // The rasteriser serves an unchanged scene from its last raster, which is
  // what the staging texture already holds.
  if (!raster_.last_was_cached() || !staging_holds_frame_)
    upload(hal, enc, *pixels, width, height, ahead ? &target : nullptr, strips);
  if (!ahead) {
    if (copies) {
      copy_frame(enc, target);
    } else {
      blitter_.copy(hal.device, enc, staging_view_, target_view);
    }
  }
  // The uploads and copies join the next submission (the frame's present,
  // or the passes before it), which the queue keeps them for; nothing
  // changed since the early copy: nothing to add.
  if (!ahead || uploaded_bytes_ > 0) {
    const gpu::CommandBuffer commands = enc.finish();
    writes += commands.writes_into(target);
    hal.queue.submit_later(commands);
  }
  if (auto e = hal.device.pop_error_scope()) {
    staging_holds_frame_ = false;
    turn_.reset();
    current_target_.reset();
    return base::Err{RasterError::render(e->message)};
  }
  // Whatever else writes the target from this render on (a pass, another
  // caller, work recorded before and submitted after) shows in its count;
  // a draw leaves no target at the staging texture's pixels that could be
  // kept.
  current_target_ = copies ? target.impl : nullptr;
  current_target_writes_ = writes;
  return {};
}

base::Result<void, RasterError> Renderer::render(const sorvane_hal::Hal& hal, const scene::Scene& scene,
                                                 const sorvane_hal::Frame& frame, std::array<float, 4> base) {
  return render_to_view(hal, scene, frame.target_a, frame.width, frame.height, base);
}

AtlasTextura AtlasTextura::create(const gpu::Device& device, const AtlasPipeline& pipeline, uint32_t side) {
  AtlasTextura a;
  a.side = std::max<uint32_t>(side, 1);
  a.texture = device.create_texture({"sorvane-raster-gpu-atlas",
                                     {a.side, a.side},
                                     1,
                                     1,
                                     gpu::TextureFormat::R8Unorm,
                                     gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
                                     {}});
  a.view = a.texture.create_view();
  a.bind_group = device.create_bind_group({"sorvane-raster-gpu-atlas-bg", pipeline.layout, {{0, a.view}, {1, pipeline.sampler}}});
  return a;
}

void AtlasTextura::subir(const gpu::Queue& queue, std::span<const uint8_t> source, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h) const {
  const uint32_t s = side;
  if (w == 0 || h == 0 || x >= s || y >= s) return;
  const uint32_t c = std::min(w, s - x), r = std::min(h, s - y);
  const std::size_t need = std::size_t{y + r - 1} * s + x + c;
  if (source.size() < need) short_source(source.size(), need);
  std::vector<uint8_t> packed(size_t{c} * r);
  for (uint32_t i = 0; i < r; ++i) {
    const size_t from = size_t{y + i} * s + x;
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), c, packed.begin() + static_cast<std::ptrdiff_t>(size_t{i} * c));
  }
  queue.write_texture({texture, x, y}, packed, {0, c, r}, {c, r});
}

}  // namespace sorvane_raster
