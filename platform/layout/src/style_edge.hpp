#pragma once
// Where a style enters the tree: every float it holds is made one the
// algorithms can compute with, once, so that none of them meets NaN or an
// infinity.

#include "boxlayout/style.hpp"
#include "resolve.hpp"

namespace boxlayout::detail {

// A non-finite value becomes its property's initial value (a length or a
// factor of 0, auto, none, a shrink factor of 1, an auto track); a finite
// one is clamped to the engine's range (kLargestLength, kLargestFactor).
void keep_finite(Style& style);

}  // namespace boxlayout::detail
