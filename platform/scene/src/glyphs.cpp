#include "glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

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

// Outlines of one face are valid for exactly this key: the font, the face
// in it, the hinting size (0 when unhinted) and the variation.
struct OutlineSetKey {
  std::uint64_t font;
  std::uint32_t index;
  std::uint32_t size_bits;
  std::uint64_t coords_hash;
  auto operator<=>(const OutlineSetKey&) const = default;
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

// A table from 64-bit keys (all but the largest) to values,
// open-addressed: a frame looks up every glyph of every run, and a
// multiply and a probe or two cost less than walking tree nodes with
// composite keys. The keys lie apart from the values, so that a probe reads
// eight keys a cache line and a hit reads one value; an empty slot holds a
// value made by default. Values move when it grows.
template <class T>
class GlyphTable {
 public:
  const T* find(std::uint64_t key) const {
    if (keys_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == key + 1) return &values_[i];
      if (keys_[i] == kEmpty) return nullptr;
    }
  }
  T* find(std::uint64_t key) { return const_cast<T*>(std::as_const(*this).find(key)); }
  // `key` must not be in the table.
  T& insert(std::uint64_t key, T value) {
    if ((count_ + 1) * 2 > keys_.size()) rehash(std::max<std::size_t>(16, keys_.size() * 2));
    ++count_;
    return place(key, std::move(value));
  }
  // Keeps the entries for which keep(value) holds.
  template <class Keep>
  void retain(Keep keep) {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<T> values = std::move(values_);
    empty_slots(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != kEmpty && keep(values[i])) {
        ++count_;
        place(keys[i] - 1, std::move(values[i]));
      }
    }
  }
  template <class F>
  void for_each(F f) {
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != kEmpty) f(values_[i]);
  }
  std::size_t size() const { return count_; }

 private:
  // A slot holds its key plus one.
  static constexpr std::uint64_t kEmpty = 0;
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  T& place(std::uint64_t key, T value) {
    std::size_t i = home(key);
    while (keys_[i] != kEmpty) i = (i + 1) & (keys_.size() - 1);
    keys_[i] = key + 1;
    return values_[i] = std::move(value);
  }
  void empty_slots(std::size_t n) {
    keys_.assign(n, kEmpty);
    values_.clear();
    values_.resize(n);
    count_ = 0;
  }
  void rehash(std::size_t n) {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<T> values = std::move(values_);
    const std::size_t count = count_;
    empty_slots(n);
    count_ = count;
    shift_ = 64 - std::countr_zero(n);
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kEmpty) place(keys[i] - 1, std::move(values[i]));
  }
  std::vector<std::uint64_t> keys_;
  std::vector<T> values_;
  std::size_t count_ = 0;
  int shift_ = 64;
};

// The masks of one strike are valid for exactly this key: the outlines'
// (font, face, hinting size, variation), the fill rule, and the device
// pixels per em across and down. Within it a mask is kept under its glyph
// and the quarter-pixel bucket of its origin (glyph × 4 + bucket).
struct MaskStrikeKey {
  OutlineSetKey outlines;
  std::uint32_t rule;
  std::uint64_t em_x_bits;
  std::uint64_t em_y_bits;
  auto operator<=>(const MaskStrikeKey&) const = default;
};

// A glyph's coverage at (left, top) from its snapped origin, rows `stride`
// bytes (a multiple of 16, zeros past w) for add_masks; no bits for a glyph
// without ink.
// Within a cache line's half, as a look-up reads it.
struct alignas(32) Mask {
  std::unique_ptr<std::uint8_t[]> bits;
  int left = 0, top = 0, w = 0, h = 0, stride = 0;
  bool used = true;
  // What the entry costs, counting its slot: entries without pixels count
  // too.
  std::size_t bytes() const {
    return (bits ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(h) : 0) + sizeof(Mask) + 8;
  }
};

// Kept masks by strike, and the bytes they hold.
struct MaskStore {
  std::map<MaskStrikeKey, GlyphTable<Mask>> strikes;  // by glyph × 4 + bucket
  std::size_t bytes = 0;

