#pragma once
// The small geometric records of the engine: a pair per axis (Size), a point
// and four edges (Rect). Templates, because the same shapes carry lengths,
// resolved floats, optional floats and available space.

namespace boxlayout {

template <class T>
struct Size {
  T width{};
  T height{};
  bool operator==(const Size&) const = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  bool operator==(const Point&) const = default;
};

// Edges in CSS order of the physical sides.
template <class T>
struct Rect {
  T left{};
  T right{};
  T top{};
  T bottom{};
  bool operator==(const Rect&) const = default;
};

}  // namespace boxlayout
