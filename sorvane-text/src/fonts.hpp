#pragma once
// The built-in fonts, embedded into the program at build time.

#include <cstdint>
#include <span>

namespace sorvane_text::fonts {

std::span<const std::uint8_t> inter();
std::span<const std::uint8_t> dejavu_sans();
std::span<const std::uint8_t> liberation_mono();

}  // namespace sorvane_text::fonts
