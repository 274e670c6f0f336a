#pragma once
// Font files the scene tests draw with, read from the system's packages;
// a test whose font is missing skips.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "scene/raster.hpp"

namespace scene_test {

inline constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::optional<scene::FontData> load_font(const char* path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return scene::FontData::make(std::move(bytes));
}

}  // namespace scene_test
