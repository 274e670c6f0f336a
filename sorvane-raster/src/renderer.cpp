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
[[noreturn]] void fuente_corta(std::size_t have, std::size_t need) {
  std::fprintf(stderr, "sorvane-raster: AtlasTextura::subir: source of %zu bytes, the rectangle needs %zu\n", have,
               need);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

std::string RasterError::display() const {
  return tipo == Tipo::Init ? fmt::format("raster init: {}", texto) : fmt::format("raster render: {}", texto);
}

std::string RasterError::debug() const {
  return fmt::format("{}(\"{}\")", tipo == Tipo::Init ? "Init" : "Render", texto);
}

base::Result<Renderer, RasterError> Renderer::create(const sorvane_hal::Hal& hal) {
  if (!hal.device.valid()) return base::Err{RasterError::init("invalid device")};
  Renderer r;
  hal.device.push_error_scope(gpu::ErrorFilter::Validation);
  r.blitter_ = gpu::TextureBlitter(hal.device, gpu::TextureFormat::Rgba8Unorm);
  if (auto e = hal.device.pop_error_scope()) return base::Err{RasterError::init(e->message)};
  return r;
}

void Renderer::marcar_imagenes(const scene::Scene& scene) {
  const auto& patches = scene.encoding().resources.patches;
  if (patches.empty()) {
    marcadas_.clear();
    return;
  }
  for (const auto& p : patches) {
    const auto* img = std::get_if<scene::ImagePatch>(&p);
    if (!img) continue;
    const uint64_t id = img->image.data.id();
    if (std::find(marcadas_.begin(), marcadas_.end(), id) != marcadas_.end()) continue;
    marcadas_.push_back(id);
    // The rasteriser keys its decoded copies on this identity, so a new
    // identity is a fresh copy; the report is what the count records.
    ++reportes_;
  }
}

namespace {

// The rectangles where `ahora` (RGBA rows of `width` pixels) differs from
// `antes` (what the rectangles the rasteriser redrew held before, one after
// another, rows of their own width) within those rectangles (outside them
// the two frames are equal): in each, runs of changed rows, each as wide as
// its changes; runs a few rows apart are one rectangle, so a moved box is
// one upload, not many. Without `antes`, each rectangle whole.
std::vector<scene::PixelRect> cambios(std::span<const uint8_t> antes, std::span<const uint8_t> ahora,
                                      uint32_t width, std::span<const scene::PixelRect> zonas) {
  constexpr uint32_t kHueco = 8;
  constexpr size_t kMaximo = 16;
  std::vector<scene::PixelRect> out;
  const size_t fila = size_t{width} * 4;
  size_t desde = 0;
  for (const scene::PixelRect& z : zonas) {
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool abierto = false;
    const size_t ancho = size_t{z.x1 - z.x0} * 4;
    if (antes.empty()) {
      out.push_back(z);
      continue;
    }
    for (uint32_t y = z.y0; y < z.y1; ++y) {
      const uint8_t* a = antes.data() + desde + (y - z.y0) * ancho;
      const uint8_t* b = ahora.data() + y * fila + size_t{z.x0} * 4;
      if (std::memcmp(a, b, ancho) == 0) continue;
      uint32_t l = 0, r = z.x1 - z.x0;
      while (std::memcmp(a + size_t{l} * 4, b + size_t{l} * 4, 4) == 0) ++l;
      while (std::memcmp(a + size_t{r - 1} * 4, b + size_t{r - 1} * 4, 4) == 0) --r;
      l += z.x0, r += z.x0;
      if (abierto && y <= y1 + kHueco) {
        x0 = std::min(x0, l), x1 = std::max(x1, r), y1 = y + 1;
        continue;
      }
      if (abierto) out.push_back({x0, y0, x1, y1});
      x0 = l, x1 = r, y0 = y, y1 = y + 1;
      abierto = true;
    }
    if (abierto) out.push_back({x0, y0, x1, y1});
    desde += ancho * (z.y1 - z.y0);
  }
  // Past a handful the copies cost more than the bytes they save.
  while (out.size() > kMaximo) {
    scene::PixelRect& a = out[out.size() - 2];
    const scene::PixelRect b = out.back();
    a = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
    out.pop_back();
  }
  return out;
}

// The staging texture's pixels can be copied into `t` as they are: same
// format, same size, and a copy destination.
bool copiable(const gpu::Texture& t, uint32_t width, uint32_t height) {
  return t.valid() && t.format() == gpu::TextureFormat::Rgba8Unorm && t.size() == gpu::Extent{width, height} &&
         (t.usage() & gpu::TextureUsage::CopyDst) != 0;
}

bool vacio(const scene::PixelRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

// `r` less `hueco`, as up to four rectangles: the bands above and below the
// hole and the two beside it.
template <typename F>
void menos(const scene::PixelRect& r, const scene::PixelRect& hueco, F&& f) {
  const scene::PixelRect h{std::clamp(hueco.x0, r.x0, r.x1), std::clamp(hueco.y0, r.y0, r.y1),
                           std::clamp(hueco.x1, r.x0, r.x1), std::clamp(hueco.y1, r.y0, r.y1)};
  if (vacio(h)) {
    if (!vacio(r)) f(r);
    return;
  }
  const scene::PixelRect partes[] = {{r.x0, r.y0, r.x1, h.y0},
                                     {r.x0, h.y1, r.x1, r.y1},
                                     {r.x0, h.y0, h.x0, h.y1},
                                     {h.x1, h.y0, r.x1, h.y1}};
  for (const scene::PixelRect& p : partes)
    if (!vacio(p)) f(p);
}

// The pieces of the frame's rectangle `r` and where each lies in a staging
// texture turned by `giro` (a region and its turn gx, gy): outside the
// region where they are, inside it cut where the turn wraps around.
// Unturned, `r` itself. Calls f(piece, x, y).
template <typename Giro, typename F>
void tramos(const scene::PixelRect& r, const std::optional<Giro>& giro, F&& f) {
  if (!giro) {
    if (!vacio(r)) f(r, r.x0, r.y0);
    return;
  }
  const scene::PixelRect& g = giro->region;
  const uint32_t gx = giro->gx, gy = giro->gy;
  menos(r, g, [&](const scene::PixelRect& p) { f(p, p.x0, p.y0); });
  const scene::PixelRect q{std::max(r.x0, g.x0), std::max(r.y0, g.y0), std::min(r.x1, g.x1), std::min(r.y1, g.y1)};
  if (vacio(q)) return;
  const uint32_t w = g.x1 - g.x0, h = g.y1 - g.y0;
  // The frame's column and row that the turn puts at the region's start.
  const uint32_t cx = g.x0 + (w - gx) % w, cy = g.y0 + (h - gy) % h;
  const uint32_t xs[] = {q.x0, std::clamp(cx, q.x0, q.x1), q.x1};
  const uint32_t ys[] = {q.y0, std::clamp(cy, q.y0, q.y1), q.y1};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const scene::PixelRect p{xs[i], ys[j], xs[i + 1], ys[j + 1]};
      if (!vacio(p)) f(p, g.x0 + (p.x0 - g.x0 + gx) % w, g.y0 + (p.y0 - g.y0 + gy) % h);
    }
}

// The region a move turns: where its pixels were and are. The pixels that
// left it and the ones that came into it trade places.
scene::PixelRect region_de(const scene::PixelShift& d) {
  const scene::PixelRect& to = d.to;
  const scene::PixelRect desde{uint32_t(int64_t(to.x0) - d.dx), uint32_t(int64_t(to.y0) - d.dy),
                               uint32_t(int64_t(to.x1) - d.dx), uint32_t(int64_t(to.y1) - d.dy)};
  return {std::min(to.x0, desde.x0), std::min(to.y0, desde.y0), std::max(to.x1, desde.x1), std::max(to.y1, desde.y1)};
}

uint64_t area(const scene::PixelRect& r) { return uint64_t{r.x1 - r.x0} * (r.y1 - r.y0); }

// Whether a move is better turned than copied. A turned region's strips are
// uploaded whole once the raster has drawn, where the present waits for
// them; a copied move costs a copy of the frame that runs while the raster
// draws, and uploads only the strips' pixels that differ. So small strips
// (a pan) are turned and large ones (a wheel step) copied.
bool girar_conviene(const scene::PixelShift& d, gpu::Extent frame) {
  const uint64_t franjas = area(region_de(d)) - area(d.to);
  return franjas * 8 <= uint64_t{frame.width} * frame.height;
}

}  // namespace

void Renderer::subir(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, std::span<const uint8_t> pixels,
                     uint32_t width, uint32_t height, const gpu::Texture* destino,
                     std::span<const scene::PixelRect> franjas) {
  if (!retenido_valido_) {
    hal.queue.write_texture({staging_}, pixels, {0, width * 4, height}, {width, height});
    retenido_valido_ = true;
    giro_.reset();
    subidos_ = pixels.size();
    return;
  }
  // The changed rectangles, less what the strips turned into view take
  // whole, then the strips.
  std::vector<scene::PixelRect> rects, piezas;
  for (const scene::PixelRect& r :
       cambios(raster_.last_replaced_pixels(), pixels, width, raster_.last_changed_rects())) {
    piezas.assign(1, r);
    for (const scene::PixelRect& f : franjas) {
      std::vector<scene::PixelRect> resto;
      for (const scene::PixelRect& p : piezas) menos(p, f, [&](const scene::PixelRect& q) { resto.push_back(q); });
      piezas = std::move(resto);
    }
    rects.insert(rects.end(), piezas.begin(), piezas.end());
  }
  rects.insert(rects.end(), franjas.begin(), franjas.end());
  // After the move, submitted before the raster drew: these writes land
  // at the head of the next submission, after it.
  for (const scene::PixelRect& r : rects)
    tramos(r, giro_, [&](const scene::PixelRect& p, uint32_t x, uint32_t y) {
      const uint32_t w = p.x1 - p.x0, h = p.y1 - p.y0;
      hal.queue.write_texture({staging_, x, y}, pixels, {p.y0 * size_t{width} * 4 + size_t{p.x0} * 4, width * 4, h},
                              {w, h});
      if (destino) enc.copy_texture_to_texture({staging_, x, y}, {*destino, p.x0, p.y0}, {w, h});
      subidos_ += uint64_t{w} * h * 4;
    });
}

void Renderer::copiar_frame(gpu::CommandEncoder& enc, const gpu::Texture& destino) const {
  const gpu::Extent f = staging_.size();
  copiar(enc, {0, 0, f.width, f.height}, destino);
}

void Renderer::copiar(gpu::CommandEncoder& enc, const scene::PixelRect& r, const gpu::Texture& destino) const {
  tramos(r, giro_, [&](const scene::PixelRect& p, uint32_t x, uint32_t y) {
    enc.copy_texture_to_texture({staging_, x, y}, {destino, p.x0, p.y0}, {p.x1 - p.x0, p.y1 - p.y0});
  });
}

bool Renderer::al_dia(const gpu::Texture& destino) const {
  return retenido_valido_ && destino.impl && al_dia_.lock() == destino.impl && destino.writes() == escrituras_;
}

void Renderer::mover_por(gpu::CommandEncoder& enc, const scene::PixelShift& d, const gpu::Texture& destino) {
  // The target holds the frame before: the moved pixels go into it from
  // the staging texture, and back from it into the staging texture, so
  // only the region that moved is copied, twice, and no whole frame.
  const scene::PixelRect& to = d.to;
  const gpu::Extent size{to.x1 - to.x0, to.y1 - to.y0};
  enc.copy_texture_to_texture({staging_, uint32_t(int64_t(to.x0) - d.dx), uint32_t(int64_t(to.y0) - d.dy)},
                              {destino, to.x0, to.y0}, size);
  enc.copy_texture_to_texture({destino, to.x0, to.y0}, {staging_, to.x0, to.y0}, size);
}

void Renderer::enderezar(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc) {
  const gpu::Extent frame = staging_.size();
  if (!desplazo_.valid() || desplazo_.size() != frame) desplazo_ = crear_staging(hal, frame.width, frame.height);
  copiar_frame(enc, desplazo_);
  std::swap(staging_, desplazo_);
  staging_view_ = staging_.create_view();
  giro_.reset();
}

void Renderer::girar(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d,
                     std::vector<scene::PixelRect>& franjas) {
  const scene::PixelRect region = region_de(d);
  if (giro_ && !(giro_->region == region)) enderezar(hal, enc);
  if (!giro_) giro_ = Giro{region, 0, 0};
  const int64_t w = region.x1 - region.x0, h = region.y1 - region.y0;
  giro_->gx = uint32_t(((int64_t{giro_->gx} - d.dx) % w + w) % w);
  giro_->gy = uint32_t(((int64_t{giro_->gy} - d.dy) % h + h) % h);
  menos(region, d.to, [&](const scene::PixelRect& p) { franjas.push_back(p); });
  if (giro_->gx == 0 && giro_->gy == 0) giro_.reset();
}

void Renderer::mover(const sorvane_hal::Hal& hal, gpu::CommandEncoder& enc, const scene::PixelShift& d) {
  // A copy may not read and write one texture: the frame is copied into the
  // other staging texture, the region moved and the rest where it lies,
  // which then takes the first one's place.
  const gpu::Extent frame = staging_.size();
  if (!desplazo_.valid() || desplazo_.size() != frame) desplazo_ = crear_staging(hal, frame.width, frame.height);
  const scene::PixelRect& to = d.to;
  enc.copy_texture_to_texture({staging_, uint32_t(int64_t(to.x0) - d.dx), uint32_t(int64_t(to.y0) - d.dy)},
                              {desplazo_, to.x0, to.y0}, {to.x1 - to.x0, to.y1 - to.y0});
  menos({0, 0, frame.width, frame.height}, to, [&](const scene::PixelRect& r) {
    enc.copy_texture_to_texture({staging_, r.x0, r.y0}, {desplazo_, r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0});
  });
  std::swap(staging_, desplazo_);
  staging_view_ = staging_.create_view();
}

gpu::Texture Renderer::crear_staging(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height) {
  return hal.device.create_texture({"sorvane-raster-staging",
                                    {width, height},
                                    1,
                                    1,
                                    gpu::TextureFormat::Rgba8Unorm,
                                    gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc |
                                        gpu::TextureUsage::TextureBinding,
                                    {}});
}

base::Result<void, RasterError> Renderer::asegurar_staging(const sorvane_hal::Hal& hal, uint32_t width,
                                                           uint32_t height) {
  if (tiene_staging(width, height)) return {};
  hal.device.push_error_scope(gpu::ErrorFilter::Validation);
  staging_ = crear_staging(hal, width, height);
  staging_view_ = staging_.create_view();
  retenido_valido_ = false;
  giro_.reset();
  if (auto e = hal.device.pop_error_scope()) {
    staging_ = {};
    return base::Err{RasterError::render(e->message)};
  }
  return {};
}

void Renderer::preparar(const sorvane_hal::Hal& hal, uint32_t width, uint32_t height) {
  // A staging texture of this size has had its draw, or has it coming.
  if (width == 0 || height == 0 || tiene_staging(width, height)) return;
  if (asegurar_staging(hal, width, height)) blitter_.prime(hal.device, hal.queue, staging_view_);
}

base::Result<void, RasterError> Renderer::render_to_view(const sorvane_hal::Hal& hal, const scene::Scene& scene,
                                                         const gpu::TextureView& target, uint32_t width,
                                                         uint32_t height, std::array<float, 4> base) {
  marcar_imagenes(scene);
  if (width == 0 || height == 0) return base::Err{RasterError::render("empty target")};
  const scene::Color color{base[0], base[1], base[2], base[3]};
  if (auto r = asegurar_staging(hal, width, height); !r) return r;
  // A target that takes copies (the window's intermediates) gets the
  // staging texture copied in; a software device does that at the cost of
  // a memory copy, where the draw costs a shader run over every pixel.
  // Any other render-attachment view gets the draw.
  const gpu::Texture destino = target.texture();
  const bool copia = copiable(destino, width, height);
  // A target that holds what the last render left in it (the same
  // texture, written by nothing else since) needs only what changes.
  const bool al_dia_antes = copia && al_dia(destino);
  hal.device.push_error_scope(gpu::ErrorFilter::Validation);
  movio_ = false;
  subidos_ = 0;
  std::vector<scene::PixelRect> franjas;
  // The draw onto a target samples the staging texture as it lies.
  if (!copia && giro_ && retenido_valido_) {
    auto enc = hal.device.create_command_encoder("sorvane-raster-move");
    enderezar(hal, enc);
    hal.queue.submit(enc.finish());
  }
  // While the rasteriser draws, the GPU moves the staging texture as the
  // rasteriser moved its frame and brings the target to it: what is left
  // for after the draw (and for the present to wait for) is the changed
  // rectangles alone. A target already at the frame before takes only the
  // pixels that moved.
  bool adelantado = al_dia_antes;
  auto antes_de_dibujar = [&](const std::optional<scene::PixelShift>& d) {
    if (!retenido_valido_ || (!d && (!copia || al_dia_antes))) return;
    auto enc = hal.device.create_command_encoder("sorvane-raster-move");
    bool movido_en_destino = false;
    if (d && copia && girar_conviene(*d, staging_.size())) {
      girar(hal, enc, *d, franjas);
    } else if (d) {
      if (giro_) enderezar(hal, enc);
      if (al_dia_antes && (destino.usage() & gpu::TextureUsage::CopySrc) != 0) {
        mover_por(enc, *d, destino);
        movido_en_destino = true;
      } else {
        mover(hal, enc, *d);
      }
    }
    movio_ = d.has_value();
    if (copia && !al_dia_antes) {
      copiar_frame(enc, destino);
    } else if (copia && !movido_en_destino) {
      // Turned: the moved pixels; what the turn brought into view is
      // uploaded and copied after the draw.
      copiar(enc, d->to, destino);
    }
    adelantado = copia;
    hal.queue.submit(enc.finish());
  };
  auto pixels = raster_.render(scene, huella::huella_escena(scene), width, height, color,
                               scene::PixelLayout::RgbaPremultiplied, antes_de_dibujar);
  if (!pixels.ok()) {
    (void)hal.device.pop_error_scope();
    al_dia_.reset();
    return base::Err{RasterError::render(std::string(scene::message(pixels.error())))};
  }
  auto enc = hal.device.create_command_encoder("sorvane-raster-render");
  // The rasteriser serves an unchanged scene from its last raster, which is
  // what the staging texture already holds.
  if (!raster_.last_was_cached() || !retenido_valido_)
    subir(hal, enc, *pixels, width, height, adelantado ? &destino : nullptr, franjas);
  if (!adelantado) {
    if (copia) {
      copiar_frame(enc, destino);
    } else {
      blitter_.copy(hal.device, enc, staging_view_, target);
    }
  }
  // The uploads and copies join the next submission (the frame's present,
  // or the passes before it); nothing changed since the early copy:
  // nothing to add.
  std::erase_if(diferidos_, [](const gpu::CommandBuffer& c) { return !c.waiting(); });
  if (!adelantado || subidos_ > 0) {
    diferidos_.push_back(enc.finish());
    hal.queue.submit_later(diferidos_.back());
  }
  if (auto e = hal.device.pop_error_scope()) {
    retenido_valido_ = false;
    giro_.reset();
    al_dia_.reset();
    return base::Err{RasterError::render(e->message)};
  }
  // Whatever writes the target after this (a pass, another caller) shows
  // in its count; a draw leaves no target at the staging texture's pixels
  // that could be kept.
  al_dia_ = copia ? destino.impl : nullptr;
  escrituras_ = destino.writes();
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
  if (source.size() < need) fuente_corta(source.size(), need);
  std::vector<uint8_t> packed(size_t{c} * r);
  for (uint32_t i = 0; i < r; ++i) {
    const size_t from = size_t{y + i} * s + x;
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), c, packed.begin() + static_cast<std::ptrdiff_t>(size_t{i} * c));
  }
  queue.write_texture({texture, x, y}, packed, {0, c, r}, {c, r});
}

}  // namespace sorvane_raster
