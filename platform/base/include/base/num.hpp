#pragma once
// Arithmetic rules the toolkit uses everywhere: max and min that ignore a
// NaN operand (the other one wins), and float-to-integer conversions that
// saturate (NaN gives 0, out-of-range values give the nearest bound).

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace base {

// max/min that ignore NaN: fmax/fmin semantics, for 32- and 64-bit floats.
inline float max_f(float a, float b) { return std::fmax(a, b); }
inline float min_f(float a, float b) { return std::fmin(a, b); }
inline double max_f(double a, double b) { return std::fmax(a, b); }
inline double min_f(double a, double b) { return std::fmin(a, b); }

// clamp(v, lo, hi) = min(max(v, lo), hi) with the NaN-ignoring pair: a NaN v
// gives lo.
inline float clamp_f(float v, float lo, float hi) { return min_f(max_f(v, lo), hi); }
inline double clamp_f(double v, double lo, double hi) { return min_f(max_f(v, lo), hi); }

// Saturating float -> integer conversion, truncating toward zero.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F v) {
  if (std::isnan(v)) return 0;
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  // hi is rounded up to a power of two for 32- and 64-bit integers; anything
  // at or above it saturates.
  constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// Saturating integer -> integer conversion.
template <std::integral To, std::integral From>
constexpr To sat_int(From v) {
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

}  // namespace base
