#include <gtest/gtest.h>

#include "ormel_app_sorvane/app/pantallas.hpp"
#include "ormel_app_sorvane/app/actualizar.hpp"
#include "sorvane_compositor/layout_builder.hpp"
#include "sorvane_compositor/render/montaje.hpp"

namespace app = ormel_app_sorvane::app;
namespace msg = ormel_app_sorvane::app::msg;
using sorvane_layout::Rect;

namespace {

ormel_core::IdObjeto id_de(std::uint8_t b) {
  ormel_core::IdObjeto id;
  id.bytes.fill(b);
  return id;
}

app::Modelo modelo(std::size_t filas, std::string estado = "") {
  app::Modelo m;
  m.identidad = "ana";
  m.estado = std::move(estado);
  for (std::size_t i = 0; i < filas; ++i) {
    const auto s = static_cast<std::uint8_t>(i % 3);
    m.filas.push_back({"objeto " + std::to_string(i), s == 0 ? "disponible" : s == 1 ? "en tu mano" : "en mano de otro",
                       id_de(static_cast<std::uint8_t>(i)), s});
  }
  return m;
}

// The screen's view with its layout builders expanded as the runtime does:
// a first mount measures them in a window of w x h.
sorvane_compositor::View<app::Msg> resolved(const app::Modelo& m, float w, float h) {
  namespace lb = sorvane_compositor::layout_builder;
  std::vector<std::pair<float, float>> sizes;
  {
    sorvane_layout::LayoutTree tree;
    auto first = sorvane_compositor::render::montaje::mount(tree, app::ver_propia(m));
    lb::builder_sizes(first.view(), *tree.compute(first.root, w, h), sizes);
  }
  std::size_t cursor = 0;
  return lb::expand_rec(app::ver_propia(m), sizes, cursor);
}

// A screen mounted and laid out at w x h, 960 x 540 unless given (text
// leaves measured as 0 x 0: the boxes' geometry does not depend on them).
struct Screen {
  sorvane_layout::LayoutTree tree;
  sorvane_compositor::Mounted<app::Msg> mounted;
  sorvane_layout::ComputedLayout layout;

  explicit Screen(const app::Modelo& m, float w = 960, float h = 540)
      : mounted(sorvane_compositor::render::montaje::mount(tree, resolved(m, w, h))),
        layout(*tree.compute(mounted.root, w, h)) {}

  // The first node carrying the handler `has` asks for.
  template <class Has>
  std::optional<std::size_t> first_with(Has has) const {
    for (std::size_t i = 0; i < mounted.size(); ++i)
      if (has(mounted.handlers[i])) return i;
    return std::nullopt;
  }

  // Every node whose text is `t`; and the node before it (its box).
  std::vector<std::size_t> with_text(const std::string& t) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < mounted.size(); ++i)
      if (mounted.nodes[i].text && mounted.nodes[i].text->text == t) out.push_back(i);
    return out;
  }
  Rect rect(std::size_t i) const { return *layout.get(mounted.nodes[i].layout_node); }
  Rect box_of(const std::string& t, std::size_t k = 0) const { return rect(with_text(t).at(k) - 1); }
};

