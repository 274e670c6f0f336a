#include "glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <bit>
#include <cstring>
#include <map>
#include <tuple>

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
  bool used = true;
};

struct Bitmap {
  cairo_surface_t* image = nullptr;
  double ppem = 1.0;
  int left = 0;
  int top = 0;
  bool used = true;
  ~Bitmap() {
    if (image) cairo_surface_destroy(image);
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
  FT_Library lib = nullptr;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<Face>> faces;
  std::map<OutlineKey, Outline> outlines;
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>, std::unique_ptr<Bitmap>> bitmaps;

  Impl() { FT_Init_FreeType(&lib); }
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

  const Outline* outline(Face& f, const GlyphRunRecord& run, std::uint32_t glyph,
                         std::span<const std::int16_t> coords, std::uint64_t ch) {
    const bool hint = run.hint;
    const OutlineKey key{run.font.data.id(), run.font.index, glyph,
                         hint ? std::bit_cast<std::uint32_t>(run.font_size) : 0u, ch};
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
    }
    return &outlines.emplace(key, std::move(o)).first->second;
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
                        std::span<const std::int16_t> coords, BezPath& out, std::vector<BitmapGlyph>& bitmaps) {
  Face* f = impl_->face(run.font);
  if (!f || !f->face || !(run.font_size > 0.0f) || !std::isfinite(run.font_size)) return;
  const Affine gxf = run.glyph_transform ? to_affine(*run.glyph_transform) : Affine::identity();
  const bool scalable = FT_IS_SCALABLE(f->face);
  const std::uint64_t ch = hash_coords(coords);
  for (const Glyph& g : glyphs) {
    const Affine at = Affine::translate(g.x, g.y) * gxf;
    if (scalable) {
      const Outline* o = impl_->outline(*f, run, g.id, coords, ch);
      if (!o->els.empty()) {
        const Affine m = at * Affine::scale(run.font_size / o->scale_base);
        for (PathEl el : o->els) {
          for (Point& p : el.p) p = m * p;
          out.push(el);
        }
        continue;
      }
    }
    if (FT_HAS_COLOR(f->face) || !scalable) {
      if (const Bitmap* b = impl_->bitmap(*f, run, g.id)) {
        const double s = run.font_size / b->ppem;
        bitmaps.push_back({b->image, at * Affine::scale(s) * Affine::translate(b->left, -b->top)});
      }
    }
  }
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
  // A face holds its font bytes; new font data every frame would otherwise
  // keep every old file alive.
  constexpr std::size_t kKeepFaces = 16;
  if (impl_->faces.size() > kKeepFaces) {
    std::erase_if(impl_->faces, [](const auto& kv) { return !kv.second->used; });
  }
  for (auto& [k, f] : impl_->faces) f->used = false;
}

}  // namespace scene::glyphs
