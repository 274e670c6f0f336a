/*
 * Hashes the keys Typesetter looks its layouts and extents up by, folding the fields one after
 * another into the text's hash.
 */
#include "sorvane_text/shape_cache.hpp"

#include <bit>
#include <functional>

namespace sorvane_text {

// Bits, not values, are compared: 0.0f and -0.0f give different keys.
std::uint32_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::size_t ShapeKeyHash::operator()(const ShapeKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.text);
  const auto mix = [&](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(k.size);
  // Bit 32 marks a width as present: 0.0f has all bits zero, yet mixes 1 << 32, while no width
  // mixes 0.
  mix(k.max_width ? (std::uint64_t(1) << 32) | *k.max_width : 0);
  mix(k.align);
  mix(k.line_height);
  mix((std::uint64_t(k.italic) << 0) | (std::uint64_t(k.underline) << 1) | (std::uint64_t(k.strikethrough) << 2) |
      (std::uint64_t(k.break_anywhere) << 3) | (std::uint64_t(k.family.has_value()) << 4));
  if (k.family) mix(std::hash<std::string>{}(*k.family));
  mix(k.weight);
  mix(k.letter_spacing);
  mix(k.word_spacing);
  mix(std::hash<std::string>{}(k.features));
  mix(std::hash<std::string>{}(k.variations));
  mix(k.width);
  mix((std::uint64_t(k.ellipsis) << 32) | k.max_lines);
  return h;
}

}  // namespace sorvane_text
