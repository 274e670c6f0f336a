#include "glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "cairo_path.hpp"
#include "sample.hpp"

namespace scene::glyphs {

namespace {

// Unhinted outlines are loaded once at this size and scaled, so one cache
// entry serves every size.
constexpr double kOutlinePx = 1024.0;

struct Face {
  Blob bytes;  // keeps the memory FreeType reads from alive
  FT_Face face = nullptr;
  std::vector<std::int16_t> coords;
  bool coords_set = false;
  bool used = true;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

struct OutlineKey {
  std::uint64_t font;
  std::uint32_t index;
  std::uint32_t glyph;
  std::uint32_t size_bits;  // 0 when unhinted
  std::uint64_t coords_hash;
  auto operator<=>(const OutlineKey&) const = default;
};

struct Outline {
  std::vector<PathEl> els;  // in pixels at the loaded size, y down
  double scale_base = 1.0;  // the size the outline was loaded at
  Rect box;                 // of the points of els, when there are any
  bool used = true;
};

struct Bitmap {
  cairo_surface_t* image = nullptr;
  double ppem = 1.0;
  int left = 0;
  int top = 0;
  std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> strike;
  bool used = true;
  ~Bitmap() {
    if (image) cairo_surface_destroy(image);
  }
};

// A glyph's cached coverage is valid for exactly this key: the outline's
// (font, face, glyph, hinting size, variation), the fill rule, the device
// pixels per em across and down, and the quarter-pixel bucket of its origin.
struct MaskKey {
  OutlineKey outline;
  std::uint32_t rule;
  std::uint64_t em_x_bits;
  std::uint64_t em_y_bits;
  std::uint32_t bucket;
  auto operator<=>(const MaskKey&) const = default;
};

// A colour glyph's cached device image: the strike's (font, face × strike,
// glyph), the device pixels per strike pixel across and down, the bucket.
struct ImageKey {
  std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> strike;
  std::uint64_t scale_x_bits;
  std::uint64_t scale_y_bits;
  std::uint32_t bucket;
  auto operator<=>(const ImageKey&) const = default;
};

// A cached picture: its pixels at (left, top) from the snapped origin, or
// nothing for a glyph without ink.
struct Picture {
  cairo_surface_t* surface = nullptr;
  pixman_image_t* pixman = nullptr;  // the same pixels, for masks
  int left = 0, top = 0, w = 0, h = 0;
  bool used = true;
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() {
    if (pixman) pixman_image_unref(pixman);
    if (surface) cairo_surface_destroy(surface);
  }
  // What the entry costs, counting the map's node: entries without pixels
  // (glyphs without ink, images too large) count too.
  std::size_t bytes() const {
    const std::size_t pixels =
        surface ? static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * static_cast<std::size_t>(h) : 0;
    return pixels + sizeof(Picture) + 96;
  }
};

// The cached pictures of one kind, bounded in bytes: past the budget, what
// the last frame did not use is dropped.
template <class Key>
class PictureCache {
 public:
  Picture* find(const Key& k) {
    auto it = map_.find(k);
    if (it == map_.end()) return nullptr;
    it->second->used = true;
    return it->second.get();
  }
  Picture* add(const Key& k, std::unique_ptr<Picture> p) {
    bytes_ += p->bytes();
    return map_.insert_or_assign(k, std::move(p)).first->second.get();
  }
  void end_frame(std::size_t budget) {
    if (bytes_ > budget) {
      std::erase_if(map_, [&](const auto& kv) {
        if (kv.second->used) return false;
        bytes_ -= kv.second->bytes();
        return true;
      });
    }
    for (auto& [k, p] : map_) p->used = false;
  }

