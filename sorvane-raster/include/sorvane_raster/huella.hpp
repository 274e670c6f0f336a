#pragma once
// Scene fingerprint: one 64-bit value over a scene's streams, so that an
// unchanged scene is recognised without rendering it. Images and fonts enter
// by the identity of their data, never by their bytes. One linear pass, no
// allocation (coords_de_paths, a diagnostic, allocates its result).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/encoding.hpp"
#include "scene/scene.hpp"

namespace sorvane_raster::huella {

// Streaming 64-bit non-cryptographic hash with a fixed seed: the same input
// gives the same value in every run.
class Hasher {
 public:
  static constexpr std::uint64_t kSeed = 0x6f726d656c736365ull;

  void write_u64(std::uint64_t v) {
    state_ = (rotl(state_, 23) ^ v) * 0x9e3779b97f4a7c15ull;
  }
  void write_u32(std::uint32_t v) { write_u64(v); }
  void write_u8(std::uint8_t v) { write_u64(v); }
  void write_f32(float v);
  std::uint64_t finish() const;

 private:
  static std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
  std::uint64_t state_ = kSeed;
};

// Every scene has a fingerprint; the optional leaves room for one that
// cannot be fingerprinted, which callers treat as a change.
std::optional<std::uint64_t> huella_escena(const scene::Scene& s);
std::optional<std::uint64_t> huella_escena(const scene::Encoding& e);

// Each stream hashed alone with a fresh hasher: "path_tags", "path_data",
// "draw_tags", "draw_data", "transforms", "resources".
std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const scene::Scene& s);
std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const scene::Encoding& e);

// Every path-data word read as a float, in order.
std::vector<float> coords_de_paths(const scene::Scene& s);

void hash_transform(const scene::Transform& t, Hasher& h);
void hash_resources(const scene::Resources& r, Hasher& h);

}  // namespace sorvane_raster::huella
