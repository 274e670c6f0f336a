#pragma once
// LayoutError: the one error of the layout layer. The engine's faults (a
// stale id, a broken child relation) arrive as its text inside Engine.

#include <cstdint>
#include <string>

namespace sorvane_layout {

struct LayoutError {
  enum class Kind : std::uint8_t { Engine };
  Kind kind = Kind::Engine;
  std::string message;  // the engine's text

  static LayoutError engine(std::string message) { return {Kind::Engine, std::move(message)}; }

  // "layout: {message}".
  std::string display() const;
  // The variant name and the quoted message: Engine("...").
  std::string debug() const;
  bool operator==(const LayoutError&) const = default;
};

}  // namespace sorvane_layout