TEST(Pantallas, CommonsListGeometry) {
  const Screen s(modelo(3));
  EXPECT_EQ(s.rect(0), (Rect{0, 0, 960, 540}));
  EXPECT_EQ(s.mounted.nodes[0].background, sorvane_theme::Theme::default_theme().bg);
  EXPECT_EQ(s.with_text("ormel — ana · el común del barrio").size(), 1u);
  EXPECT_EQ(s.box_of("Refrescar"), (Rect{822, 20, 120, 40}));
  // Cards 64 high in rows of 74, the list right under the header.
  for (std::size_t i = 0; i < 3; ++i) {
    const Rect card = s.rect(s.with_text("objeto " + std::to_string(i)).at(0) - 2);
    EXPECT_EQ(card, (Rect{18, 72 + 74.0f * static_cast<float>(i), 924, 64})) << i;
  }
  // Right-aligned 120 x 40 buttons, centred in the card.
  EXPECT_EQ(s.box_of("Cadena", 0), (Rect{808, 84, 120, 40}));
  EXPECT_EQ(s.box_of("Tomar"), (Rect{680, 84, 120, 40}));
  EXPECT_EQ(s.box_of("Devolver"), (Rect{680, 158, 120, 40}));
  // Situation 2: only "Cadena", at the same place.
  EXPECT_EQ(s.box_of("Cadena", 2), (Rect{808, 232, 120, 40}));
  EXPECT_EQ(s.with_text("Tomar").size() + s.with_text("Devolver").size(), 2u);
  // The buttons carry their messages.
  EXPECT_EQ(s.mounted.handlers[s.with_text("Tomar")[0] - 1].on_click, app::Msg{msg::Tomar{id_de(0)}});
  EXPECT_EQ(s.mounted.handlers[s.with_text("Cadena")[1] - 1].on_click, app::Msg{msg::AbrirCadena{id_de(1)}});
}

TEST(Pantallas, StatusLinePushesTheListDown) {
  const Screen s(modelo(7, "tomando…"));
  const auto status = s.with_text("tomando…");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(s.rect(status[0] - 1), (Rect{18, 72, 924, 28}));
  const Rect first = s.rect(s.with_text("objeto 0").at(0) - 2);
  EXPECT_EQ(first.y, 110.0f);
  // Seven rows overflow the 400-pixel viewport: the scrollbar appears.
  const auto& thumb = s.mounted.nodes.back();
  EXPECT_TRUE(thumb.hover_background.has_value());
  EXPECT_EQ(s.rect(s.mounted.size() - 2).h, 400.0f);
}

TEST(Pantallas, EmptyIdentityEmptyListAndScrollClamp) {
  app::Modelo m = modelo(0, "el común está vacío — da de alta un objeto con «ormel object new»");
  m.identidad.clear();
  const Screen s(m);
  EXPECT_EQ(s.with_text("ormel — el común del barrio").size(), 1u);
  for (const auto& n : s.mounted.nodes) EXPECT_FALSE(n.clip);  // no list viewport

  app::Modelo far = modelo(10);
  far.scroll = 5000;  // beyond the end: drawn at the end
  const Screen e(far);
  const Rect last = e.rect(e.with_text("objeto 9").at(0) - 2);
  EXPECT_EQ(last.y + last.h, 72.0f + 400.0f - 10.0f);
}