  const GlyphTable<Mask>* find_strike(const MaskStrikeKey& key) const {
    const auto it = strikes.find(key);
    return it == strikes.end() ? nullptr : &it->second;
  }
  // Past the budget, drops what the frame did not use. A strike left
  // empty goes whatever the budget: a worker reading the shared cache opens
  // a strike of its own for every size it draws and seldom fills one, and
  // those would pile up with every zoom step without adding a byte.
  void end_frame(std::size_t budget) {
    const bool sweep = bytes > budget;
    for (auto it = strikes.begin(); it != strikes.end();) {
      if (sweep)
        it->second.retain([&](const Mask& m) {
          if (!m.used) bytes -= m.bytes();
          return m.used;
        });
      if (it->second.size() == 0) {
        it = strikes.erase(it);
        continue;
      }
      it->second.for_each([](Mask& m) { m.used = false; });
      ++it;
    }
  }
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

// A cached device image: its pixels at (left, top) from the snapped
// origin, or nothing when too large.
struct Picture {
  cairo_surface_t* surface = nullptr;
  int left = 0, top = 0, w = 0, h = 0;
  bool used = true;
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() {
    if (surface) cairo_surface_destroy(surface);
  }
  // What the entry costs, counting the map's node: entries without pixels
  // (images too large) count too.
  std::size_t bytes() const {
    const std::size_t pixels =
        surface ? static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * static_cast<std::size_t>(h) : 0;
    return pixels + sizeof(Picture) + 96;
  }
};

// The cached images, bounded in bytes: past the budget, what the last
// frame did not use is dropped.
class PictureCache {
 public:
  Picture* find(const ImageKey& k) {
    auto it = map_.find(k);
    if (it == map_.end()) return nullptr;
    it->second->used = true;
    return it->second.get();
  }
  Picture* add(const ImageKey& k, std::unique_ptr<Picture> p) {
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
  std::map<ImageKey, std::unique_ptr<Picture>> map_;
  std::size_t bytes_ = 0;
};

// Each cache of masks (the workers' shared one, and each worker's own) and
// each worker's cache of images keeps up to this many bytes no frame needs.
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

bool positive_scale(const Affine& d) {
  return d.m[1] == 0.0 && d.m[2] == 0.0 && d.m[0] > 0.0 && d.m[3] > 0.0 && std::isfinite(d.m[0]) &&
         std::isfinite(d.m[3]);
}

// Where an origin at device point (ox, oy) lands, for a glyph whose device
// transform is a positive axis-aligned scale.
std::optional<Snap> snap_origin(double ox, double oy) {
  // Far origins stay where they are: whole pixels there are not ints.
  constexpr double kFar = 1e7;
  if (!(std::abs(ox) < kFar) || !(std::abs(oy) < kFar)) return std::nullopt;
  const double q = std::floor(ox * kBuckets + 0.5);
  const double x = std::floor(q / kBuckets);
  const double y = std::floor(oy + 0.5);
  Snap s;
  s.x = static_cast<int>(x);
  s.y = static_cast<int>(y);
  s.bucket = static_cast<int>(q - x * kBuckets);
  s.dx = q / kBuckets - ox;
  s.dy = y - oy;
  return s;
}

std::optional<Snap> snap(const Affine& d) {
  return positive_scale(d) ? snap_origin(d.m[4], d.m[5]) : std::nullopt;
}

// A kept mask with its glyph's origin snapped to `sn`, among a run's masks.
[[gnu::always_inline]] inline void place(const Mask& m, const Snap& sn, std::vector<PlacedMask>& out) {
  if (m.bits) out.push_back({m.bits.get(), m.stride, sn.x + m.left, sn.y + m.top, m.w, m.h});
}

// The glyph's kept mask under `key`: the shared one, which only the thread
// that fills the shared cache marks used, else this cache's own.
[[gnu::always_inline]] inline const Mask* kept(GlyphTable<Mask>* own, const GlyphTable<Mask>* shared,
                                               std::uint64_t key) {
  if (shared)
    if (const Mask* m = shared->find(key)) return m;
  Mask* m = own->find(key);
  if (m) m->used = true;
  return m;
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

// Appends a glyph's outline under `m` to `out` as Cairo's path data, the
// points mapped once here rather than by Cairo. Every contour the
// decomposer makes opens with a move, so the current point is known
// throughout: a quadratic curve becomes the cubic from it.
void append_outline(std::span<const PathEl> els, const Affine& m, std::vector<cairo_path_data_t>& out) {
  auto header = [&](cairo_path_data_type_t type, int points) {
    cairo_path_data_t h;
    h.header.type = type;
    h.header.length = points + 1;
    out.push_back(h);
  };
  auto point = [&](double x, double y) {
    cairo_path_data_t d;
    d.point.x = x;
    d.point.y = y;
    out.push_back(d);
  };
  Point cur;
  for (const PathEl& el : els) {
    switch (el.verb) {
      case PathVerb::MoveTo:
        cur = m * el.p[0];
        header(CAIRO_PATH_MOVE_TO, 1);
        point(cur.x, cur.y);
        break;
      case PathVerb::LineTo:
        cur = m * el.p[0];
        header(CAIRO_PATH_LINE_TO, 1);
        point(cur.x, cur.y);
        break;
      case PathVerb::QuadTo: {
        const Point q = m * el.p[0], p = m * el.p[1], o = cur;
        header(CAIRO_PATH_CURVE_TO, 3);
        point(o.x + 2.0 / 3.0 * (q.x - o.x), o.y + 2.0 / 3.0 * (q.y - o.y));
        point(p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y));
        point(p.x, p.y);
        cur = p;
        break;
      }
      case PathVerb::CurveTo: {
        const Point a = m * el.p[0], b = m * el.p[1];
        cur = m * el.p[2];
        header(CAIRO_PATH_CURVE_TO, 3);
        point(a.x, a.y);
        point(b.x, b.y);
        point(cur.x, cur.y);
        break;
      }
      case PathVerb::ClosePath:
        header(CAIRO_PATH_CLOSE_PATH, 0);
        break;
    }
  }
}

}  // namespace

struct FontCache::Impl {
  FT_Library lib = nullptr;  // made by the first face: most frames of a raster have no text
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<Face>> faces;
  std::map<OutlineSetKey, GlyphTable<Outline>> outlines;  // by glyph id
  std::size_t outline_count = 0;
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>, std::unique_ptr<Bitmap>> bitmaps;
  MaskStore masks;
  PictureCache images;
  RunPaint discarded;  // what prepare_masks collects besides the masks
  // The entries the last lookups found: a run asks for one face and one
  // set of outlines glyph after glyph. Map nodes stay where they are until
  // end_frame, which forgets these.
  std::pair<std::uint64_t, std::uint32_t> last_face_key;
  Face* last_face = nullptr;
  OutlineSetKey last_set_key{};
  GlyphTable<Outline>* last_set = nullptr;

