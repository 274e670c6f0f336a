#pragma once
// The two-generation cache of plain layouts (and of their sizes).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "richtext/layout.hpp"

namespace sorvane_text {

// Every input of a plain layout. Keyed on all of them: floats are stored and
// compared as bit patterns (so -0 and 0 differ, and a NaN equals itself),
// texts byte for byte, an absent maximum width or family only equal to absent.
struct ShapeKey {
  std::string text;
  std::uint32_t size = 0;
  std::optional<std::uint32_t> max_width;
  std::uint8_t align = 0;
  std::uint32_t line_height = 0;
  bool italic = false;
  std::optional<std::string> family;
  std::uint32_t weight = 0;
  bool underline = false;
  bool strikethrough = false;
  std::uint32_t letter_spacing = 0;
  std::uint32_t word_spacing = 0;
  bool break_anywhere = false;
  std::string features;
  std::string variations;
  std::uint32_t width = 0;
  // The line clamp (0: none) and whether it ends in "…"; plain layouts
  // leave both unset.
  std::uint32_t max_lines = 0;
  bool ellipsis = false;

  bool operator==(const ShapeKey&) const = default;
};

std::uint32_t float_bits(float f);

struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& k) const;
};

// The current generation takes every new value; when it holds `limit`
// entries at the next insertion it becomes the previous one, and the old
// previous generation is dropped whole. A hit in the previous generation
// moves the entry back into the current one. So a frame that draws what the
// last frame drew finds everything, and nothing is ever evicted entry by entry.
template <class Value>
class GenerationCache {
 public:
  static constexpr std::size_t kLimit = 512;
  explicit GenerationCache(std::size_t limit = kLimit) : limit_(limit) {}

  // A copy of the cached value, promoting an entry of the previous generation.
  std::optional<Value> get(const ShapeKey& key) {
    if (const Value* v = find(key)) return *v;
    return std::nullopt;
  }
  // The cached value in place, promoting as `get` does; valid until the
  // next insertion or promotion.
  const Value* find(const ShapeKey& key) {
    const std::uint64_t hash = ShapeKeyHash{}(key);
    if (const Entry* e = current_.find(hash, key)) return &e->value;
    std::optional<Entry> taken = previous_.take(hash, key);
    if (!taken) return nullptr;
    // Promotion does not check the limit: only a miss rotates.
    return &current_.add(hash, std::move(taken->key), std::move(taken->value)).value;
  }
  // Stores a value after a miss, rotating first when the current
  // generation is full. The value stored, valid as `find`'s.
  const Value& insert(ShapeKey key, Value value) {
    if (current_.live >= limit_) {
      previous_.clear();
      std::swap(previous_, current_);
    }
    const std::uint64_t hash = ShapeKeyHash{}(key);
    if (Entry* e = current_.find(hash, key)) {
      e->value = std::move(value);
      return e->value;
    }
    return current_.add(hash, std::move(key), std::move(value)).value;
  }
  // Empties both generations, keeping their storage.
  void clear() {
    current_.clear();
    previous_.clear();
  }

  std::size_t current_size() const { return current_.live; }
  std::size_t previous_size() const { return previous_.live; }
  bool in_current(const ShapeKey& k) const { return current_.find(ShapeKeyHash{}(k), k) != nullptr; }
  bool in_previous(const ShapeKey& k) const { return previous_.find(ShapeKeyHash{}(k), k) != nullptr; }
  std::size_t limit() const { return limit_; }

 private:
  struct Entry {
    std::uint64_t hash;
    ShapeKey key;
    Value value;
    bool live;
  };
  // One generation: its entries in one vector and an open-addressed index
  // of (hash, entry) slots over them, probed linearly and at most half
  // full, so a probe reads the slots and only the entry whose hash matches
  // (a node-based map reads a node or two per probe, each a cache miss).
  struct Generation {
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kTaken = UINT32_MAX;  // the entry moved to the other generation
    struct Slot {
      std::uint64_t hash = 0;
      std::uint32_t entry = kEmpty;  // the entry's index + 1
    };
    std::vector<Entry> entries;
    std::vector<Slot> slots;  // a power of two in size
    std::size_t live = 0;

    // The slot holding `key`, or the empty one where it would go.
    std::size_t probe(std::uint64_t hash, const ShapeKey& key) const {
      const std::size_t mask = slots.size() - 1;
      // The hash's high bits stirred into the low ones the mask keeps.
      const std::uint64_t stirred = (hash ^ (hash >> 32)) * 0x9E3779B97F4A7C15ull;
      for (std::size_t i = (stirred >> 32) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.entry == kEmpty) return i;
        if (s.entry != kTaken && s.hash == hash && entries[s.entry - 1].key == key) return i;
      }
    }
    Entry* find(std::uint64_t hash, const ShapeKey& key) {
      return const_cast<Entry*>(std::as_const(*this).find(hash, key));
    }
    const Entry* find(std::uint64_t hash, const ShapeKey& key) const {
      if (slots.empty()) return nullptr;
      const Slot& s = slots[probe(hash, key)];
      return s.entry == kEmpty ? nullptr : &entries[s.entry - 1];
    }
    // Adds a key that is not in the generation.
    Entry& add(std::uint64_t hash, ShapeKey key, Value value) {
      if (2 * (entries.size() + 1) > slots.size()) grow();
      slots[probe(hash, key)] = Slot{hash, static_cast<std::uint32_t>(entries.size() + 1)};
      entries.push_back(Entry{hash, std::move(key), std::move(value), true});
      ++live;
      return entries.back();
    }
    std::optional<Entry> take(std::uint64_t hash, const ShapeKey& key) {
      if (slots.empty()) return std::nullopt;
      Slot& s = slots[probe(hash, key)];
      if (s.entry == kEmpty) return std::nullopt;
      Entry& e = entries[s.entry - 1];
      std::optional<Entry> out(std::move(e));
      e.live = false;
      s.entry = kTaken;
      --live;
      return out;
    }
    // Twice the slots, indexing the live entries again (taken ones keep
    // their place in `entries` until the generation is dropped).
    void grow() {
      slots.assign(std::max<std::size_t>(64, 2 * slots.size()), Slot{});
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].live) continue;
        slots[probe(entries[i].hash, entries[i].key)] = Slot{entries[i].hash, static_cast<std::uint32_t>(i + 1)};
      }
    }
    void clear() {
      entries.clear();
      std::fill(slots.begin(), slots.end(), Slot{});
      live = 0;
    }
  };
  Generation current_;
  Generation previous_;
  std::size_t limit_;
};

// The plain layouts by every input.
using ShapeCache = GenerationCache<richtext::Layout>;

}  // namespace sorvane_text
