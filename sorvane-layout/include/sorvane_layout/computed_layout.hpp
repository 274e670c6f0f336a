#pragma once
// ComputedLayout: layout node -> absolute rectangle, refilled by every
// computation and recycled from frame to frame (its storage only shrinks
// when it holds more than four times what the last frame needed).

#include <cstddef>
#include <optional>
#include <string>

#include "sorvane_layout/id_map.hpp"
#include "sorvane_layout/layout_node_id.hpp"

namespace sorvane_layout {

struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const Rect&) const = default;
};

// "Rect { x: 1.0, y: 2.0, w: 3.0, h: 4.0 }".
std::string debug(const Rect& r);

class ComputedLayout {
 public:
  std::optional<Rect> get(LayoutNodeId id) const {
    const Rect* r = map_.find(id.bits());
    return r ? std::optional<Rect>(*r) : std::nullopt;
  }
  void set(LayoutNodeId id, Rect r) { map_.insert_or_assign(id.bits(), r); }
  bool contains(LayoutNodeId id) const { return map_.contains(id.bits()); }

  std::size_t size() const { return map_.size(); }
  std::size_t capacity() const { return map_.capacity(); }
  void reserve(std::size_t n) { map_.reserve(n); }

  // Empties the map; when its storage holds more than four times
  // max(entries, 1), it shrinks first to room for twice that many.
  void limpiar();

  template <class F>
  void for_each(F&& f) const {
    map_.for_each([&](std::uint64_t k, const Rect& r) { f(LayoutNodeId(k), r); });
  }

 private:
  IdMap<Rect> map_;
};

}  // namespace sorvane_layout
