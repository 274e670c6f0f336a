#pragma once
// The blurred rounded rectangle: the rounded rectangle's indicator convolved
// with a 2D Gaussian, evaluated per pixel. With radius 0 it is the exact
// product of two erf differences; the corners are integrated numerically
// along y, so the result stays within a small fraction of a level of 8 bits.

#include "scene/geometry.hpp"

namespace scene::blur {

// Coverage (0..1) at point p of rect with corner radius r blurred by sigma > 0.
double coverage(const Rect& rect, double radius, double sigma, Point p);

}  // namespace scene::blur