// Rows 74 apart in a viewport that shrinks with the window: at every size
// the wheel and the thumb bring the last row into view, and no gesture
// stores an offset beyond the end.
TEST(Pantallas, TheLastRowIsReachableAtEveryWindowSize) {
  const struct {
    float w, h;
    float viewport;  // the list's laid-out height
  } sizes[] = {{640, 400, 314}, {960, 540, 400}, {1280, 800, 400}};
  const app::Lanzar lanzar = [](app::Tarea) {};
  const auto last_row_in_view = [](const Screen& s) {
    const auto text = s.with_text("objeto 29");
    if (text.empty()) return false;
    const Rect card = s.rect(text[0] - 2);
    const Rect viewport = s.rect(*s.first_with([](const auto& h) { return bool(h.on_scroll_take); }));
    return card.y >= viewport.y && card.y + card.h <= viewport.y + viewport.h;
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
    const float largest = 30 * app::kAltoFila - size.viewport;
    {
      const Screen s(modelo(30), size.w, size.h);
      EXPECT_EQ(s.rect(*s.first_with([](const auto& h) { return bool(h.on_scroll_take); })).h, size.viewport);
      EXPECT_FALSE(last_row_in_view(s));
    }
    // The wheel, one notch at a time, until the list takes no more.
    app::Modelo m = modelo(30);
    for (int notch = 0; notch < 100; ++notch) {
      const Screen s(m, size.w, size.h);
      const auto take = s.mounted.handlers[*s.first_with([](const auto& h) { return bool(h.on_scroll_take); })]
                            .on_scroll_take(0, 1);
      if (!take.message) break;
      m = app::actualizar(std::move(m), *take.message, lanzar);
    }
    EXPECT_EQ(m.scroll, largest);
    EXPECT_TRUE(last_row_in_view(Screen(m, size.w, size.h)));

    // A thumb drag far past the end stores the largest offset, and one
    // notch up then moves the list.
    m = modelo(30);
    {
      const Screen s(m, size.w, size.h);
      const auto drag = s.mounted.handlers[*s.first_with([](const auto& h) { return bool(h.draggable); })]
                            .draggable(0, 0, 5000);
      ASSERT_TRUE(drag.has_value());
      m = app::actualizar(std::move(m), *drag, lanzar);
    }
    EXPECT_EQ(m.scroll, largest);
    const Screen end(m, size.w, size.h);
    EXPECT_TRUE(last_row_in_view(end));
    const auto up =
        end.mounted.handlers[*end.first_with([](const auto& h) { return bool(h.on_scroll_take); })].on_scroll_take(0, -1);
    ASSERT_TRUE(up.message.has_value());
    EXPECT_EQ(app::actualizar(std::move(m), *up.message, lanzar).scroll, largest - 48);
  }
}

TEST(Pantallas, ChainScreenHeader) {
  app::Modelo m = modelo(2, "no pude cargar la cadena de custodia");
  m.grafo = app::GrafoData{};
  m.grafo->titulo = "taladro";
  const Screen s(m);
  EXPECT_EQ(s.with_text("taladro · cadena de custodia").size(), 1u);
  EXPECT_EQ(s.mounted.handlers[s.with_text("Cerrar")[0] - 1].on_click, app::Msg{msg::Cerrar{}});
  EXPECT_TRUE(s.with_text("no pude cargar la cadena de custodia").empty());
  EXPECT_TRUE(s.with_text("objeto 0").empty());
}

}  // namespace

namespace {

TEST(Pantallas, ChainScreenShowsTheGraph) {
  app::Modelo m = modelo(1);
  app::GrafoData g;
  g.titulo = "taladro";
  g.grafo.lista = {{"nacimiento", 0, 0}, {"tomó ana", 1, 1}};
  g.grafo.enlaces = {{0, 1}};
  g.posiciones = {{0, {24, 24}}, {1, {24, 82}}};
  g.camara = {{0, 0}, 1};
  m.grafo = g;
  const Screen s(m);
  // The navigator's boxes carry the glyph of their kind, then the label.
  EXPECT_FALSE(s.with_text("▣ nacimiento").empty());
  EXPECT_FALSE(s.with_text("◈ tomó ana").empty());
  // The graph area: the whole width under the header. It asks for 452 but
  // shrinks by the 2 pixels the 540-pixel window lacks.
  const Rect area = s.rect(5);
  EXPECT_EQ(area.x, 18.0f);
  EXPECT_EQ(area.y, 72.0f);
  EXPECT_EQ(area.w, 924.0f);
  EXPECT_EQ(area.h, 450.0f);
  // The wheel zooms about the centre of the area as laid out.
  const auto wheel = s.first_with([](const auto& h) { return bool(h.on_scroll); });
  ASSERT_TRUE(wheel.has_value());
  EXPECT_EQ(s.mounted.handlers[*wheel].on_scroll(0, 1), std::optional<app::Msg>(msg::Zoom{1, 924, 450}));
  const Screen small(m, 640, 400);
  const auto small_wheel = small.first_with([](const auto& h) { return bool(h.on_scroll); });
  EXPECT_EQ(small.mounted.handlers[*small_wheel].on_scroll(0, 1), std::optional<app::Msg>(msg::Zoom{1, 604, 314}));
}

}  // namespace