  ~Impl() {
    bitmaps.clear();
    faces.clear();
    if (lib) FT_Done_FreeType(lib);
  }

  Face* face(const FontData& font) {
    const auto key = std::make_pair(font.data.id(), font.index);
    if (last_face && key == last_face_key) return last_face;
    auto it = faces.find(key);
    if (it == faces.end()) {
      auto f = std::make_unique<Face>();
      f->bytes = font.data;
      const auto bytes = f->bytes.bytes();
      if (!lib && FT_Init_FreeType(&lib) != 0) lib = nullptr;
      if (!lib || bytes.empty() ||
          FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()),
                             static_cast<FT_Long>(font.index), &f->face) != 0) {
        f->face = nullptr;
      }
      it = faces.emplace(key, std::move(f)).first;
    }
    it->second->used = true;
    last_face_key = key;
    return last_face = it->second.get();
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

  static OutlineSetKey outline_set_key(const GlyphRunRecord& run, std::uint64_t ch) {
    return {run.font.data.id(), run.font.index, run.hint ? std::bit_cast<std::uint32_t>(run.font_size) : 0u, ch};
  }

  GlyphTable<Outline>& outline_set(const OutlineSetKey& key) {
    if (!last_set || key != last_set_key) {
      last_set = &outlines[key];
      last_set_key = key;
    }
    return *last_set;
  }

