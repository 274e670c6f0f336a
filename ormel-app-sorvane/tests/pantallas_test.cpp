#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include "ormel_app_sorvane/app/pantallas.hpp"
#include "ormel_app_sorvane/app/actualizar.hpp"
#include "ormel_app_sorvane/app/tareas.hpp"
#include "ormel_fixture/fixture.hpp"
#include "scene/raster.hpp"
#include "sorvane_compositor/layout_builder.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "richtext/utf8.hpp"
#include "sorvane_text/typesetter.hpp"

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

sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter ts;
  return ts;
}

// A screen mounted and laid out at w x h, 960 x 540 unless given (text
// leaves measured as 0 x 0: the boxes' geometry does not depend on them),
// or with its texts measured as the runtime measures them.
struct Screen {
  sorvane_layout::LayoutTree tree;
  sorvane_compositor::Mounted<app::Msg> mounted;
  sorvane_layout::ComputedLayout layout;

  explicit Screen(const app::Modelo& m, float w = 960, float h = 540)
      : mounted(sorvane_compositor::render::montaje::mount(tree, resolved(m, w, h))),
        layout(*tree.compute(mounted.root, w, h)) {}
  Screen(const app::Modelo& m, float w, float h, sorvane_text::Typesetter& ts)
      : mounted(sorvane_compositor::render::montaje::mount(tree, resolved(m, w, h))), layout(measured(w, h, ts)) {}

