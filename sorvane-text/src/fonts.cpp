/*
 * Exposes each embedded font file as a view of the program's own bytes, with no copy made.
 * Typesetter's constructor registers all three.
 */
#include "fonts.hpp"

// Symbols of the assembler file that includes the font files whole.
extern "C" {
extern const std::uint8_t sorvane_text_inter_begin[];
extern const std::uint8_t sorvane_text_inter_end[];
extern const std::uint8_t sorvane_text_dejavu_begin[];
extern const std::uint8_t sorvane_text_dejavu_end[];
extern const std::uint8_t sorvane_text_liberation_begin[];
extern const std::uint8_t sorvane_text_liberation_end[];
}

namespace sorvane_text::fonts {

// The span holds end minus begin bytes, so the end symbol must sit just past the file's last byte.
std::span<const std::uint8_t> inter() { return {sorvane_text_inter_begin, sorvane_text_inter_end}; }
std::span<const std::uint8_t> dejavu_sans() { return {sorvane_text_dejavu_begin, sorvane_text_dejavu_end}; }
std::span<const std::uint8_t> liberation_mono() {
  return {sorvane_text_liberation_begin, sorvane_text_liberation_end};
}

}  // namespace sorvane_text::fonts