  const Outline* outline(Face& f, const GlyphRunRecord& run, std::uint32_t glyph,
                         std::span<const std::int16_t> coords, std::uint64_t ch) {
    return outline(f, outline_set(outline_set_key(run, ch)), run, glyph, coords);
  }

  // The glyph's outline in `set`, the run's set of outlines.
  const Outline* outline(Face& f, GlyphTable<Outline>& set, const GlyphRunRecord& run, std::uint32_t glyph,
                         std::span<const std::int16_t> coords) {
    if (Outline* o = set.find(glyph)) {
      o->used = true;
      return o;
    }
    const bool hint = run.hint;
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
    ++outline_count;
    return &set.insert(glyph, std::move(o));
  }

  // The outline's coverage with its origin at (bucket / 4, 0), (sx, sy)
  // device pixels per outline unit, kept under `key` in `strike`, one of
  // `store`'s.
  static const Mask& mask(const Outline& o, MaskStore& store, GlyphTable<Mask>& strike, std::uint64_t key,
                          std::uint32_t rule, double sx, double sy) {
    Mask p;
    const auto bucket = static_cast<double>(key % kBuckets);
    const Affine m = Affine::translate(bucket / kBuckets, 0.0) * Affine::scale(sx, sy);
    Box b;
    for (const PathEl& el : o.els) {
      for (int i = 0; i < point_count(el.verb); ++i) b.add(m * el.p[static_cast<std::size_t>(i)]);
    }
    if (b.any) {
      p.left = static_cast<int>(std::floor(b.x0));
      p.top = static_cast<int>(std::floor(b.y0));
      p.w = static_cast<int>(std::ceil(b.x1)) - p.left;
      p.h = static_cast<int>(std::ceil(b.y1)) - p.top;
    }
    if (p.w > 0 && p.h > 0) {
      p.stride = (p.w + 15) / 16 * 16;
      p.bits = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.h));
      cairo_surface_t* surface = cairo_image_surface_create_for_data(p.bits.get(), CAIRO_FORMAT_A8, p.w, p.h, p.stride);
      cairo_t* c = cairo_create(surface);
      cairo_set_tolerance(c, kTolerance);
      const cairo_matrix_t cm = to_cairo(Affine::translate(-p.left, -p.top) * m);
      cairo_set_matrix(c, &cm);
      append_path(c, o.els);
      cairo_set_fill_rule(c, rule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_fill(c);
      cairo_destroy(c);
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
    store.bytes += p.bytes();
    return strike.insert(key, std::move(p));
  }

