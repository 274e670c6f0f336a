/*
 * Reduces a scene's encoding to a 64-bit fingerprint by writing its streams, field by field, into
 * a Hasher and mixing the final state. The whole-scene hash runs them through one shared Hasher,
 * so their order is part of the result. The per-section variant gives each section a fresh Hasher,
 * which shows where two scenes differ. Variable-length streams are preceded by their element count
 * in both.
 */
#include "sorvane_raster/huella.hpp"

#include <bit>
#include <cstring>
#include <type_traits>

namespace sorvane_raster::huella {

using namespace scene;

// Hashes the bit pattern, not the numeric value: 0.0 and -0.0 compare equal but hash differently.
void Hasher::write_f32(float v) { write_u32(std::bit_cast<std::uint32_t>(v)); }

// Works on a copy of the state, so calling it does not disturb later writes. Each step is
// invertible, so distinct states keep distinct results.
std::uint64_t Hasher::finish() const {
  // Final avalanche so that nearby states spread over all 64 bits.
  std::uint64_t x = state_;
  // Multiplication carries only upwards, so the shifts bring high bits back down to where the next
  // product can spread them.
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

namespace {

template <class T>
void hash_count(const std::vector<T>& v, Hasher& h) {
  // The count marks where a stream ends: without it, {1, 2} followed by {3} would feed the same
  // words as {1} followed by {2, 3}.
  h.write_u64(v.size());
}

void hash_path_tags(const Encoding& e, Hasher& h) {
  hash_count(e.path_tags, h);
  for (std::uint8_t t : e.path_tags) h.write_u8(t);
}

void hash_words(const std::vector<std::uint32_t>& words, Hasher& h) {
  hash_count(words, h);
  for (std::uint32_t w : words) h.write_u32(w);
}

void hash_transforms(const Encoding& e, Hasher& h) {
  hash_count(e.transforms, h);
  for (const Transform& t : e.transforms) hash_transform(t, h);
}

void hash_styles(const Encoding& e, Hasher& h) {
  hash_count(e.styles, h);
  for (const Style& s : e.styles) {
    h.write_u32(s.flags);
    h.write_u32(s.line_width);
  }
}

void hash_counters(const Counters& c, Hasher& h) {
  h.write_u32(c.paths);
  h.write_u32(c.path_segments);
  h.write_u32(c.clips);
  h.write_u32(c.open_clips);
  h.write_u32(c.flags);
}

void hash_color(const Color& c, Hasher& h) {
  h.write_f32(c.r);
  h.write_f32(c.g);
  h.write_f32(c.b);
  h.write_f32(c.a);
}

void hash_patch(const Patch& p, Hasher& h) {
  // The alternative's index goes first, so patches of different kinds stay distinct even when
  // their fields hold equal numbers.
  h.write_u32(static_cast<std::uint32_t>(p.index()));
  std::visit(
      [&](const auto& q) {
        using T = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<T, RampPatch>) {
          h.write_u32(q.draw_data_offset);
          h.write_u32(q.stops_begin);
          h.write_u32(q.stops_end);
          h.write_u32(static_cast<std::uint32_t>(q.extend));
        } else if constexpr (std::is_same_v<T, GlyphRunPatch>) {
          // The index is enough here, since hash_resources also hashes the run records it points
          // into.
          h.write_u32(q.run_index);
        } else {
          h.write_u32(q.draw_data_offset);
          // The id stands in for the pixels, which are not read: the cost does not grow with the
          // image, and equal pixels under different ids hash differently.
          h.write_u64(q.image.data.id());
          h.write_u32(static_cast<std::uint32_t>(q.image.format));
          h.write_u32(static_cast<std::uint32_t>(q.image.alpha_type));
          h.write_u32(q.image.width);
          h.write_u32(q.image.height);
        }
      },
      p);
}

void hash_glyph_style(const GlyphStyle& style, Hasher& h) {
  if (const auto* rule = std::get_if<FillRule>(&style)) {
    // 0 marks a fill and 1 a stroke. A third alternative in GlyphStyle would need its own branch,
    // because std::get below throws on anything but a Stroke.
    h.write_u32(0);
    h.write_u32(static_cast<std::uint32_t>(*rule));
    return;
  }
  const Stroke& s = std::get<Stroke>(style);
  h.write_u32(1);
  // Doubles are narrowed to float before hashing, so widths that round to the same float count as
  // equal.
  h.write_f32(static_cast<float>(s.width));
  h.write_u32(static_cast<std::uint32_t>(s.join));
  h.write_u32(static_cast<std::uint32_t>(s.start_cap));
  h.write_u32(static_cast<std::uint32_t>(s.end_cap));
  h.write_f32(static_cast<float>(s.miter_limit));
  h.write_f32(static_cast<float>(s.dash_offset));
  h.write_u64(s.dash_pattern.size());
  for (double d : s.dash_pattern) h.write_f32(static_cast<float>(d));
}

void hash_glyph_run(const GlyphRunRecord& run, Hasher& h) {
  h.write_u64(run.font.data.id());
  h.write_u32(run.font.index);
  hash_transform(run.transform, h);
  // The presence byte tells a run without a glyph transform from one that has it, whatever words
  // follow.
  h.write_u8(run.glyph_transform.has_value() ? 1 : 0);
  if (run.glyph_transform) hash_transform(*run.glyph_transform, h);
  h.write_f32(run.font_size);
  h.write_u8(run.hint ? 1 : 0);
  hash_glyph_style(run.style, h);
  // Only the range bounds are written here; the glyphs and coordinates themselves are hashed once,
  // in hash_resources.
  h.write_u32(run.glyphs_begin);
  h.write_u32(run.glyphs_end);
  h.write_u32(run.coords_begin);
  h.write_u32(run.coords_end);
  h.write_u32(run.offsets.path_tags);
  h.write_u32(run.offsets.path_data);
  h.write_u32(run.offsets.draw_tags);
  h.write_u32(run.offsets.draw_data);
  h.write_u32(run.offsets.transforms);
  h.write_u32(run.offsets.styles);
}

}  // namespace

void hash_transform(const Transform& t, Hasher& h) {
  for (float v : t.matrix) h.write_f32(v);
  for (float v : t.translation) h.write_f32(v);
}

void hash_resources(const Resources& r, Hasher& h) {
  hash_count(r.patches, h);
  for (const Patch& p : r.patches) hash_patch(p, h);
  hash_count(r.color_stops, h);
  for (const ColorStop& s : r.color_stops) {
    h.write_f32(s.offset);
    hash_color(s.color, h);
  }
  hash_count(r.glyphs, h);
  for (const Glyph& g : r.glyphs) {
    h.write_u32(g.id);
    h.write_f32(g.x);
    h.write_f32(g.y);
  }
  hash_count(r.glyph_runs, h);
  for (const GlyphRunRecord& run : r.glyph_runs) hash_glyph_run(run, h);
  hash_count(r.normalized_coords, h);
  // Going through uint16_t zero-extends negative values: -1 is written as 65535, not 4294967295.
  for (std::int16_t c : r.normalized_coords) h.write_u32(static_cast<std::uint16_t>(c));
}

std::optional<std::uint64_t> huella_escena(const Scene& s) { return huella_escena(s.encoding()); }

// The optional returned here is always engaged; an empty encoding still hashes its zero counts and
// counters.
std::optional<std::uint64_t> huella_escena(const Encoding& e) {
  Hasher h;
  hash_path_tags(e, h);
  hash_words(e.path_data, h);
  hash_words(e.draw_tags, h);
  hash_words(e.draw_data, h);
  hash_transforms(e, h);
  hash_styles(e, h);
  hash_resources(e.resources, h);
  hash_counters(e.counters, h);
  return h.finish();
}

std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const Scene& s) {
  return huella_por_tramo(s.encoding());
}

