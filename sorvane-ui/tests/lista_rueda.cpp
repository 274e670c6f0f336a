// A small program for the wheel under a real X server: a striped list of
// rows of one line each, scrolled by the wheel through the runtime.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sorvane_compositor/view.hpp"
#include "sorvane_ui/run.hpp"

namespace {

constexpr int kFilas = 30;
constexpr float kLinea = 40.0f;  // one row per wheel line
constexpr float kAlto = 540.0f;

struct ListaRueda {
  struct Model {
    float offset = 0;
  };
  using Msg = float;  // pixels to scroll
  using V = sorvane_compositor::View<Msg>;

  static std::string title() { return "lista rueda"; }
  static Model init(sorvane_ui::Handle<Msg>&) { return {}; }
  static V view(const Model& m) {
    std::vector<V> rows;
    for (int i = 0; i < kFilas; ++i) {
      V row;
      row.style.size = {boxlayout::Dimension::percent(100), boxlayout::Dimension::length(kLinea)};
      row.style.flex_shrink = 0;
      row.background = i % 2 == 0 ? scene::Color{0.8f, 0.2f, 0.2f, 1} : scene::Color{0.2f, 0.2f, 0.8f, 1};
      rows.push_back(std::move(row));
    }
    V content;
    content.style.position = boxlayout::Position::Absolute;
    content.style.inset.left = boxlayout::Dimension::zero();
    content.style.inset.right = boxlayout::Dimension::zero();
    content.style.inset.top = boxlayout::Dimension::length(-m.offset);
    content.style.flex_direction = boxlayout::FlexDirection::Column;
    std::vector<V> one;
    one.push_back(std::move(content).children(std::move(rows)));
    V viewport;
    viewport.style.size = {boxlayout::Dimension::percent(100), boxlayout::Dimension::percent(100)};
    viewport.clip = true;
    return std::move(viewport)
        .on_scroll([](float, float dy) -> std::optional<Msg> { return dy * kLinea; })
        .children(std::move(one));
  }
  static Model update(Model m, Msg d, sorvane_ui::Handle<Msg>&) {
    m.offset = std::clamp(m.offset + d, 0.0f, kFilas * kLinea - kAlto);
    return m;
  }
};

}  // namespace

int main() { sorvane_ui::run<ListaRueda>(); }