 private:
  std::map<Key, std::unique_ptr<Picture>> map_;
  std::size_t bytes_ = 0;
};

// Each worker keeps up to this many bytes of pictures no frame needs.
constexpr std::size_t kMaskBudget = std::size_t{4} << 20;
constexpr std::size_t kImageBudget = std::size_t{8} << 20;

// Where a glyph lands when its device transform is a positive axis-aligned
// scale: its origin snapped to (x + bucket / 4, y), and the device move
// that snapping made.
struct Snap {
  int x = 0, y = 0;
  int bucket = 0;
  double dx = 0.0, dy = 0.0;
};

constexpr int kBuckets = 4;

std::optional<Snap> snap(const Affine& d) {
  const bool aligned = d.m[1] == 0.0 && d.m[2] == 0.0 && d.m[0] > 0.0 && d.m[3] > 0.0 && std::isfinite(d.m[0]) &&
                       std::isfinite(d.m[3]);
  // Far origins stay where they are: whole pixels there are not ints.
  constexpr double kFar = 1e7;
  if (!aligned || !(std::abs(d.m[4]) < kFar) || !(std::abs(d.m[5]) < kFar)) return std::nullopt;
  const double q = std::floor(d.m[4] * kBuckets + 0.5);
  const double x = std::floor(q / kBuckets);
  const double y = std::floor(d.m[5] + 0.5);
  Snap s;
  s.x = static_cast<int>(x);
  s.y = static_cast<int>(y);
  s.bucket = static_cast<int>(q - x * kBuckets);
  s.dx = q / kBuckets - d.m[4];
  s.dy = y - d.m[5];
  return s;
}

// The device box a picture needs for points under `m`, rounded out.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  void add(Point p) {
    if (!any) x0 = x1 = p.x, y0 = y1 = p.y, any = true;
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
};

std::uint64_t hash_coords(std::span<const std::int16_t> c) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::int16_t v : c) h = (h ^ static_cast<std::uint16_t>(v)) * 1099511628211ull;
  return h ^ c.size();
}

struct Decomposer {
  std::vector<PathEl>* out;
  static Point pt(const FT_Vector* v) { return {v->x / 64.0, -v->y / 64.0}; }
  static int move(const FT_Vector* to, void* u) {
    auto* d = static_cast<Decomposer*>(u);
    if (!d->out->empty()) d->out->push_back({PathVerb::ClosePath, {}});
    d->out->push_back({PathVerb::MoveTo, {pt(to), {}, {}}});
    return 0;
  }
  static int line(const FT_Vector* to, void* u) {
    static_cast<Decomposer*>(u)->out->push_back({PathVerb::LineTo, {pt(to), {}, {}}});
    return 0;
  }
  static int conic(const FT_Vector* c, const FT_Vector* to, void* u) {
    static_cast<Decomposer*>(u)->out->push_back({PathVerb::QuadTo, {pt(c), pt(to), {}}});
    return 0;
  }
  static int cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    static_cast<Decomposer*>(u)->out->push_back({PathVerb::CurveTo, {pt(c1), pt(c2), pt(to)}});
    return 0;
  }
};

}  // namespace

struct FontCache::Impl {
  FT_Library lib = nullptr;  // made by the first face: most frames of a raster have no text
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<Face>> faces;
  std::map<OutlineKey, Outline> outlines;
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>, std::unique_ptr<Bitmap>> bitmaps;
  PictureCache<MaskKey> masks;
  PictureCache<ImageKey> images;

  ~Impl() {
    bitmaps.clear();
    faces.clear();
    if (lib) FT_Done_FreeType(lib);
  }