  // FontCache::collect, keeping the masks it makes in `store` and taking
  // those `shared` holds from it.
  void collect(const GlyphRunRecord& run, std::span<const Glyph> glyphs, std::span<const std::int16_t> coords,
               const Affine& device, bool masks, bool images, MaskStore& store, const MaskStore* shared,
               RunPaint& out);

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

bool masked_run(const GlyphRunRecord& run, const Affine& device, bool cached) {
  const Affine d = device * (run.glyph_transform ? to_affine(*run.glyph_transform) : Affine::identity());
  const double size = run.font_size;
  return cached && std::holds_alternative<FillRule>(run.style) && d.m[1] == 0.0 && d.m[2] == 0.0 && d.m[0] > 0.0 &&
         d.m[3] > 0.0 && d.m[0] * size <= kMaxMaskEm && d.m[3] * size <= kMaxMaskEm;
}

FontCache::FontCache() : impl_(std::make_unique<Impl>()) {}
FontCache::~FontCache() = default;

MaskCache::MaskCache() : store_(std::make_unique<Store>()) {}
MaskCache::~MaskCache() = default;

struct MaskCache::Store {
  MaskStore masks;
};

void MaskCache::end_frame() { store_->masks.end_frame(kMaskBudget); }

void FontCache::collect(const GlyphRunRecord& run, std::span<const Glyph> glyphs,
                        std::span<const std::int16_t> coords, const Affine& device, bool masks, bool images, RunPaint& out,
                        const MaskCache* shared, MaskCache* keep) {
  impl_->collect(run, glyphs, coords, device, masks, images, keep ? keep->store_->masks : impl_->masks,
                 shared ? &shared->store_->masks : nullptr, out);
}

void FontCache::prepare_masks(const GlyphRunRecord& run, std::span<const Glyph> glyphs,
                              std::span<const std::int16_t> coords, const Affine& device, MaskCache& into) {
  impl_->discarded.clear();
  impl_->collect(run, glyphs, coords, device, true, false, into.store_->masks, nullptr, impl_->discarded);
}

void FontCache::Impl::collect(const GlyphRunRecord& run, std::span<const Glyph> glyphs,
                              std::span<const std::int16_t> coords, const Affine& device, bool masks, bool images,
                              MaskStore& store, const MaskStore* shared, RunPaint& out) {
  Face* f = face(run.font);
  if (!f || !f->face || !(run.font_size > 0.0f) || !std::isfinite(run.font_size)) return;
  const Affine gxf = run.glyph_transform ? to_affine(*run.glyph_transform) : Affine::identity();
  const auto inv = device.inverse();
  const bool scalable = FT_IS_SCALABLE(f->face);
  const std::uint64_t ch = hash_coords(coords);
  const auto* rule = std::get_if<FillRule>(&run.style);
  const std::uint32_t rule_bit = rule && *rule == FillRule::EvenOdd ? 1u : 0u;
  const double size = run.font_size;
  // The strike of the last masked glyph: a run's glyphs share one.
  GlyphTable<Mask>* strike = nullptr;
  const GlyphTable<Mask>* shared_strike = nullptr;
  MaskStrikeKey strike_key{Impl::outline_set_key(run, ch), rule_bit, 0, 0};
  // Without a glyph transform a glyph's matrices are the run's moved to its
  // origin: the products' own numbers, spared two products a glyph.
  const bool plain = !run.glyph_transform;
  // Then, under a positive axis-aligned scale, one strike serves the run,
  // and a glyph whose mask is kept costs its origin's snap and one look-up.
  const bool one_strike = plain && masks && inv && scalable && positive_scale(device);
  if (one_strike) {
    strike_key.em_x_bits = std::bit_cast<std::uint64_t>(device.m[0] * size);
    strike_key.em_y_bits = std::bit_cast<std::uint64_t>(device.m[3] * size);
    strike = &store.strikes[strike_key];
    shared_strike = shared ? shared->find_strike(strike_key) : nullptr;
    out.masks.reserve(out.masks.size() + glyphs.size());
  }
  for (const Glyph& g : glyphs) {
    if (one_strike) {
      const Point o = device * Point{g.x, g.y};
      if (const std::optional<Snap> sn = snap_origin(o.x, o.y)) {
        if (const Mask* m = kept(strike, shared_strike, std::uint64_t{g.id} * kBuckets + std::uint64_t(sn->bucket))) {
          place(*m, *sn, out.masks);
          continue;
        }
      }
    }
    Affine at = plain ? Affine::translate(g.x, g.y) : Affine::translate(g.x, g.y) * gxf;
    Affine d = plain ? device : device * at;
    if (plain) {
      const Point o = device * Point{at.m[4], at.m[5]};
      d.m[4] = o.x;
      d.m[5] = o.y;
    }
    const std::optional<Snap> sn = inv ? snap(d) : std::nullopt;
    // The snapping's move in the run's user space, so that the outline and
    // the mask of a glyph draw the same geometry; a kept mask needs none.
    auto snap_user_space = [&] {
      if (!sn) return;
      const Vec2 u = inv->apply_vector({sn->dx, sn->dy});
      at.m[4] += u.x;
      at.m[5] += u.y;
    };
    if (scalable) {
      const bool maskable = masks && sn;
      const std::uint64_t key = std::uint64_t{g.id} * kBuckets + static_cast<std::uint64_t>(sn ? sn->bucket : 0);
      if (maskable) {
        const auto ex = std::bit_cast<std::uint64_t>(d.m[0] * size), ey = std::bit_cast<std::uint64_t>(d.m[3] * size);
        if (!strike || ex != strike_key.em_x_bits || ey != strike_key.em_y_bits) {
          strike_key.em_x_bits = ex;
          strike_key.em_y_bits = ey;
          strike = &store.strikes[strike_key];
          shared_strike = shared ? shared->find_strike(strike_key) : nullptr;
        }
        // Only glyphs with an outline have masks: a hit needs no outline.
        if (const Mask* m = kept(strike, shared_strike, key)) {
          place(*m, *sn, out.masks);
          continue;
        }
      }
      const Outline* o = outline(*f, run, g.id, coords, ch);
      if (!o->els.empty()) {
        const double k = size / o->scale_base;
        if (maskable) {
          place(mask(*o, store, *strike, key, rule_bit, d.m[0] * k, d.m[3] * k), *sn, out.masks);
          continue;
        }
        snap_user_space();
        const Affine m = at * Affine::scale(k);
        if (rule) {
          // Every glyph, even one beyond the rows a band draws: Cairo fills
          // a path of straight edges alone by exact area and any other in
          // sub-rows, so a band that left some out could cover its rows
          // otherwise than the whole raster does.
          append_outline(o->els, device * m, out.fill);
          continue;
        }
        for (PathEl el : o->els) {
          for (int i = 0; i < point_count(el.verb); ++i) {
            Point& p = el.p[static_cast<std::size_t>(i)];
            p = m * p;
          }
          out.outlines.push(el);
        }
        continue;
      }
    }
    snap_user_space();
    if (FT_HAS_COLOR(f->face) || !scalable) {
      if (const Bitmap* b = bitmap(*f, run, g.id)) {
        const double s = size / b->ppem;
        if (images && sn) {
          const ImageKey key{b->strike, std::bit_cast<std::uint64_t>(d.m[0] * s),
                             std::bit_cast<std::uint64_t>(d.m[3] * s), static_cast<std::uint32_t>(sn->bucket)};
          if (const Picture* p = image(*b, key, d.m[0] * s, d.m[3] * s)) {
            out.images.push_back({p->surface, sn->x + p->left, sn->y + p->top});
            continue;
          }
        }
        out.bitmaps.push_back({b->image, at * Affine::scale(s) * Affine::translate(b->left, -b->top)});
      }
    }
  }
}

std::optional<Rect> FontCache::ink_bounds(const GlyphRunRecord& run, std::span<const Glyph> glyphs,
                                          std::span<const std::int16_t> coords, const Affine& xf) {
  Face* f = impl_->face(run.font);
  if (!f || !f->face || !(run.font_size > 0.0f) || !std::isfinite(run.font_size)) return std::nullopt;
  const double size = run.font_size;
  const bool scalable = FT_IS_SCALABLE(f->face), strikes = FT_HAS_COLOR(f->face) || !scalable;
  // One face and one set of outlines serve the whole run.
  GlyphTable<Outline>* set = scalable ? &impl_->outline_set(Impl::outline_set_key(run, hash_coords(coords))) : nullptr;
  const Affine gxf = run.glyph_transform ? to_affine(*run.glyph_transform) : Affine::identity();
  // A glyph's matrix is the run's linear part moved to where the glyph's
  // origin lands; without turning, its box is its ink's corners scaled.
  Affine lin = xf * gxf;
  lin.m[4] = lin.m[5] = 0.0;
  const bool aligned = lin.m[1] == 0.0 && lin.m[2] == 0.0;
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const Glyph& g : glyphs) {
    // As collect draws it: the outline when there is one, else the strike.
    Rect ink;
    const Outline* o = set ? impl_->outline(*f, *set, run, g.id, coords) : nullptr;
    if (o && !o->els.empty()) {
      const double k = size / o->scale_base;
      ink = {o->box.x0 * k, o->box.y0 * k, o->box.x1 * k, o->box.y1 * k};
    } else if (const Bitmap* b = strikes ? impl_->bitmap(*f, run, g.id) : nullptr) {
      ink = Affine::scale(size / b->ppem)
                .transform_rect_bbox({static_cast<double>(b->left), static_cast<double>(-b->top),
                                      static_cast<double>(b->left + cairo_image_surface_get_width(b->image)),
                                      static_cast<double>(cairo_image_surface_get_height(b->image) - b->top)});
    } else {
      continue;
    }
    const Point at = xf * Point{g.x + gxf.m[4], g.y + gxf.m[5]};
    Rect r;
    if (aligned) {
      const double ax = lin.m[0] * ink.x0, bx = lin.m[0] * ink.x1, ay = lin.m[3] * ink.y0, by = lin.m[3] * ink.y1;
      r = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    } else {
      r = lin.transform_rect_bbox(ink);
    }
    r = {r.x0 + at.x, r.y0 + at.y, r.x1 + at.x, r.y1 + at.y};
    if (!any) x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1, any = true;
    x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0), x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
  }
  if (!any) return std::nullopt;
  return Rect{x0, y0, x1, y1};
}

