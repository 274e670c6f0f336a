#pragma once
// Small view trees for the compositor's tests.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sorvane_compositor/view.hpp"

namespace sorvane_compositor::testing {

// A message with an owned text and a token whose use count shows whether a
// copy is alive.
struct TestMsg {
  std::string tag;
  std::shared_ptr<int> token = std::make_shared<int>(0);
};

using V = View<TestMsg>;

inline LayoutStyle fixed(float w, float h) {
  LayoutStyle s;
  s.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  return s;
}

inline V box(float w, float h) {
  V v;
  v.style = fixed(w, h);
  return v;
}

inline V node(std::vector<V> kids) {
  V v;
  v.child_views = std::move(kids);
  return v;
}

inline V column(std::vector<V> kids) {
  V v;
  v.style.flex_direction = boxlayout::FlexDirection::Column;
  v.child_views = std::move(kids);
  return v;
}

template <class... Vs>
std::vector<V> list(Vs&&... vs) {
  std::vector<V> out;
  (out.push_back(std::forward<Vs>(vs)), ...);
  return out;
}

inline V label(std::string s, float size = 14) { return V().text(std::move(s), size, scene::Color{1, 1, 1, 1}); }

}  // namespace sorvane_compositor::testing
