#pragma once
// A flex container's two axes in physical terms: "main" and "cross" pick
// width or height (and the matching pair of edges) by the direction, so the
// algorithm is written once for rows and columns.

#include "boxlayout/geometry.hpp"

namespace boxlayout::detail {

template <class T>
T main_of(const Size<T>& s, bool row) { return row ? s.width : s.height; }
template <class T>
T cross_of(const Size<T>& s, bool row) { return row ? s.height : s.width; }
template <class T>
Size<T> from_main_cross(bool row, T main, T cross) { return row ? Size<T>{main, cross} : Size<T>{cross, main}; }
// Physical start and end edges of each axis.
template <class T>
T& main_start(Rect<T>& r, bool row) { return row ? r.left : r.top; }
template <class T>
T& main_end(Rect<T>& r, bool row) { return row ? r.right : r.bottom; }
template <class T>
T& cross_start(Rect<T>& r, bool row) { return row ? r.top : r.left; }
template <class T>
T& cross_end(Rect<T>& r, bool row) { return row ? r.bottom : r.right; }
template <class T>
T main_start(const Rect<T>& r, bool row) { return row ? r.left : r.top; }
template <class T>
T main_end(const Rect<T>& r, bool row) { return row ? r.right : r.bottom; }
template <class T>
T cross_start(const Rect<T>& r, bool row) { return row ? r.top : r.left; }
template <class T>
T cross_end(const Rect<T>& r, bool row) { return row ? r.bottom : r.right; }

}  // namespace boxlayout::detail
