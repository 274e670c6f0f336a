#pragma once
// LayoutNodeId: the key of a layout node, the engine's 64-bit id (slot and
// generation). Values from boxlayout::kFirstForeignId up are never handed out
// by the engine; memo splicing uses them, counting down from the largest
// 64-bit value, as keys of rectangles that exist only in a ComputedLayout.

#include <cstdint>
#include <limits>

#include "boxlayout/node_id.hpp"

namespace sorvane_layout {

using LayoutNodeId = boxlayout::NodeId;

// The first id of a splice pass; each further spliced node takes one less.
inline constexpr LayoutNodeId kFirstSplicedId{std::numeric_limits<std::uint64_t>::max()};

// True for ids the engine never hands out (spliced nodes).
constexpr bool is_foreign(LayoutNodeId id) { return id.bits() >= boxlayout::kFirstForeignId; }

}  // namespace sorvane_layout
