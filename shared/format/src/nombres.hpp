#pragma once
// The one rule for dotted names of operations: a "." whose first
// occurrence is neither the first nor the last byte.

#include <string_view>

namespace format {

inline bool primer_punto_interior(std::string_view nombre) {
  const std::size_t punto = nombre.find('.');
  return punto != std::string_view::npos && punto != 0 && punto != nombre.size() - 1;
}

}  // namespace format