std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const Encoding& e) {
  // Starting from a fresh Hasher keeps sections independent: scenes that differ only in draw_data
  // agree on the other five values.
  auto alone = [](auto&& feed) {
    Hasher h;
    feed(h);
    return h.finish();
  };
  return {{
      {"path_tags", alone([&](Hasher& h) { hash_path_tags(e, h); })},
      {"path_data", alone([&](Hasher& h) { hash_words(e.path_data, h); })},
      {"draw_tags", alone([&](Hasher& h) { hash_words(e.draw_tags, h); })},
      {"draw_data", alone([&](Hasher& h) { hash_words(e.draw_data, h); })},
      {"transforms", alone([&](Hasher& h) { hash_transforms(e, h); })},
      {"resources", alone([&](Hasher& h) { hash_resources(e.resources, h); })},
  }};
}

std::vector<float> coords_de_paths(const Scene& s) {
  const auto& words = s.encoding().path_data;
  std::vector<float> out;
  out.reserve(words.size());
  // Reinterprets the stored bits rather than converting the integer: 0x3f800000 becomes 1.0f. The
  // output keeps one float per word, in stream order.
  for (std::uint32_t w : words) out.push_back(std::bit_cast<float>(w));
  return out;
}

}  // namespace sorvane_raster::huella
