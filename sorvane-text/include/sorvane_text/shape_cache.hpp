#pragma once
// The two-generation cache of plain layouts (and of their sizes).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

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
    if (auto it = current_.find(key); it != current_.end()) return it->second;
    auto node = previous_.extract(key);
    if (node.empty()) return std::nullopt;
    // Promotion does not check the limit: only a miss rotates.
    return current_.insert(std::move(node)).position->second;
  }
  // Stores a value after a miss, rotating first when the current generation is full.
  void insert(ShapeKey key, const Value& value) {
    if (current_.size() >= limit_) {
      previous_.clear();
      std::swap(previous_, current_);
    }
    current_.insert_or_assign(std::move(key), value);
  }
  // Empties both generations, keeping their storage.
  void clear() {
    current_.clear();
    previous_.clear();
  }

  std::size_t current_size() const { return current_.size(); }
  std::size_t previous_size() const { return previous_.size(); }
  bool in_current(const ShapeKey& k) const { return current_.count(k) != 0; }
  bool in_previous(const ShapeKey& k) const { return previous_.count(k) != 0; }
  std::size_t limit() const { return limit_; }

 private:
  using Map = std::unordered_map<ShapeKey, Value, ShapeKeyHash>;
  Map current_;
  Map previous_;
  std::size_t limit_;
};

// The plain layouts by every input.
using ShapeCache = GenerationCache<richtext::Layout>;

}  // namespace sorvane_text
