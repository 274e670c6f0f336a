#pragma once
// NodeId: the key of a node in a LayoutTree, a slot index and a generation
// packed into 64 bits. A slot's generation changes whenever its node is
// removed (or the tree cleared), so an id kept past its node's life is
// recognised as stale and refused, never resolved to the slot's next node.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace boxlayout {

class NodeId {
 public:
  constexpr NodeId() = default;
  constexpr explicit NodeId(std::uint64_t bits) : bits_(bits) {}
  constexpr std::uint64_t bits() const { return bits_; }
  constexpr std::uint32_t slot() const { return static_cast<std::uint32_t>(bits_ & 0xffff'ffffu); }
  constexpr std::uint32_t generation() const { return static_cast<std::uint32_t>(bits_ >> 32); }
  constexpr bool operator==(const NodeId&) const = default;
  constexpr auto operator<=>(const NodeId&) const = default;

  static constexpr NodeId from_parts(std::uint32_t slot, std::uint32_t generation) {
    return NodeId((std::uint64_t{generation} << 32) | slot);
  }

 private:
  std::uint64_t bits_ = 0;
};

// Every id a tree hands out lies below this value (generations stay below
// 2^31, and the value 0 is never an id). Hosts that need keys of their own
// next to engine ids in one map (counting down from the largest 64-bit value)
// use the range from here up; no tree ever accepts or returns such an id.
inline constexpr std::uint64_t kFirstForeignId = std::uint64_t{1} << 63;

}  // namespace boxlayout

template <>
struct std::hash<boxlayout::NodeId> {
  std::size_t operator()(const boxlayout::NodeId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.bits());
  }
};
