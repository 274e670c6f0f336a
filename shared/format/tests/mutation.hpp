#pragma once
// Inputs for decoder robustness tests: noise, and a valid encoding with
// bytes changed, cut, inserted or removed. Round `r` picks the kind, so a
// loop over rounds covers all four evenly.

#include <cstdint>
#include <random>
#include <vector>

namespace mutation {

inline std::vector<std::uint8_t> mutated(std::mt19937_64& rng,
                                         const std::vector<std::uint8_t>& valid, int round) {
  std::vector<std::uint8_t> b;
  switch (round % 4) {
    case 0:  // noise of random length
      b.resize(rng() % 160);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      break;
    case 1:  // a few bytes changed
      b = valid;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
        b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      }
      break;
    case 2:  // cut, then noise appended
      b.assign(valid.begin(), valid.begin() + static_cast<long>(rng() % valid.size()));
      for (int k = 0, n = static_cast<int>(rng() % 8); k < n; ++k) {
        b.push_back(static_cast<std::uint8_t>(rng()));
      }
      break;
    default: {  // a byte inserted or removed in the middle
      b = valid;
      auto at = b.begin() + static_cast<long>(rng() % b.size());
      if (rng() & 1) {
        b.insert(at, static_cast<std::uint8_t>(rng()));
      } else {
        b.erase(at);
      }
    }
  }
  return b;
}

}  // namespace mutation
