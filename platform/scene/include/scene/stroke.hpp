#pragma once
// Stroke style: width, joins, caps, miter limit and dashes.

#include <cstdint>
#include <utility>
#include <vector>

namespace scene {

enum class Join : std::uint8_t { Bevel, Miter, Round };
enum class Cap : std::uint8_t { Butt, Square, Round };

struct Stroke {
  double width = 1.0;
  Join join = Join::Round;
  double miter_limit = 4.0;
  Cap start_cap = Cap::Round;
  // Recorded and fingerprinted; the CPU rasteriser (one cap per stroke in
  // Cairo) caps both ends with start_cap.
  Cap end_cap = Cap::Round;
  // Alternating on and off lengths; empty = solid.
  std::vector<double> dash_pattern;
  double dash_offset = 0.0;
  bool operator==(const Stroke&) const = default;

  Stroke with_width(double w) const { Stroke s = *this; s.width = w; return s; }
  Stroke with_join(Join j) const { Stroke s = *this; s.join = j; return s; }
  Stroke with_caps(Cap c) const { Stroke s = *this; s.start_cap = c; s.end_cap = c; return s; }
  Stroke with_miter_limit(double m) const { Stroke s = *this; s.miter_limit = m; return s; }
  Stroke with_dashes(double offset, std::vector<double> pattern) const {
    Stroke s = *this;
    s.dash_offset = offset;
    s.dash_pattern = std::move(pattern);
    return s;
  }
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

}  // namespace scene