void FontCache::end_frame() {
  // Sweep what the last frames did not touch; keep the rest.
  impl_->last_face = nullptr;
  impl_->last_set = nullptr;
  constexpr std::size_t kKeepOutlines = 20000;
  if (impl_->outline_count > kKeepOutlines) {
    impl_->outline_count = 0;
    for (auto it = impl_->outlines.begin(); it != impl_->outlines.end();) {
      it->second.retain([](const Outline& o) { return o.used; });
      impl_->outline_count += it->second.size();
      it = it->second.size() == 0 ? impl_->outlines.erase(it) : std::next(it);
    }
  }
  for (auto& [k, set] : impl_->outlines) set.for_each([](Outline& o) { o.used = false; });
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

void add_masks(std::span<const PlacedMask> masks, int x0, int y0, int x1, int y1, std::uint8_t* acc, int stride) {
  for (const PlacedMask& m : masks) {
    const int mx0 = std::max(m.x, x0), mx1 = std::min(m.x + m.w, x1);
    const int my0 = std::max(m.y, y0), my1 = std::min(m.y + m.h, y1);
    if (mx0 >= mx1 || my0 >= my1) continue;
    const int n = mx1 - mx0, rows = my1 - my0;
    const std::uint8_t* s = m.bits + std::ptrdiff_t(my0 - m.y) * m.stride + (mx0 - m.x);
    std::uint8_t* d = acc + std::ptrdiff_t(my0 - y0) * stride + (mx0 - x0);
    // Whole 16-byte pieces from the start of the mask's rows read only its
    // own row (the stride holds them, zeros past its width); what they
    // read past a right edge that cuts the mask lands in the slack. A mask
    // cut on the left would read into its next row: byte by byte.
    if (mx0 != m.x) {
      for (int y = 0; y < rows; ++y, s += m.stride, d += stride)
        for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(std::min(255, d[i] + s[i]));
      continue;
    }
    auto add16 = [](std::uint8_t* to, const std::uint8_t* from) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_adds_epu8(a, b));
    };
    // Text's glyphs are mostly narrower than a piece: a row each.
    if (n <= 16) {
      for (int y = 0; y < rows; ++y, s += m.stride, d += stride) add16(d, s);
      continue;
    }
    for (int y = 0; y < rows; ++y, s += m.stride, d += stride)
      for (int i = 0; i < n; i += 16) add16(d + i, s + i);
  }
}

}  // namespace scene::glyphs
