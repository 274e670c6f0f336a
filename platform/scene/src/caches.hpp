#pragma once
// What a replay keeps between frames, one set per worker thread: decoded
// images, gradient ramps, coverages and the font cache.

#include <cairo.h>

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "blur.hpp"
#include "glyphs.hpp"
#include "gradient.hpp"
#include "scene/encoding.hpp"

namespace scene::replay {

// ---- images ---------------------------------------------------------------

struct ImageEntry {
  cairo_surface_t* surface = nullptr;  // null when the data is unusable
  bool used = true;
};

class ImageCache {
 public:
  ~ImageCache();
  cairo_surface_t* get(const ImageData& im) {
    auto it = map_.find(im.data.id());
    if (it != map_.end()) {
      it->second.used = true;
      return it->second.surface;
    }
    return map_.emplace(im.data.id(), ImageEntry{convert(im), true}).first->second.surface;
  }
  void end_frame() {
    for (auto it = map_.begin(); it != map_.end();) {
      if (!it->second.used) {
        if (it->second.surface) cairo_surface_destroy(it->second.surface);
        it = map_.erase(it);
      } else {
        it->second.used = false;
        ++it;
      }
    }
  }

 private:
  static cairo_surface_t* convert(const ImageData& im);
  std::map<std::uint64_t, ImageEntry> map_;
};

// ---- gradient ramps ----------------------------------------------------------

// Ramps keyed by what they are built from: stop offsets and colours, the
// colour space and the hue direction. The floats are keyed by their bits: a
// NaN, equal to nothing and ordered against nothing, would make a map of
// float keys hand one gradient another's ramp.
class RampCache {
 public:
  const grad::Ramp& get(std::span<const ColorStop> stops, ColorSpace cs, HueDirection hue) {
    key_.clear();
    key_.push_back(static_cast<std::uint32_t>(cs));
    key_.push_back(static_cast<std::uint32_t>(hue));
    for (const ColorStop& st : stops) {
      for (const float f : {st.offset, st.color.r, st.color.g, st.color.b, st.color.a})
        key_.push_back(std::bit_cast<std::uint32_t>(f));
    }
    auto it = map_.find(key_);
    if (it == map_.end()) it = map_.emplace(key_, Entry{grad::Ramp(stops, cs, hue), true}).first;
    it->second.used = true;
    return it->second.ramp;
  }
  void end_frame() {
    std::erase_if(map_, [](const auto& kv) { return !kv.second.used; });
    for (auto& [k, e] : map_) e.used = false;
  }

 private:
  struct Entry {
    grad::Ramp ramp;
    bool used;
  };
  std::vector<std::uint32_t> key_;
  std::map<std::vector<std::uint32_t>, Entry> map_;
};

// ---- coverages ---------------------------------------------------------------

// The A8 coverages strokes (and fills drawn whole) are painted through, by
// the exact bits of everything the caller makes one from: a wire that
// several rectangles of a frame meet is stroked once, and a draw that
// comes again unchanged (in the same place, or moved only by a transform
// whose offset into the coverage keeps its bits) is not stroked again. The
// key is compared whole; its digest only picks the bucket.
class CoverageCache {
 public:
  using Key = std::vector<std::uint64_t>;
  CoverageCache() = default;
  CoverageCache(const CoverageCache&) = delete;
  CoverageCache& operator=(const CoverageCache&) = delete;
  ~CoverageCache();
  // The coverage kept under `key`, or null.
  cairo_surface_t* find(const Key& key);
  // Keeps `mask` (a reference of its own) under `key` while it fits the
  // budget; one past it is left to the caller alone.
  void keep(const Key& key, cairo_surface_t* mask);
  // Forgets the coverages this frame did not paint through.
  void end_frame();

 private:
  struct Digest {
    std::size_t operator()(const Key& k) const;
  };
  struct Entry {
    cairo_surface_t* mask = nullptr;
    std::size_t bytes = 0;
    bool used = true;
  };
  std::unordered_map<Key, Entry, Digest> map_;
  std::size_t bytes_ = 0;
};

struct Caches {
  glyphs::FontCache fonts;
  // The masks the threads drawing one frame share, made before they start
  // (prepare_glyph_masks) and only read by them, or, where one thread draws
  // the frame, made by it as it draws; neither for a raster drawn alone.
  const glyphs::MaskCache* shared_masks = nullptr;
  glyphs::MaskCache* kept_masks = nullptr;
  ImageCache images;
  RampCache ramps;
  blur::Columns shadows;
  CoverageCache coverages;
  // The pixels of the layers a replay opens, one buffer a depth of the
  // stack, kept from replay to replay: a layer's surface spans every column
  // of the layer below, and allocating and clearing it whole for each
  // rectangle drawn cost more than most of what is drawn into it.
  struct LayerPixels {
    std::unique_ptr<std::uint32_t[]> pixels;
    std::size_t size = 0;
  };
  std::vector<LayerPixels> layer_pixels;
  // Off only for tests and benchmarks: glyphs are then filled from their
  // outlines (colour ones drawn from their strike) every frame, the
  // reference the cached pictures answer to.
  bool glyph_masks = true;
};

}  // namespace scene::replay
