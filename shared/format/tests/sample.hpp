/*
 * Ties the members of `Note`, `Key` and `Everything` in a set order through a static `fields`, and
 * gives each type a defaulted equality to compare a decoded copy with its source. `Everything`
 * holds the smaller types inside a vector, an optional and a variant. `rich()` moves each of its
 * members off its default, so a member lost on the way shows up as unequal.
 */
#pragma once
// A record holding every kind of field, shared by the codec tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "format/codec.hpp"

namespace sample {

enum class Color : std::uint8_t { Red, Green, Blue };
// Written out by hand, so it has to change together with the enumerators of `Color`.
constexpr std::uint32_t codec_variants(Color) { return 3; }

struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Note {
  std::string text;
  std::optional<std::uint64_t> due;
  // `auto&` also binds to a const record, so one function yields references for reading or for
  // writing.
  static auto fields(auto& r) { return std::tie(r.text, r.due); }
  bool operator==(const Note&) const = default;
};
struct Key {
  std::array<std::uint8_t, 32> bytes{};
  static auto fields(auto& r) { return std::tie(r.bytes); }
  bool operator==(const Key&) const = default;
};

using Choice = std::variant<Empty, Note, Key>;

struct Everything {
  std::uint8_t u8 = 0;
  bool flag = false;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  std::array<std::uint8_t, 4> fixed{};
  std::string text;
  std::vector<std::uint8_t> blob;
  std::vector<Note> notes;
  std::optional<Key> key;
  Choice choice;
  Color color = Color::Red;
  std::array<std::uint16_t, 2> pair{};

  static auto fields(auto& r) {
    return std::tie(r.u8, r.flag, r.u16, r.u32, r.u64, r.i32, r.i64, r.f32, r.fixed, r.text,
                    r.blob, r.notes, r.key, r.choice, r.color, r.pair);
  }
  bool operator==(const Everything&) const = default;
};

inline Everything rich() {
  Everything e;
  e.u8 = 0xAB;
  e.flag = true;
  e.u16 = 0xFFFF;
  e.u32 = 300;
  e.u64 = ~std::uint64_t{0};
  e.i32 = -5;
  e.i64 = std::int64_t{1} << 40;
  e.f32 = -1.5f;
  e.fixed = {1, 2, 3, 4};
  e.text = "ñandú ☂";
  e.blob = {0, 0xFF, 7};
  // One note lacks `due` and the other has empty text, covering both states of the optional.
  e.notes = {{"a", std::nullopt}, {"", 5}};
  e.key = Key{};
  e.key->bytes[31] = 9;
  e.choice = Note{"x", 1};
  e.color = Color::Blue;
  e.pair = {1, 128};
  return e;
}

}  // namespace sample