  sorvane_layout::ComputedLayout measured(float w, float h, sorvane_text::Typesetter& ts) {
    sorvane_compositor::render::medicion::TypesetterMeasure measure{ts};
    auto cb = sorvane_compositor::render::medicion::text_measure_callback(mounted.text_measures, measure);
    return *tree.compute_with_measure_reciclando(mounted.root, w, h, cb, std::nullopt);
  }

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
  // A take carries where on its button it was clicked.
  const auto& tomar = s.mounted.handlers[s.with_text("Tomar")[0] - 1];
  EXPECT_FALSE(tomar.on_click.has_value());
  ASSERT_TRUE(tomar.on_click_at);
  EXPECT_EQ(tomar.on_click_at(7, 30, 120, 40), app::Msg{(msg::Tomar{id_de(0), 7, 30})});
  const auto& devolver = s.mounted.handlers[s.with_text("Devolver")[0] - 1];
  ASSERT_TRUE(devolver.on_click_at);
  EXPECT_EQ(devolver.on_click_at(60, 2, 120, 40), app::Msg{(msg::Devolver{id_de(1), 60, 2})});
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

// Touchpads scroll the list by fractions of a pixel. Over 4 px of such
// steps a card's name keeps its place on the card: its box, its glyphs'
// origins in the scene and the card's pixels as rastered are those of the
// whole offset, moved with the card.
TEST(Pantallas, NamesHoldStillOnTheirCardsWhileScrolling) {
  constexpr std::uint32_t kW = 960, kH = 540;
  struct Seen {
    float name_dy;         // the name's box below its card's top
    double glyph_dy;       // its first glyph's origin below the card's top
    Rect card;
    std::vector<std::uint8_t> pixels;  // the card's rectangle of the frame
  };
  app::Modelo m = modelo(2000);
  const auto at = [&](float offset) {
    m.scroll = offset;
    const Screen s(m, kW, kH, typesetter());
    const std::size_t name = s.with_text("objeto 14").at(0);
    Seen seen;
    seen.card = s.rect(name - 2);
    seen.name_dy = s.rect(name).y - seen.card.y;

    scene::Scene text;
    sorvane_compositor::render::rango::paint_range(text, s.mounted, s.layout, typesetter(), std::nullopt, std::nullopt,
                                                   name, name + 1, scene::Affine::identity());
    const scene::Resources& res = text.encoding().resources;
    EXPECT_FALSE(res.glyph_runs.empty());
    if (res.glyph_runs.empty()) return seen;
    const scene::GlyphRunRecord& run = res.glyph_runs.front();
    const scene::Glyph& g = res.glyphs.at(run.glyphs_begin);
    seen.glyph_dy = (scene::to_affine(run.transform) * scene::Point{g.x, g.y}).y - seen.card.y;

    scene::Scene frame;
    sorvane_compositor::render::rango::paint_range(frame, s.mounted, s.layout, typesetter(), std::nullopt,
                                                   std::nullopt, 0, s.mounted.size(), scene::Affine::identity());
    std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
    EXPECT_TRUE(scene::rasterize(frame, kW, kH, scene::Color{0, 0, 0, 1}, px).ok());
    for (auto y = static_cast<std::size_t>(seen.card.y); y < static_cast<std::size_t>(seen.card.y + seen.card.h); ++y)
      seen.pixels.insert(seen.pixels.end(), px.begin() + static_cast<std::ptrdiff_t>((y * kW + 18) * 4),
                         px.begin() + static_cast<std::ptrdiff_t>((y * kW + 18 + 924) * 4));
    return seen;
  };
  const Seen whole = at(1000.0f);
  ASSERT_EQ(whole.card, (Rect{18, 72 + 14 * 74 - 1000, 924, 64}));
  ASSERT_EQ(whole.pixels.size(), std::size_t{64} * 924 * 4);
  for (int tenth = 1; tenth <= 40; ++tenth) {
    const float offset = 1000.0f + static_cast<float>(tenth) / 10.0f;
    const Seen s = at(offset);
    EXPECT_EQ(s.name_dy, whole.name_dy) << "offset " << offset;
    EXPECT_EQ(s.glyph_dy, whole.glyph_dy) << "offset " << offset;
    EXPECT_TRUE(s.pixels == whole.pixels) << "offset " << offset;
    EXPECT_LE(std::fabs(s.card.y - (72 + 14 * 74 - offset)), 0.5f) << "offset " << offset;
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

namespace {

// The text of node i as the painter lays it out in its rectangle.
sorvane_text::Layout painted(const Screen& s, std::size_t i) {
  const sorvane_compositor::TextSpec& t = *s.mounted.nodes[i].text;
  std::optional<std::uint32_t> max_lines;
  if (t.max_lines) max_lines = static_cast<std::uint32_t>(*t.max_lines);
  return typesetter().layout_clamped(t.text, t.size, s.rect(i).w + 1.0f, t.align, t.line_height, t.italic,
                                     std::nullopt, t.weight, max_lines, t.ellipsis, t.underline, t.strikethrough,
                                     t.letter_spacing, t.word_spacing, t.break_anywhere, t.features, t.variations,
                                     t.width);
}

bool inside(const Rect& in, const Rect& out) {
  return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
}

std::string primera_linea(const std::string& s) { return s.substr(0, s.find('\n')); }

// 95 characters, no space: about 810 pixels at size 17.
const std::string kSinEspacios =
    "Taladropercutorinalambricoconmaletinybrocasparahormigonmaderayacerodelabibliotecadeherramientas";
const std::string kTresLineas = "Escalera\nde tres\ntramos";
const std::string kConEspacios =
    "Caja de herramientas completa con llaves, destornilladores, martillo, alicates y cinta métrica de cinco metros";

// Whatever the name, the card keeps its two buttons where they are for a
// short one, inside the card and the window; the name and the state text
// take one line each within the room the buttons leave, the name ending in
// "…" where it does not fit.
TEST(Pantallas, EveryCardKeepsItsButtonsWhateverTheName) {
  ASSERT_EQ(kSinEspacios.size(), 95u);
  const struct {
    const char* name;
    std::string nombre;
  } nombres[] = {{"95 characters without a space", kSinEspacios},
                 {"three lines", kTresLineas},
                 {"a long name with spaces", kConEspacios}};
  for (const auto& [w, h] : {std::pair{960.0f, 540.0f}, std::pair{640.0f, 400.0f}}) {
    for (const auto& n : nombres) {
      for (const std::uint8_t situacion : {app::kDisponible, app::kEnTuMano, app::kNoDisponible}) {
        SCOPED_TRACE(testing::Message() << n.name << ", situation " << int(situacion) << ", " << w << " x " << h);
        app::Modelo m = modelo(0);
        m.filas = {{n.nombre, situacion == app::kEnTuMano ? "en tu mano · ⏰ vencido" : "disponible", id_de(7),
                    situacion},
                   {"corto", "disponible", id_de(8), app::kDisponible}};
        const Screen s(m, w, h, typesetter());
        const Rect window{0, 0, w, h};
        const std::size_t name = s.with_text(n.nombre).at(0);
        // The list right under the header (which gives up 4 pixels in a
        // small window).
        const Rect header = s.rect(1);
        const Rect card = s.rect(name - 2);
        EXPECT_EQ(card, (Rect{18, header.y + header.h + 10, w - 36, 64}));
        const Rect content{card.x + 14, card.y + 14, card.w - 28, card.h - 28};
        // "Cadena" at the card's right edge, the other button 8 to its left,
        // both centred in the card.
        const Rect cadena = s.box_of("Cadena", 0);
        EXPECT_EQ(cadena, (Rect{w - 152, card.y + 12, 120, 40}));
        EXPECT_TRUE(inside(cadena, card));
        EXPECT_TRUE(inside(cadena, window));
        const char* otro = situacion == app::kDisponible ? "Tomar" : situacion == app::kEnTuMano ? "Devolver" : nullptr;
        if (otro) {
          const Rect b = s.box_of(otro, 0);
          EXPECT_EQ(b, (Rect{w - 280, card.y + 12, 120, 40}));
          EXPECT_TRUE(inside(b, card));
          const auto& gesto = s.mounted.handlers[s.with_text(otro)[0] - 1];
          ASSERT_TRUE(gesto.on_click_at);
          EXPECT_EQ(gesto.on_click_at(5, 6, 120, 40), situacion == app::kDisponible
                                                          ? app::Msg{(msg::Tomar{id_de(7), 5, 6})}
                                                          : app::Msg{(msg::Devolver{id_de(7), 5, 6})});
        }
        EXPECT_EQ(s.mounted.handlers[s.with_text("Cadena")[0] - 1].on_click, app::Msg{msg::AbrirCadena{id_de(7)}});
        // The texts: within the card, left of the buttons, one line each.
        const float buttons = otro ? w - 280 : w - 152 - 8;
        for (const std::size_t t : {name, name + 1}) {
          const Rect r = s.rect(t);
          EXPECT_GE(r.x, content.x);
          EXPECT_LE(r.x + r.w, buttons);
          EXPECT_GE(r.y, card.y);
          EXPECT_LE(r.y + r.h, card.y + card.h);
          const sorvane_text::Layout l = painted(s, t);
          EXPECT_EQ(l.lines().size(), 1u);
          EXPECT_LE(l.width(), r.w + 1.0f);
        }
        const sorvane_text::Layout l = painted(s, name);
        const std::string_view shown = l.text();
        EXPECT_TRUE(shown.ends_with("…")) << shown;
        EXPECT_TRUE(n.nombre.starts_with(shown.substr(0, shown.size() - std::string_view("…").size()))) << shown;
        EXPECT_GT(shown.size(), 5u) << "the name keeps what fits";
        // The short name of the next card is shown whole.
        EXPECT_EQ(painted(s, s.with_text("corto").at(0)).text(), "corto");
      }
    }
  }
}

// A name that fits is laid out as before: its own width, and the same
// glyphs as a plain text of that width.
TEST(Pantallas, NamesThatFitAreDrawnAsPlainText) {
  for (const std::string& nombre : {std::string("objeto 0"), std::string("a · disponible"),
                                   std::string("Bicicleta de carga ☂ con canasto (la azul)")}) {
    SCOPED_TRACE(nombre);
    app::Modelo m = modelo(0);
    m.filas = {{nombre, "disponible", id_de(1), app::kDisponible}};
    const Screen s(m, 960, 540, typesetter());
    const std::size_t i = s.with_text(nombre).at(0);
    const sorvane_compositor::TextSpec& t = *s.mounted.nodes[i].text;
    const sorvane_text::Layout plain =
        typesetter().layout(t.text, t.size, std::nullopt, t.align, t.line_height, false, std::nullopt, t.weight,
                            false, false, 0, 0);
    EXPECT_NEAR(s.rect(i).w, plain.width(), 0.5f);  // its width, rounded
    const sorvane_text::Layout today = typesetter().layout(t.text, t.size, s.rect(i).w + 1.0f, t.align,
                                                           t.line_height, false, std::nullopt, t.weight, false,
                                                           false, 0, 0);
    EXPECT_TRUE(painted(s, i) == today);
    EXPECT_EQ(s.box_of("Tomar"), (Rect{680, 84, 120, 40}));
  }
}

// A title too long for the header gives way to the header's button, on
// both screens.
TEST(Pantallas, LongTitlesLeaveTheHeaderButtonInsideTheWindow) {
  for (const std::string& nombre : {kSinEspacios, kTresLineas, kConEspacios}) {
    for (const auto& [w, h] : {std::pair{960.0f, 540.0f}, std::pair{640.0f, 400.0f}}) {
      SCOPED_TRACE(testing::Message() << primera_linea(nombre) << ", " << w << " x " << h);
      const struct {
        const char* boton;
        std::string titulo;
        bool cadena;
      } pantallas[] = {{"Cerrar", nombre + " · cadena de custodia", true},
                       {"Refrescar", "ormel — " + nombre + " · el común del barrio", false}};
      for (const auto& p : pantallas) {
        app::Modelo m = modelo(1);
        if (p.cadena) {
          m.grafo = app::GrafoData{};
          m.grafo->titulo = nombre;
        } else {
          m.identidad = nombre;
        }
        const Screen s(m, w, h, typesetter());
        // Where it is for a short title; the header gives up 4 pixels in a
        // small window.
        const Rect header = s.rect(1);
        const Rect b = s.box_of(p.boton);
        EXPECT_EQ(b, (Rect{w - 138, header.y + (header.h - 40) / 2, 120, 40})) << p.boton;
        EXPECT_TRUE(inside(b, Rect{0, 0, w, h})) << p.boton;
        const std::size_t t = s.with_text(p.titulo).at(0);
        EXPECT_LE(s.rect(t).x + s.rect(t).w, b.x);
        const sorvane_text::Layout l = painted(s, t);
        EXPECT_EQ(l.lines().size(), 1u);
        EXPECT_TRUE(l.text().ends_with("…")) << l.text();
      }
    }
  }
}

std::string veces(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A name cut to its line keeps as much of itself as fits, more than its
// first word, in the card and in the header of either screen, at 960 x 540
// and 640 x 400, and starts where a name that fits starts. Checked against
// plain one-line layouts: the kept text with "…" is within the painted
// width, and one more character (these names' clusters are single
// characters) with "…" is not.
TEST(Pantallas, CutNamesKeepWhatFitsOfTheirLine) {
  const struct {
    const char* name;
    std::string nombre;
  } nombres[] = {
      {"a short word, then 95 characters", "A " + kSinEspacios},
      {"a short word, then 10,000 x", "K " + std::string(10000, 'x')},
      {"a short word, then 40 W", "M " + std::string(40, 'W')},
      {"Arabic", "\u0643 " + veces("\u0643\u0627\u0645\u0644\u0629", 30)},
      {"mixed direction", "B " + veces("\u05E9\u05DC\u05D5\u05DDbici\u0645\u0639\u0645\u0636\u062E\u0629", 10)},
  };
  const std::string_view ellipsis = "\u2026";
  const auto width_of = [](const std::string& t, float size) {
    return typesetter().layout(t, size, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
  };
  for (const auto& [w, h] : {std::pair{960.0f, 540.0f}, std::pair{640.0f, 400.0f}}) {
    for (const auto& n : nombres) {
      const struct {
        const char* lugar;
        std::string texto;
        std::string corto;  // a text that fits in the same place (a name wider than its state line)
      } lugares[] = {{"card", n.nombre, "Bicicleta de carga"},
                     {"chain header", n.nombre + " · cadena de custodia", "Bicicleta de carga · cadena de custodia"},
                     {"list header", "ormel — " + n.nombre + " · el común del barrio",
                      "ormel — Bicicleta de carga · el común del barrio"}};
      for (const auto& lugar : lugares) {
        SCOPED_TRACE(testing::Message() << n.name << ", " << lugar.lugar << ", " << w << " x " << h);
        const auto screen = [&](const std::string& nombre) {
          app::Modelo m = modelo(0);
          m.filas = {{nombre, "disponible", id_de(7), app::kDisponible}};
          if (lugar.lugar == std::string_view("chain header")) {
            m.grafo = app::GrafoData{};
            m.grafo->titulo = nombre;
          } else if (lugar.lugar == std::string_view("list header")) {
            m.identidad = nombre;
          }
          return std::make_unique<Screen>(m, w, h, typesetter());
        };
        const auto cut = screen(n.nombre);
        const auto fits = screen("Bicicleta de carga");
        const std::size_t i = cut->with_text(lugar.texto).at(0);
        const std::size_t j = fits->with_text(lugar.corto).at(0);
        const sorvane_compositor::TextSpec& t = *cut->mounted.nodes[i].text;
        const sorvane_text::Layout l = painted(*cut, i);
        ASSERT_EQ(l.lines().size(), 1u);
        const std::string kept(l.text());
        ASSERT_TRUE(kept.ends_with(ellipsis)) << kept;
        const std::string before = kept.substr(0, kept.size() - ellipsis.size());
        EXPECT_EQ(lugar.texto.compare(0, before.size(), before), 0) << kept;
        EXPECT_GT(before.size(), lugar.texto.find(' ')) << "only the first word: " << kept;
        const float room = cut->rect(i).w + 1.0f;
        EXPECT_LE(width_of(kept, t.size).width(), room) << kept;
        std::size_t more = before.size();
        while (more < lugar.texto.size() && lugar.texto[more] == ' ') ++more;
        more = richtext::ceil_char_boundary(lugar.texto, more + 1);
        EXPECT_GT(width_of(lugar.texto.substr(0, more) + std::string(ellipsis), t.size).width(), room) << kept;
        // Where the short text's glyphs start, to the pixel.
        const sorvane_text::Layout short_l = painted(*fits, j);
        EXPECT_NEAR(cut->rect(i).x + l.lines()[0].runs.front().offset,
                    fits->rect(j).x + short_l.lines()[0].runs.front().offset, 1.0f)
            << kept;
      }
    }
  }
}

// A store with one object whose chain is a birth and two movements, the
// active identity's.
struct StoreWithAChain {
  std::filesystem::path root;
  ormel_fixture::Resumen resumen;
  StoreWithAChain() {
    std::string templ = (std::filesystem::temp_directory_path() / "ormel-pantallas-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    ::setenv("ORMEL_HOME", root.c_str(), 1);
    auto a = *ormel_store::Almacen::abrir();
    resumen = *ormel_fixture::escribir(R"({
      "identidades": ["ana", "beto"], "activa": "ana",
      "puntos": [{"nombre": "Plaza", "anfitrion": "beto", "miembros": ["ana", "beto"]}],
      "objetos": [{"nombre": "escalera", "creador": "beto", "origen": "Plaza",
                   "movimientos": [{"accion": "tomo", "actor": "ana", "momento": 10},
                                   {"accion": "devolvio", "actor": "ana", "momento": 20}]}]})",
                                       a, 1'800'000'000);
  }
  ~StoreWithAChain() {
    ::unsetenv("ORMEL_HOME");
    std::filesystem::remove_all(root);
  }
};

// The node boxes the chain screen shows, by their header's text.
std::vector<Rect> cajas(const Screen& s) {
  std::vector<Rect> out;
  for (std::size_t i = 0; i < s.mounted.size(); ++i) {
    const auto& t = s.mounted.nodes[i].text;
    if (t && (t->text.starts_with("◈ ") || t->text.starts_with("▣ "))) out.push_back(s.rect(i - 1));
  }
  return out;
}

// A chain opened in a small window shows every node inside its graph area,
// fitted to the area as laid out; once the user pans, the camera is the
// user's at any window size.
TEST(Pantallas, AChainOpenedInASmallWindowShowsEveryNode) {
  StoreWithAChain almacen;
  const app::Lanzar lanzar = [](app::Tarea) {};
  app::Modelo m = modelo(1);
  m = app::actualizar(std::move(m), app::tarea_abrir_cadena(almacen.resumen.objetos.at(0).id), lanzar);
  ASSERT_TRUE(m.grafo.has_value());
  for (const auto& [w, h] : {std::pair{640.0f, 400.0f}, std::pair{960.0f, 540.0f}, std::pair{480.0f, 900.0f}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Screen s(m, w, h);
    const Rect area = s.rect(5);
    EXPECT_EQ(area.w, w - 36);
    const std::vector<Rect> boxes = cajas(s);
    ASSERT_EQ(boxes.size(), 3u);
    for (const Rect& b : boxes) EXPECT_TRUE(inside(b, area)) << b.x << ", " << b.y << " " << b.w << " x " << b.h;
  }

  // A pan at 640 x 400 moves the boxes by its delta; at another size the
  // camera stays where the user left it: the boxes keep their place in the
  // graph area.
  const Screen small(m, 640, 400);
  const auto drag = small.mounted.handlers[*small.first_with([](const auto& h) { return bool(h.draggable); })]
                        .draggable(0, -30, 12);
  ASSERT_TRUE(drag.has_value());
  m = app::actualizar(std::move(m), *drag, lanzar);
  const Screen moved(m, 640, 400);
  const std::vector<Rect> before = cajas(small), after = cajas(moved);
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(after[i].x, before[i].x - 30);
    EXPECT_FLOAT_EQ(after[i].y, before[i].y + 12);
  }
  const Screen wide(m, 960, 540);
  const std::vector<Rect> there = cajas(wide);
  ASSERT_EQ(there.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(there[i].x - wide.rect(5).x, after[i].x - moved.rect(5).x);
    EXPECT_FLOAT_EQ(there[i].y - wide.rect(5).y, after[i].y - moved.rect(5).y);
    EXPECT_FLOAT_EQ(there[i].w, after[i].w);
  }
}

}  // namespace
