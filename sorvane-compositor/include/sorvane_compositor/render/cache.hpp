#pragma once
// The repaint-boundary cache: the subtree of a view marked as a repaint
// boundary is painted once into a scene of its own, relative to its top-left
// corner, and appended again in later frames while its content hash stays
// the same.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "scene/color.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"
#include "sorvane_raster/huella.hpp"

namespace sorvane_text {
class Typesetter;
}

namespace sorvane_compositor::render::cache {

using sorvane_layout::ComputedLayout;

class RepaintCache {
 public:
  struct Entry {
    scene::Scene fragment;  // drawn relative to the boundary's top-left corner
    std::uint64_t hash = 0;
  };

  static RepaintCache create() { return RepaintCache(); }

  // Forgets which keys were used; keeps the storage.
  void begin_frame() { seen_.clear(); }
  // Drops every entry whose key was not used since begin_frame.
  void gc();
  // Drops every entry and the seen keys; the counters stay.
  void clear();

  // Keyed on the boundary's 64-bit key; valid while its content hash (of the
  // nodes relative to the boundary's corner) is unchanged.
  const Entry* find(std::uint64_t key) const;
  Entry& store(std::uint64_t key, std::uint64_t hash);
  void mark_seen(std::uint64_t key) { seen_.insert(key); }

  void count_hit() { ++hits_; }
  void count_miss() { ++misses_; }
  // Boundaries reused and boundaries repainted, over the cache's life.
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }
  std::size_t size() const { return entries_.size(); }
  bool contains(std::uint64_t key) const { return entries_.contains(key); }

 private:
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::unordered_set<std::uint64_t> seen_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// Paints the whole list like the range painter, taking eligible boundaries
// from the cache. Over-layer subtrees are left to the overlay.
void paint_cached(scene::Scene& scene, std::span<const MountedNode> nodes, const ComputedLayout& layout,
                  sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                  std::optional<std::size_t> drop, RepaintCache& cache);

template <class Msg>
void paint_cached(scene::Scene& scene, const Mounted<Msg>& mounted, const ComputedLayout& layout,
                  sorvane_text::Typesetter& typesetter, std::optional<std::size_t> hover,
                  std::optional<std::size_t> drop, RepaintCache& cache) {
  paint_cached(scene, mounted.view(), layout, typesetter, hover, drop, cache);
}

// Whether [start, end) may be taken from the cache: no hover or drop target
// inside, and every node static (no callbacks, masks, animations, ripples,
// heroes, underlays or sticky offsets, whose pictures the hash cannot see).
bool boundary_cacheable(std::span<const MountedNode> nodes, std::size_t start, std::size_t end,
                        std::optional<std::size_t> hover, std::optional<std::size_t> drop);

// The content hash of [start, end) relative to (origin_x, origin_y): every
// field the range painter reads for a static node.
std::uint64_t boundary_hash(std::span<const MountedNode> nodes, const ComputedLayout& layout, std::size_t start,
                            std::size_t end, float origin_x, float origin_y);

// A colour's four components as their 32-bit patterns.
void hash_color(const scene::Color& c, sorvane_raster::huella::Hasher& h);

// Whether the node opens state that encloses its descendants.
bool is_layer_making(const MountedNode& n);

}  // namespace sorvane_compositor::render::cache
