#pragma once
// The node store behind LayoutTree: one record per slot, with the node's
// style, relations, results and result cache.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "boxlayout/layout_tree.hpp"
#include "compute.hpp"

namespace boxlayout {

namespace detail {

// What a cached result answers: every input of a request but its run mode
// and whether it wants the baseline, packed into words that compare at
// once (a float by its bits, an absent one as a pattern no float of a
// request has; 0 and -0 then differ, and only miss).
struct RequestKey {
  std::array<std::uint64_t, 4> words{};

  bool operator==(const RequestKey& o) const {
    return ((words[0] ^ o.words[0]) | (words[1] ^ o.words[1]) | (words[2] ^ o.words[2]) |
            (words[3] ^ o.words[3])) == 0;
  }

  // A byte of the key's bits, by which a cache finds the few entries worth
  // comparing whole.
  std::uint8_t tag() const {
    std::uint64_t h = words[0] ^ (words[1] << 7) ^ (words[2] << 13) ^ (words[3] << 19);
    h ^= h >> 32;
    h ^= h >> 16;
    return static_cast<std::uint8_t>(h ^ (h >> 8));
  }

  static RequestKey of(const LayoutInput& in) {
    // No float of a request is NaN (the styles and the space are kept
    // finite), so a NaN's bits mark an absent one.
    constexpr std::uint64_t kAbsent = 0x7fc0'0001u;
    auto bits = [](std::optional<float> v) { return v ? std::uint64_t{std::bit_cast<std::uint32_t>(*v)} : kAbsent; };
    auto space = [](AvailableSpace a) {
      return a.is_definite() ? std::uint64_t{std::bit_cast<std::uint32_t>(a.value)} : kAbsent;
    };
    auto pair = [](std::uint64_t low, std::uint64_t high) { return low | high << 32; };
    const std::uint64_t flags = static_cast<std::uint64_t>(in.sizing_mode) |
                                static_cast<std::uint64_t>(in.available_space.width.kind) << 4 |
                                static_cast<std::uint64_t>(in.available_space.height.kind) << 8 |
                                static_cast<std::uint64_t>(in.known_height_is_definite) << 12 |
                                static_cast<std::uint64_t>(in.known_width_is_definite) << 13 |
                                static_cast<std::uint64_t>(in.in_block_flow) << 14;
    RequestKey k;
    k.words = {pair(bits(in.known_dimensions.width), bits(in.known_dimensions.height)),
               pair(bits(in.parent_size.width), bits(in.parent_size.height)),
               pair(space(in.available_space.width), space(in.available_space.height)), flags};
    return k;
  }
};

// The cached results of one node: one entry for the last full layout (valid
// only together with the children's stored layouts it produced), which
// answers every request with its inputs, and a few size-only entries, of
// which one with the baseline answers requests with or without it and one
// without only those without.
struct NodeCache {
  struct Entry {
    RequestKey key;
    bool with_baseline = false;
    LayoutOutput output;
  };
  // The most distinct size requests one parent makes of one child in a
  // computation: a grid asks for the min- and max-content widths, the
  // height in the child's area, a fit-content width and the height at the
  // final width, and, in its re-runs, two widths and a height again.
  static constexpr std::size_t kSizeEntries = 8;

  std::optional<Entry> final_layout;
  std::array<Entry, kSizeEntries> sizes;
  std::uint64_t tags = 0;    // byte i: the tag of sizes[i]'s key
  std::uint64_t filled = 0;  // byte i: its top bit set once sizes[i] holds a result
  std::uint8_t next_size_entry = 0;

  // A bit set at the top of byte i for each filled entry i whose tag is
  // `tag` (and perhaps for others: they are compared whole anyway).
  std::uint64_t candidates(std::uint8_t tag) const {
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101u;
    const std::uint64_t x = tags ^ (kOnes * tag);
    return (x - kOnes) & ~x & filled;
  }
  void set_tag(std::size_t i, std::uint8_t tag) {
    tags = (tags & ~(std::uint64_t{0xff} << (8 * i))) | std::uint64_t{tag} << (8 * i);
    filled |= std::uint64_t{0x80} << (8 * i);
  }

  void clear() {
    final_layout.reset();
    filled = 0;
    next_size_entry = 0;
  }
};

inline constexpr Slot kNoSlot = 0xffff'ffffu;
// Generations stay below 2^31 so that every id lies below kFirstForeignId; a
// slot whose generation would reach it is retired.
inline constexpr std::uint32_t kGenerationLimit = 0x8000'0000u;

struct NodeRecord {
  std::uint32_t generation = 1;
  bool live = false;
  bool dirty = true;
  Slot parent = kNoSlot;
  Style style;
  std::vector<NodeId> children;
  Layout unrounded;
  Layout rounded;
  NodeCache cache;
  GridArrangementPtr grid_arrangement;  // a grid's, while its tracks cannot move
  std::uint64_t layout_runs = 0;  // cache misses, for tests and profiling
  bool listed = false;  // while a list of children is checked: the node is in it already
};

}  // namespace detail

struct LayoutTree::Impl {
  std::vector<detail::NodeRecord> nodes;
  std::vector<detail::Slot> free_slots;  // reused last-in first-out
  std::size_t live = 0;
  bool rounding = true;
  // The root of the last rounding pass, while its rounded results are
  // current; reset when rounding is switched or the tree cleared.
  NodeId rounded_root;

  detail::NodeRecord* find(NodeId id) {
    const auto slot = id.slot();
    if (slot >= nodes.size()) return nullptr;
    auto& n = nodes[slot];
    return n.live && n.generation == id.generation() ? &n : nullptr;
  }
  const detail::NodeRecord* find(NodeId id) const { return const_cast<Impl*>(this)->find(id); }
  NodeId id_of(detail::Slot slot) const { return NodeId::from_parts(slot, nodes[slot].generation); }

  // The one hook through which every mutator says what it changed, after
  // changing it; each cache of the tree (the results, the grids' kept
  // arrangements, the last rounding) drops here what the change makes stale.
  void changed(detail::Slot slot, detail::TreeChange change);
};

}  // namespace boxlayout
