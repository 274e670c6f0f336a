#pragma once
// Paths handed to Cairo, shared by the replay and the glyph caches so that
// both build the same geometry.

#include <cairo.h>

#include <span>

#include "scene/geometry.hpp"

namespace scene {

// Curves are flattened to within this many pixels; Cairo's default of 0.1
// loses visible area on small circles.
inline constexpr double kTolerance = 0.025;

inline cairo_matrix_t to_cairo(const Affine& a) { return {a.m[0], a.m[1], a.m[2], a.m[3], a.m[4], a.m[5]}; }

// Appends the elements to the current path of `c`, in its user space.
// Quadratic curves become cubics from the current point, which is tracked
// here: asking Cairo for it inverts the matrix at every curve.
void append_path(cairo_t* c, std::span<const PathEl> els);

}  // namespace scene
