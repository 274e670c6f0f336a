#pragma once
// Font files the scene tests draw with, read from the system's packages;
// a test whose font is missing skips.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "scene/raster.hpp"

namespace scene_test {

inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The bytes of the file at `path` (none when it cannot be read).
inline std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline std::optional<scene::FontData> load_font(const char* path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return scene::FontData::make(read_file(path));
}

}  // namespace scene_test