  Face* face(const FontData& font) {
    const auto key = std::make_pair(font.data.id(), font.index);
    auto it = faces.find(key);
    if (it != faces.end()) {
      it->second->used = true;
      return it->second.get();
    }
    auto f = std::make_unique<Face>();
    f->bytes = font.data;
    const auto bytes = f->bytes.bytes();
    if (!lib && FT_Init_FreeType(&lib) != 0) lib = nullptr;
    if (!lib || bytes.empty() ||
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()),
                           static_cast<FT_Long>(font.index), &f->face) != 0) {
      f->face = nullptr;
    }
    return faces.emplace(key, std::move(f)).first->second.get();
  }

  void set_coords(Face& f, std::span<const std::int16_t> coords) {
    if (!FT_HAS_MULTIPLE_MASTERS(f.face)) return;
    if (f.coords_set && std::equal(coords.begin(), coords.end(), f.coords.begin(), f.coords.end())) return;
    std::vector<FT_Fixed> fixed(coords.size());
    for (std::size_t i = 0; i < coords.size(); ++i) fixed[i] = static_cast<FT_Fixed>(coords[i]) * 4;
    FT_Set_Var_Blend_Coordinates(f.face, static_cast<FT_UInt>(fixed.size()), fixed.empty() ? nullptr : fixed.data());
    f.coords.assign(coords.begin(), coords.end());
    f.coords_set = true;
  }

  static OutlineKey outline_key(const GlyphRunRecord& run, std::uint32_t glyph, std::uint64_t ch) {
    return {run.font.data.id(), run.font.index, glyph, run.hint ? std::bit_cast<std::uint32_t>(run.font_size) : 0u, ch};
  }

  const Outline* outline(Face& f, const GlyphRunRecord& run, std::uint32_t glyph,
                         std::span<const std::int16_t> coords, std::uint64_t ch) {
    const bool hint = run.hint;
    const OutlineKey key = outline_key(run, glyph, ch);
    auto it = outlines.find(key);
    if (it != outlines.end()) {
      it->second.used = true;
      return &it->second;
    }
    set_coords(f, coords);
    const double px = hint ? static_cast<double>(run.font_size) : kOutlinePx;
    Outline o;
    o.scale_base = px;
    if (FT_Set_Char_Size(f.face, 0, static_cast<FT_F26Dot6>(px * 64.0), 72, 72) == 0 &&
        FT_Load_Glyph(f.face, glyph, (hint ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING) | FT_LOAD_NO_BITMAP) == 0 &&
        f.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Funcs funcs{};
      funcs.move_to = &Decomposer::move;
      funcs.line_to = &Decomposer::line;
      funcs.conic_to = &Decomposer::conic;
      funcs.cubic_to = &Decomposer::cubic;
      Decomposer d{&o.els};
      FT_Outline_Decompose(&f.face->glyph->outline, &funcs, &d);
      if (!o.els.empty()) o.els.push_back({PathVerb::ClosePath, {}});
      Box b;
      for (const PathEl& el : o.els) {
        for (int i = 0; i < point_count(el.verb); ++i) b.add(el.p[static_cast<std::size_t>(i)]);
      }
      if (b.any) o.box = {b.x0, b.y0, b.x1, b.y1};
    }
    return &outlines.emplace(key, std::move(o)).first->second;
  }

  // The outline's coverage with its origin at (bucket / 4, 0), (sx, sy)
  // device pixels per outline unit, kept under `key`. Null for a glyph
  // without ink.
  const Picture* mask(const Outline& o, const MaskKey& key, double sx, double sy) {
    auto p = std::make_unique<Picture>();
    const Affine m = Affine::translate(static_cast<double>(key.bucket) / kBuckets, 0.0) * Affine::scale(sx, sy);
    Box b;
    for (const PathEl& el : o.els) {
      for (int i = 0; i < point_count(el.verb); ++i) b.add(m * el.p[static_cast<std::size_t>(i)]);
    }
    if (b.any) {
      p->left = static_cast<int>(std::floor(b.x0));
      p->top = static_cast<int>(std::floor(b.y0));
      p->w = static_cast<int>(std::ceil(b.x1)) - p->left;
      p->h = static_cast<int>(std::ceil(b.y1)) - p->top;
    }
    if (p->w > 0 && p->h > 0) {
      p->surface = cairo_image_surface_create(CAIRO_FORMAT_A8, p->w, p->h);
      cairo_t* c = cairo_create(p->surface);
      cairo_set_tolerance(c, kTolerance);
      const cairo_matrix_t cm = to_cairo(Affine::translate(-p->left, -p->top) * m);
      cairo_set_matrix(c, &cm);
      append_path(c, o.els);
      cairo_set_fill_rule(c, key.rule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_fill(c);
      cairo_destroy(c);
      cairo_surface_flush(p->surface);
      p->pixman = pixman_image_create_bits(PIXMAN_a8, p->w, p->h,
                                           reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(p->surface)),
                                           cairo_image_surface_get_stride(p->surface));
    }
    Picture* out = masks.add(key, std::move(p));
    return out->surface ? out : nullptr;
  }

  // The strike's image at its device size with its origin at (bucket / 4,
  // 0), resampled once as a direct drawing would; null when larger than
  // kMaxImageSide.
  const Picture* image(const Bitmap& bm, const ImageKey& key, double sx, double sy) {
    if (Picture* p = images.find(key)) return p->surface ? p : nullptr;
    auto p = std::make_unique<Picture>();
    const int bw = cairo_image_surface_get_width(bm.image), bh = cairo_image_surface_get_height(bm.image);
    const Affine m = Affine::translate(static_cast<double>(key.bucket) / kBuckets, 0.0) * Affine::scale(sx, sy) *
                     Affine::translate(bm.left, -bm.top);
    const Rect r = m.transform_rect_bbox({0.0, 0.0, static_cast<double>(bw), static_cast<double>(bh)});
    p->left = static_cast<int>(std::floor(r.x0));
    p->top = static_cast<int>(std::floor(r.y0));
    p->w = static_cast<int>(std::ceil(r.x1)) - p->left;
    p->h = static_cast<int>(std::ceil(r.y1)) - p->top;
    const auto inv = (Affine::translate(-p->left, -p->top) * m).inverse();
    if (p->w > 0 && p->h > 0 && p->w <= kMaxImageSide && p->h <= kMaxImageSide && inv) {
      // Sampled as a strike drawn directly is, at this picture's phase.
      p->surface = sample::resample(bm.image, 0, 0, p->w, p->h, *inv,
                                    {Extend::Pad, Extend::Pad, true, ImageQuality::High});
    }
    Picture* out = images.add(key, std::move(p));
    return out->surface ? out : nullptr;
  }

  const Bitmap* bitmap(Face& f, const GlyphRunRecord& run, std::uint32_t glyph) {
    if (f.face->num_fixed_sizes <= 0) return nullptr;
    // The strike closest to the size from above, else the largest.
    int best = 0;
    const double want = run.font_size;
    for (int i = 0; i < f.face->num_fixed_sizes; ++i) {
      const double ppem = f.face->available_sizes[i].y_ppem / 64.0;
      const double cur = f.face->available_sizes[best].y_ppem / 64.0;
      const bool better = (ppem >= want && (cur < want || ppem < cur)) || (cur < want && ppem > cur);
      if (better) best = i;
    }
    const auto key = std::make_tuple(run.font.data.id(), run.font.index * 1024u + static_cast<std::uint32_t>(best), glyph);
    auto it = bitmaps.find(key);
    if (it != bitmaps.end()) {
      it->second->used = true;
      return it->second->image ? it->second.get() : nullptr;
    }
    auto b = std::make_unique<Bitmap>();
    b->strike = key;
    if (FT_Select_Size(f.face, best) == 0 && FT_Load_Glyph(f.face, glyph, FT_LOAD_COLOR) == 0) {
      const FT_GlyphSlot slot = f.face->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      if (slot->format == FT_GLYPH_FORMAT_BITMAP && bm.pixel_mode == FT_PIXEL_MODE_BGRA && bm.width > 0 && bm.rows > 0) {
        b->image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(bm.width), static_cast<int>(bm.rows));
        cairo_surface_flush(b->image);
        unsigned char* dst = cairo_image_surface_get_data(b->image);
        const int stride = cairo_image_surface_get_stride(b->image);
        // FreeType's BGRA is premultiplied, byte for byte Cairo's ARGB32 on
        // a little-endian machine.
        for (unsigned y = 0; y < bm.rows; ++y) {
          std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride, bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch, bm.width * 4u);
        }
        cairo_surface_mark_dirty(b->image);
        b->ppem = f.face->size->metrics.y_ppem > 0 ? f.face->size->metrics.y_ppem : f.face->available_sizes[best].y_ppem / 64.0;
        b->left = slot->bitmap_left;
        b->top = slot->bitmap_top;
      }
    }
    const Bitmap* out = b->image ? b.get() : nullptr;
    bitmaps.emplace(key, std::move(b));
    return out;
  }
};

