#pragma once
// The pinned fonts of the text tests: Inter, DejaVu Sans and Liberation Mono
// registered from memory, and a system collection holding only the colour
// emoji and the CJK fallback font.

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "richtext/font_collection.hpp"

namespace richtext_test {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `system_config` names the system fonts: by default the colour emoji and
// the CJK fallback font; none at all when empty.
inline richtext::FontCollection pinned_collection(std::optional<std::string> system_config = RICHTEXT_TEST_FONTCONFIG) {
  richtext::FontCollection fc(richtext::SystemFonts{system_config.has_value(), system_config});
  const auto inter = fc.register_fonts(read_file("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"));
  if (!inter.empty()) {
    auto sans = fc.generic_families(richtext::Generic::SansSerif);
    sans.insert(sans.begin(), inter.front());
    fc.set_generic_families(richtext::Generic::SansSerif, sans);
  }
  const auto dejavu = fc.register_fonts(read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  if (!dejavu.empty()) fc.append_fallback("Zyyy", dejavu.front());
  fc.register_fonts(read_file("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"));
  return fc;
}

}  // namespace richtext_test
