/*
 * Paints the main scene and reuses recorded pictures of repaint boundaries whose content is
 * unchanged. paint_cached walks the candidate ranges in node order and paints the gaps between
 * them directly. For a cacheable range it compares boundary_hash with the stored entry, then
 * appends the old fragment on a match or records a new one. Fragments are recorded relative to the
 * boundary's origin, so a boundary that merely moves still matches. A node field that affects the
 * picture must therefore either enter the hash or make the node uncacheable.
 */
#include "sorvane_compositor/render/cache.hpp"

#include <bit>
#include <string_view>
#include <vector>

#include "sorvane_compositor/render/rango.hpp"

namespace sorvane_compositor::render::cache {

using sorvane_raster::huella::Hasher;

// A boundary that was painted directly this frame, say because the hovered node lies in it, is not
// marked as seen either; its entry goes too and is recorded anew later.
void RepaintCache::gc() { std::erase_if(entries_, [&](const auto& kv) { return !seen_.contains(kv.first); }); }

void RepaintCache::clear() {
  entries_.clear();
  seen_.clear();
}

const RepaintCache::Entry* RepaintCache::find(std::uint64_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

// The hash is set while the fragment is still empty, so the caller must record the picture before
// the entry is looked up again.
RepaintCache::Entry& RepaintCache::store(std::uint64_t key, std::uint64_t hash) {
  Entry& e = entries_[key];
  e.fragment.reset();
  e.hash = hash;
  return e;
}

// Such a node affects its whole subtree, so a boundary inside it cannot be cut out as a separate
// range: the range painted before it would end in the middle of the layer. find_candidates relies
// on this list being complete.
bool is_layer_making(const MountedNode& n) {
  return n.clip || n.opacity || n.blend || n.transform || n.translate_fraction || n.mask || n.sticky ||
         n.over_layer || n.clip_inset || n.clip_ellipse || n.clip_polygon || n.clip_path || n.clip_box_inset;
}

namespace {

// None of these members enters the hash, so a change in one would go unnoticed and an old picture
// would be shown.
bool is_static(const MountedNode& n) {
  return !n.paint && !n.gpu_painter && !n.over_painter && !n.mask && !n.anim && !n.ripple && !n.hero;
}

// Beyond the static nodes: an underlay is a recorded picture the hash cannot
// see, and a sticky offset depends on where the boundary lies.
bool is_cacheable_node(const MountedNode& n) { return is_static(n) && !n.underlay && !n.sticky; }

// The range is half-open, and an empty index lies outside it.
bool inside(std::optional<std::size_t> index, std::size_t start, std::size_t end) {
  return index && start <= *index && *index < end;
}

}  // namespace

bool boundary_cacheable(std::span<const MountedNode> nodes, std::size_t start, std::size_t end,
                        std::optional<std::size_t> hover, std::optional<std::size_t> drop) {
  // Hover and drop are not hashed, so a range that holds either node is painted afresh.
  if (inside(hover, start, end) || inside(drop, start, end)) return false;
  end = std::min(end, nodes.size());
  for (std::size_t i = start; i < end; ++i)
    if (!is_cacheable_node(nodes[i])) return false;
  return true;
}

// Hashing the bits makes 0 and -0 differ, which costs at most a needless repaint, while a NaN with
// the same bits still matches itself.
void hash_color(const scene::Color& c, Hasher& h) {
  h.write_u32(std::bit_cast<std::uint32_t>(c.r));
  h.write_u32(std::bit_cast<std::uint32_t>(c.g));
  h.write_u32(std::bit_cast<std::uint32_t>(c.b));
  h.write_u32(std::bit_cast<std::uint32_t>(c.a));
}

namespace {

void f32(Hasher& h, float v) { h.write_u32(std::bit_cast<std::uint32_t>(v)); }
void f64(Hasher& h, double v) { h.write_u64(std::bit_cast<std::uint64_t>(v)); }
void flag(Hasher& h, bool v) { h.write_u8(v ? 1 : 0); }
// The closing 0xFF does not occur in valid UTF-8, so the neighbours "ab", "c" and "a", "bc" feed
// different bytes.
void bytes(Hasher& h, std::string_view s) {
  for (unsigned char c : s) h.write_u8(c);
  h.write_u8(0xFF);
}
void point(Hasher& h, const scene::Point& p) {
  f64(h, p.x);
  f64(h, p.y);
}
// The flag comes first, so that an absent value differs from a present zero and the fields after
// it cannot be mistaken for it.
template <class T, class F>
void opt(Hasher& h, const std::optional<T>& v, F&& f) {
  flag(h, v.has_value());
  if (v) f(*v);
}
void run_brush(Hasher& h, const sorvane_text::RunBrush& b) { hash_color(scene::Color{b.r, b.g, b.b, b.a}, h); }
void insets(Hasher& h, const Insets& in) {
  f32(h, in.top);
  f32(h, in.right);
  f32(h, in.bottom);
  f32(h, in.left);
}
void affine(Hasher& h, const scene::Affine& a) {
  for (double v : a.m) f64(h, v);
}
void shadow(Hasher& h, const Shadow& s) {
  hash_color(s.color, h);
  f64(h, s.blur);
  f64(h, s.offset_x);
  f64(h, s.offset_y);
  f64(h, s.spread);
}

void gradient(Hasher& h, const scene::Gradient& g) {
  // The kind goes in first, so equal numbers in different kinds of gradient hash differently. A
  // further kind would need its own branch, as std::get below throws on a mismatch.
  h.write_u8(static_cast<std::uint8_t>(g.kind.index()));
  if (const auto* l = std::get_if<scene::LinearGradient>(&g.kind)) {
    point(h, l->start);
    point(h, l->end);
  } else if (const auto* r = std::get_if<scene::RadialGradient>(&g.kind)) {
    point(h, r->start_center);
    f64(h, r->start_radius);
    point(h, r->end_center);
    f64(h, r->end_radius);
  } else {
    const auto& s = std::get<scene::SweepGradient>(g.kind);
    point(h, s.center);
    f64(h, s.start_angle);
    f64(h, s.end_angle);
  }
  h.write_u8(static_cast<std::uint8_t>(g.extend));
  h.write_u8(static_cast<std::uint8_t>(g.interpolation_cs));
  h.write_u8(static_cast<std::uint8_t>(g.hue_direction));
  // The count marks where the list ends, so a last stop cannot pass for the fields that follow.
  h.write_u64(g.stops.size());
  for (const scene::ColorStop& s : g.stops) {
    f32(h, s.offset);
    hash_color(s.color, h);
  }
}

void image(Hasher& h, const scene::ImageBrush& b) {
  // The id stands for the pixels, so the cost does not grow with the image; pixels changed under
  // the same id would not be noticed.
  h.write_u64(b.image.data.id());
  h.write_u8(static_cast<std::uint8_t>(b.image.format));
  h.write_u8(static_cast<std::uint8_t>(b.image.alpha_type));
  h.write_u32(b.image.width);
  h.write_u32(b.image.height);
  h.write_u8(static_cast<std::uint8_t>(b.x_extend));
  h.write_u8(static_cast<std::uint8_t>(b.y_extend));
  h.write_u8(static_cast<std::uint8_t>(b.quality));
  f32(h, b.alpha);
}

// Every text field the painter reads, not only those that change the
// size: a family, a span or a spacing changes the picture too.
void text(Hasher& h, const TextSpec& t) {
  bytes(h, t.text);
  f32(h, t.size);
  hash_color(t.color, h);
  f32(h, t.weight);
  f32(h, t.line_height);
  flag(h, t.italic);
  h.write_u8(t.align);
  opt(h, t.family, [&](const std::string& f) { bytes(h, f); });
  opt(h, t.runs, [&](const std::vector<sorvane_text::ColorRun>& runs) {
    h.write_u64(runs.size());
    for (const auto& r : runs) {
      h.write_u64(r.start);
      h.write_u64(r.end);
      run_brush(h, r.brush);
    }
  });
  opt(h, t.spans, [&](const std::vector<sorvane_text::TextSpan>& spans) {
    h.write_u64(spans.size());
    for (const auto& s : spans) {
      opt(h, s.family, [&](const std::string& f) { bytes(h, f); });
      opt(h, s.size, [&](float v) { f32(h, v); });
      opt(h, s.weight, [&](float v) { f32(h, v); });
      opt(h, s.color, [&](const sorvane_text::RunBrush& b) { run_brush(h, b); });
      opt(h, s.italic, [&](bool v) { flag(h, v); });
      opt(h, s.underline, [&](bool v) { flag(h, v); });
      opt(h, s.strikethrough, [&](bool v) { flag(h, v); });
      opt(h, s.locale, [&](const std::string& l) { bytes(h, l); });
      h.write_u64(s.start);
      h.write_u64(s.end);
    }
  });
  bytes(h, t.features);
  bytes(h, t.variations);
  opt(h, t.max_lines, [&](std::uint64_t v) { h.write_u64(v); });
  f32(h, t.letter_spacing);
  f32(h, t.word_spacing);
  f32(h, t.width);
  flag(h, t.ellipsis);
  flag(h, t.underline);
  flag(h, t.strikethrough);
  flag(h, t.no_wrap);
  flag(h, t.break_anywhere);
}

void effects(Hasher& h, const std::vector<Effect>& list) {
  h.write_u64(list.size());
  for (const Effect& e : list) {
    // The index tells the effects apart: 0 blur, 1 colour matrix, 2 shadow.
    h.write_u8(static_cast<std::uint8_t>(e.index()));
    if (const auto* s = std::get_if<Shadow>(&e)) {
      shadow(h, *s);
    } else if (const auto* b = std::get_if<BlurEffect>(&e)) {
      f32(h, b->sigma);
    } else {
      for (float v : std::get<ColorMatrixEffect>(e).matrix) f32(h, v);
    }
  }
}

// The fields of layer-making nodes inside a boundary (a boundary is never
// used inside one, but may hold them).
void layer_fields(Hasher& h, const MountedNode& n) {
  flag(h, n.over_layer);
  opt(h, n.blend, [&](const scene::BlendMode& b) {
    h.write_u8(static_cast<std::uint8_t>(b.mix));
    h.write_u8(static_cast<std::uint8_t>(b.compose));
  });
  opt(h, n.transform_origin, [&](const TransformOrigin& o) {
    f64(h, o.offset_x);
    f64(h, o.offset_y);
    f64(h, o.fraction_x);
    f64(h, o.fraction_y);
  });
  opt(h, n.clip_box_inset, [&](const Insets& in) { insets(h, in); });
  opt(h, n.clip_inset, [&](const Insets& in) { insets(h, in); });
  opt(h, n.clip_ellipse, [&](const ClipEllipse& e) {
    for (float v : {e.cx.px, e.cx.percent, e.cy.px, e.cy.percent, e.rx.px, e.rx.percent_w, e.rx.percent_h,
                    e.rx.percent_d, e.rx.kind, e.ry.px, e.ry.percent_w, e.ry.percent_h, e.ry.percent_d, e.ry.kind})
      f32(h, v);
  });
  opt(h, n.clip_polygon, [&](const ClipPolygon& p) {
    h.write_u8(static_cast<std::uint8_t>(p.fill_rule));
    h.write_u64(p.points.size());
    for (const PolygonPoint& q : p.points) {
      f32(h, q.x_px);
      f32(h, q.x_percent);
      f32(h, q.y_px);
      f32(h, q.y_percent);
    }
  });
  opt(h, n.clip_path, [&](const ClipPath& p) {
    h.write_u8(static_cast<std::uint8_t>(p.fill_rule));
    bytes(h, p.svg);
  });
}

// Positions are taken relative to the boundary's origin: a node at x 130 in a boundary at 100
// gives 30, and still does when both move by 50. Sizes are taken as they are.
void node(Hasher& h, const MountedNode& n, std::size_t index, const ComputedLayout& layout, float ox, float oy) {
  if (std::optional<sorvane_layout::Rect> r = layout.get(n.layout_node)) {
    f32(h, r->x - ox);
    f32(h, r->y - oy);
    f32(h, r->w);
    f32(h, r->h);
  } else {
    // Read as a float these bits are a NaN, so a missing rectangle does not look like one with an
    // ordinary x.
    h.write_u32(0xFFFFFFFFu);
  }
  // Where the node's layers close depends on its subtree's extent.
  h.write_u64(n.subtree_end - index);
  flag(h, n.background.has_value());
  if (n.background) hash_color(*n.background, h);
  f64(h, n.corner_radius);
  if (n.corner_radii)
    for (double v : *n.corner_radii) f64(h, v);
  if (n.border) {
    f64(h, n.border->width);
    hash_color(n.border->color, h);
  }
  if (n.shadow) shadow(h, *n.shadow);
  if (n.opacity) f32(h, *n.opacity);
  flag(h, n.clip);
  if (n.transform) affine(h, *n.transform);
  if (n.translate_fraction) {
    f64(h, n.translate_fraction->first);
    f64(h, n.translate_fraction->second);
  }
  if (n.gradient) gradient(h, *n.gradient);
  if (n.image) {
    image(h, *n.image);
    flag(h, n.image_fit != kImageFitDefault);
    if (n.image_fit != kImageFitDefault) h.write_u8(n.image_fit);
  }
  if (n.text) text(h, *n.text);
  effects(h, n.effects);
  layer_fields(h, n);
}

}  // namespace

std::uint64_t boundary_hash(std::span<const MountedNode> nodes, const ComputedLayout& layout, std::size_t start,
                            std::size_t end, float origin_x, float origin_y) {
  Hasher h;
  end = std::min(end, nodes.size());
  // Without the test an end before the start would wrap round to a huge unsigned count.
  h.write_u64(end > start ? end - start : 0);
  for (std::size_t i = start; i < end; ++i) node(h, nodes[i], i, layout, origin_x, origin_y);
  return h.finish();
}

namespace {

// A half-open node range that may be cached, with the key its entry is stored under.
struct Candidate {
  std::size_t start;
  std::size_t end;
  std::uint64_t key;
};

// Lists the boundaries that lie in no open layer-making subtree. `open` holds the ends of those
// subtrees, the innermost last. If node 2 has an opacity and its subtree ends at 6, a boundary at
// 4 is passed over, while one at 6 is taken because the end has been popped by then.
std::vector<Candidate> find_candidates(std::span<const MountedNode> nodes) {
  std::vector<Candidate> out;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode& n = nodes[i];
    while (!open.empty() && open.back() <= i) open.pop_back();
    // An over-layer boundary belongs to the overlay: never a main-scene range.
    if (open.empty() && n.repaint_boundary && !n.over_layer)
      out.push_back({i, std::max(i + 1, std::min(n.subtree_end, nodes.size())), *n.repaint_boundary});
    // Pushed after the boundary test, so a node that is both a boundary and layer-making can still
    // be a candidate itself.
    if (is_layer_making(n)) open.push_back(n.subtree_end);
  }
  return out;
}

}  // namespace

void paint_cached(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                  sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                  std::optional<std::size_t> drop, RepaintCache& cache) {
  // No range of the main scene paints an over-layer node, not even at its start.
  const RangeOptions main{.over_layer_at_start = false, .callback_transform = std::nullopt};
  auto paint = [&](scene::Scene& into, std::size_t a, std::size_t b, const scene::Affine& base) {
    rango::paint_range(into, nodes, layout, typesetter, hover, drop, a, b, base, main);
  };
  cache.begin_frame();
  const std::vector<Candidate> candidates = find_candidates(nodes);
  // Nodes before p are already painted. Gaps and boundaries go into the scene in node order, which
  // keeps their stacking.
  std::size_t p = 0;
  for (const Candidate& c : candidates) {
    // A boundary nested in an earlier candidate was painted with it. This holds even if the outer
    // one was not cacheable, so the inner one gets no entry of its own in that frame.
    if (c.start < p) continue;
    if (p < c.start) paint(scene, p, c.start, scene::Affine::identity());
    p = c.end;
    if (!boundary_cacheable(nodes, c.start, c.end, hover, drop)) {
      paint(scene, c.start, c.end, scene::Affine::identity());
      continue;
    }
    std::optional<sorvane_layout::Rect> r = layout.get(nodes[c.start].layout_node);
    // Without a rectangle the origin is 0, 0, used alike for the hash, the recording and the
    // placing.
    const float x = r ? r->x : 0.0f;
    const float y = r ? r->y : 0.0f;
    const std::uint64_t hash = boundary_hash(nodes, layout, c.start, c.end, x, y);
    const RepaintCache::Entry* entry = cache.find(c.key);
    if (entry && entry->hash == hash) {
      cache.count_hit();
    } else {
      cache.count_miss();
      // Two boundaries sharing a key overwrite each other's entry and, unless their hashes agree,
      // both miss in each frame.
      RepaintCache::Entry& fresh = cache.store(c.key, hash);
      // The shift by -x, -y is undone by the translation at the append below; the two must stay a
      // pair, or a boundary that moved would appear in the wrong place.
      paint(fresh.fragment, c.start, c.end, scene::Affine::translate(-x, -y));
      entry = &fresh;
    }
    // Needed on a hit as well as a miss, because gc drops each entry whose key was not marked in
    // this frame.
    cache.mark_seen(c.key);
    scene.append(entry->fragment, scene::Affine::translate(x, y));
  }
  // The nodes after the last candidate, or the whole scene when there was none.
  if (p < nodes.size()) paint(scene, p, nodes.size(), scene::Affine::identity());
  cache.gc();
}

}  // namespace sorvane_compositor::render::cache