FontCache::FontCache() : impl_(std::make_unique<Impl>()) {}
FontCache::~FontCache() = default;

void FontCache::collect(const GlyphRunRecord& run, std::span<const Glyph> glyphs,
                        std::span<const std::int16_t> coords, const Affine& device, bool cached, RunPaint& out) {
  Face* f = impl_->face(run.font);
  if (!f || !f->face || !(run.font_size > 0.0f) || !std::isfinite(run.font_size)) return;
  const Affine gxf = run.glyph_transform ? to_affine(*run.glyph_transform) : Affine::identity();
  const auto inv = device.inverse();
  const bool scalable = FT_IS_SCALABLE(f->face);
  const std::uint64_t ch = hash_coords(coords);
  const auto* rule = std::get_if<FillRule>(&run.style);
  const double size = run.font_size;
  for (const Glyph& g : glyphs) {
    Affine at = Affine::translate(g.x, g.y) * gxf;
    const Affine d = device * at;
    const std::optional<Snap> sn = inv ? snap(d) : std::nullopt;
    if (sn) {
      // The same move in the run's user space, so that the outline and the
      // mask of a glyph draw the same geometry.
      const Vec2 u = inv->apply_vector({sn->dx, sn->dy});
      at.m[4] += u.x;
      at.m[5] += u.y;
    }
    if (scalable) {
      const bool maskable = cached && sn && rule && d.m[0] * size <= kMaxMaskEm && d.m[3] * size <= kMaxMaskEm;
      const MaskKey key{Impl::outline_key(run, g.id, ch), rule && *rule == FillRule::EvenOdd ? 1u : 0u,
                        std::bit_cast<std::uint64_t>(d.m[0] * size), std::bit_cast<std::uint64_t>(d.m[3] * size),
                        sn ? static_cast<std::uint32_t>(sn->bucket) : 0u};
      auto place = [&](const Picture* p) {
        if (p) out.masks.push_back({p->pixman, sn->x + p->left, sn->y + p->top, p->w, p->h});
      };
      // Only glyphs with an outline have masks: a hit needs no outline.
      if (const Picture* p = maskable ? impl_->masks.find(key) : nullptr) {
        place(p->surface ? p : nullptr);
        continue;
      }
      const Outline* o = impl_->outline(*f, run, g.id, coords, ch);
      if (!o->els.empty()) {
        const double k = size / o->scale_base;
        if (maskable) {
          place(impl_->mask(*o, key, d.m[0] * k, d.m[3] * k));
          continue;
        }
        const Affine m = at * Affine::scale(k);
        for (PathEl el : o->els) {
          for (Point& p : el.p) p = m * p;
          out.outlines.push(el);
        }
        continue;
      }
    }
    if (FT_HAS_COLOR(f->face) || !scalable) {
      if (const Bitmap* b = impl_->bitmap(*f, run, g.id)) {
        const double s = size / b->ppem;
        if (cached && sn) {
          const ImageKey key{b->strike, std::bit_cast<std::uint64_t>(d.m[0] * s),
                             std::bit_cast<std::uint64_t>(d.m[3] * s), static_cast<std::uint32_t>(sn->bucket)};
          if (const Picture* p = impl_->image(*b, key, d.m[0] * s, d.m[3] * s)) {
            out.images.push_back({p->surface, sn->x + p->left, sn->y + p->top});
            continue;
          }
        }
        out.bitmaps.push_back({b->image, at * Affine::scale(s) * Affine::translate(b->left, -b->top)});
      }
    }
  }
}

std::optional<Rect> FontCache::ink_box(const GlyphRunRecord& run, std::uint32_t glyph,
                                       std::span<const std::int16_t> coords) {
  Face* f = impl_->face(run.font);
  if (!f || !f->face || !(run.font_size > 0.0f) || !std::isfinite(run.font_size)) return std::nullopt;
  const double size = run.font_size;
  // As collect draws it: the outline when there is one, else the strike.
  if (FT_IS_SCALABLE(f->face)) {
    const Outline* o = impl_->outline(*f, run, glyph, coords, hash_coords(coords));
    if (!o->els.empty()) {
      const double k = size / o->scale_base;
      return Rect{o->box.x0 * k, o->box.y0 * k, o->box.x1 * k, o->box.y1 * k};
    }
  }
  if (FT_HAS_COLOR(f->face) || !FT_IS_SCALABLE(f->face)) {
    if (const Bitmap* b = impl_->bitmap(*f, run, glyph)) {
      const double s = size / b->ppem;
      return Affine::scale(s).transform_rect_bbox(
          {static_cast<double>(b->left), static_cast<double>(-b->top),
           static_cast<double>(b->left + cairo_image_surface_get_width(b->image)),
           static_cast<double>(cairo_image_surface_get_height(b->image) - b->top)});
    }
  }
  return std::nullopt;
}

void FontCache::end_frame() {
  // Sweep what the last frames did not touch; keep the rest.
  constexpr std::size_t kKeepOutlines = 20000;
  if (impl_->outlines.size() > kKeepOutlines) {
    std::erase_if(impl_->outlines, [](const auto& kv) { return !kv.second.used; });
  }
  for (auto& [k, o] : impl_->outlines) o.used = false;
  constexpr std::size_t kKeepBitmaps = 512;
  if (impl_->bitmaps.size() > kKeepBitmaps) {
    std::erase_if(impl_->bitmaps, [](const auto& kv) { return !kv.second->used; });
  }
  for (auto& [k, b] : impl_->bitmaps) b->used = false;
  impl_->masks.end_frame(kMaskBudget);
  impl_->images.end_frame(kImageBudget);
  // A face holds its font bytes; new font data every frame would otherwise
  // keep every old file alive.
  constexpr std::size_t kKeepFaces = 16;
  if (impl_->faces.size() > kKeepFaces) {
    std::erase_if(impl_->faces, [](const auto& kv) { return !kv.second->used; });
  }
  for (auto& [k, f] : impl_->faces) f->used = false;
}

}  // namespace scene::glyphs
