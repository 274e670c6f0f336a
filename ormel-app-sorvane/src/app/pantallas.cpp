#include "ormel_app_sorvane/app/pantallas.hpp"

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/num.hpp"
#include "ormel_app_sorvane/app/actualizar.hpp"
#include "sorvane_widget_lazy_list/lazy_list.hpp"
#include "sorvane_widget_navigator/palette.hpp"
#include "sorvane_widget_navigator/view.hpp"
#include "sorvane_widget_scroll/scroll.hpp"

namespace ormel_app_sorvane::app {
namespace {

using boxlayout::AlignContent;
using boxlayout::AlignItems;
using boxlayout::Dimension;
using boxlayout::FlexDirection;
using boxlayout::LengthPercentage;
using sorvane_theme::Theme;

Vista caja(boxlayout::Style estilo, std::vector<Vista> hijos = {}) {
  Vista v;
  v.style = std::move(estilo);
  return std::move(v).children(std::move(hijos));
}

Vista texto(std::string s, float size, scene::Color color) {
  return Vista{}.text(std::move(s), size, color);
}

// A text of one line that may shrink to any width: where it does not fit it
// keeps as much of itself as fits before "…", cut between characters in any
// script, and starts where a text that fits starts. A text that fits is laid
// out as a plain one.
Vista una_linea(std::string s, float size, scene::Color color) {
  Vista v = texto(std::move(s), size, color);
  sorvane_compositor::TextSpec& t = *v.text_spec();
  t.max_lines = 1;
  t.ellipsis = true;
  t.break_anywhere = true;
  v.style.min_size.width = Dimension::zero();
  return v;
}

template <class... V>
std::vector<Vista> lista(V&&... vistas) {
  std::vector<Vista> out;
  out.reserve(sizeof...(V));
  (out.push_back(std::forward<V>(vistas)), ...);
  return out;
}

boxlayout::Rect<LengthPercentage> todo(float px) {
  const auto l = LengthPercentage::length(px);
  return {l, l, l, l};
}

// Root of both screens: the whole window, a column with padding 18 and
// rows 10 apart.
boxlayout::Style estilo_raiz() {
  boxlayout::Style s;
  s.size = {Dimension::percent(100), Dimension::percent(100)};
  s.padding = todo(18);
  s.gap.height = LengthPercentage::length(10);
  s.flex_direction = FlexDirection::Column;
  return s;
}

Vista raiz(const Theme& p, std::vector<Vista> hijos) {
  Vista v = caja(estilo_raiz(), std::move(hijos));
  v.background = p.bg;
  return v;
}

// The header row: a title on the left, one button on the right. A long
// title gives way to the button.
Vista cabecera(const Theme& p, std::string titulo, Vista boton_derecho) {
  boxlayout::Style s;
  s.size = {Dimension::percent(100), Dimension::length(44)};
  s.align_items = AlignItems::Center;
  s.justify_content = AlignContent::SpaceBetween;
  return caja(s, lista(una_linea(std::move(titulo), 20, p.text), std::move(boton_derecho)));
}

Vista linea_de_estado(const Theme& p, const std::string& estado) {
  boxlayout::Style s;
  s.size = {Dimension::percent(100), Dimension::length(28)};
  s.align_items = AlignItems::Center;
  return caja(s, lista(texto(estado, 15, p.text_muted)));
}

// The navigator's colours from the palette's slots; with "Dark" this is
// the navigator's own default.
sorvane_widget_navigator::NavPalette paleta_navegador(const Theme& p) {
  sorvane_widget_navigator::NavPalette n;
  n.aux = {p.surface, p.selection, p.selection_soft, p.text, p.text_muted, p.text_muted, p.border, p.accent};
  n.nodegraph = {p.bg, p.surface, p.band, p.text, p.text_muted, p.accent, p.accent, p.selection, p.accent, p.border};
  n.accent = p.accent;
  n.aux_tail = {p.accent, p.text, p.text_muted, p.text, p.text_muted};
  return n;
}

// The navigator over the open chain's graph values: the graph was verified
// once, when the chain was loaded, not on every frame. The drag and the
// wheel use the area as laid out, `ancho` x `alto`, and so does the
// navigator, which builds only what is inside it.
Vista vista_del_grafo(std::shared_ptr<const sorvane_widget_navigator::NavFrame> frame,
                      const sorvane_widget_nodegraph::NodegraphCamera& camara,
                      const sorvane_widget_navigator::NavPalette& paleta, float ancho, float alto) {
  const sorvane_widget_navigator::NavCallbacks<Msg> cb{
      nullptr,
      [](std::uint64_t nodo, sorvane_widget_nodegraph::Vec2 d) { return vista_grafo::mover_nodo(nodo, d[0], d[1]); },
      [](std::uint64_t nodo) { return vista_grafo::seleccionar(nodo); },
      [ancho, alto](std::uint8_t fase, float dx, float dy) { return vista_grafo::pan(fase, dx, dy, ancho, alto); },
      [ancho, alto](float rueda) { return vista_grafo::zoom(rueda, ancho, alto); }};
  return sorvane_widget_navigator::navigator_dag_view<Msg>(std::move(frame), camara, paleta, 0.0f, cb, ancho, alto);
}

constexpr std::size_t kOverscan = 3;

// The list's viewport: 400 high, shrinking when the window leaves less
// room. Its rows, scrollbar and wheel are built by a layout builder for the
// height it was laid out at, so every row stays reachable at any window
// size. A viewport of at most 400 never shows rows outside the window of a
// 400-pixel one, so the builder holds copies of those rows only.
Vista lista_de_objetos(const Modelo& m, const Theme& p) {
  const std::size_t n = m.filas.size();
  const float contenido = static_cast<float>(n) * kAltoFila;
  const sorvane_widget_lazy_list::Window w = sorvane_widget_lazy_list::visible_window(
      n, kAltoFila,
      sorvane_widget_lazy_list::shown_offset(
          sorvane_widget_scroll::clamp_offset(m.scroll, contenido, kAltoVentanaLista)),
      kAltoVentanaLista, kOverscan);
  const auto primera = m.filas.begin() + static_cast<std::ptrdiff_t>(w.first);
  std::vector<Fila> filas(primera, primera + static_cast<std::ptrdiff_t>(w.count));
  sorvane_widget_scroll::ScrollPalette barra;
  barra.track = p.band;
  barra.thumb = p.border;
  barra.thumb_hover = p.accent;

  boxlayout::Style s;
  s.size = {Dimension::percent(100), Dimension::length(kAltoVentanaLista)};
  Vista v = caja(s);
  v.rare_mut().layout_builder = [filas = std::move(filas), desde = w.first, n, contenido, scroll = m.scroll, p,
                                 barra](float, float medido) {
    const float alto = base::min_f(medido, kAltoVentanaLista);
    const float offset = sorvane_widget_scroll::clamp_offset(scroll, contenido, alto);
    return sorvane_widget_lazy_list::lazy_list_fixed<Msg>(
        n, kAltoFila, offset, alto, kOverscan,
        [&](std::size_t i) { return i >= desde && i - desde < filas.size() ? tarjeta(p, filas[i - desde]) : Vista{}; },
        barra, [alto](float delta) { return Msg{msg::Scroll{delta, alto}}; });
  };
  return v;
}

Vista pantalla_lista(const Modelo& m, const Theme& p) {
  std::vector<Vista> hijos;
  const std::string titulo = m.identidad.empty() ? "ormel — el común del barrio"
                                                 : "ormel — " + m.identidad + " · el común del barrio";
  hijos.push_back(cabecera(p, titulo, boton("Refrescar", p.control, p.text, msg::Refrescar{})));
  if (!m.estado.empty()) hijos.push_back(linea_de_estado(p, m.estado));
  if (!m.filas.empty()) hijos.push_back(lista_de_objetos(m, p));
  return raiz(p, std::move(hijos));
}

// The chain screen: a header and the graph area. It shows no status line.
// The area shrinks with the window like the list; its navigator is built
// for the size it was laid out at.
Vista pantalla_cadena(const Modelo& m, const Theme& p) {
  const GrafoData& g = *m.grafo;
  boxlayout::Style estilo;
  estilo.size = {Dimension::percent(100), Dimension::length(kAreaGrafoAlto)};
  Vista area = caja(estilo);
  // The navigator's frame (flat nodes, layout, cone, colours, index) is
  // kept by the navigator while the graph's and the positions' revisions,
  // the selection and the palette stay, and it is read here, off the
  // model, without copying or comparing the graph. Until
  // the first pan or zoom the camera fits the graph into the area as laid
  // out.
  const sorvane_widget_navigator::NavPalette paleta = paleta_navegador(p);
  auto frame = sorvane_widget_navigator::nav_frame_memo(g.revision_grafo, g.revision_posiciones,
                                                        std::span<const grafo_nav::Nodo>(g.grafo.lista),
                                                        g.grafo.enlaces, g.seleccionado, paleta, true, g.posiciones);
  // The frame keeps what the fit reads of the graph; the full path fits a
  // copy of the graph, as the first pan does.
  std::optional<GrafoData> ajuste;
  if (g.ajustar_al_area && !sorvane_widget_navigator::fast_view()) {
    ajuste.emplace();
    ajuste->grafo = g.grafo;
    ajuste->camara = g.camara;
  }
  area.rare_mut().layout_builder = [frame = std::move(frame), camara = g.camara, ajustar = g.ajustar_al_area,
                                    ajuste = std::move(ajuste), paleta](float ancho, float alto) {
    sorvane_widget_nodegraph::NodegraphCamera c = camara;
    if (ajuste) c = camara_en(*ajuste, ancho, alto);
    else if (ajustar) c = frame->fit_camera(ancho, alto);
    return vista_del_grafo(frame, c, paleta, ancho, alto);
  };
  return raiz(p, lista(cabecera(p, g.titulo + " · cadena de custodia",
                                boton("Cerrar", p.control, p.text, msg::Cerrar{})),
                       std::move(area)));
}

Vista caja_de_boton(std::string etiqueta, scene::Color fondo, scene::Color color_texto) {
  boxlayout::Style s;
  s.size = {Dimension::length(120), Dimension::length(40)};
  s.flex_shrink = 0;
  s.align_items = AlignItems::Center;
  s.justify_content = AlignContent::Center;
  Vista v = caja(s, lista(texto(std::move(etiqueta), 16, color_texto)));
  v.corner_radius = 10;
  v.background = fondo;
  return v;
}

// A take or return: its message carries where on the button it was
// clicked, for the double-click window.
template <class Gesto>
Vista boton_de_gesto(std::string etiqueta, scene::Color fondo, scene::Color color_texto,
                     const ormel_core::IdObjeto& id) {
  return caja_de_boton(std::move(etiqueta), fondo, color_texto)
      .on_click_at([id](float x, float y, float, float) -> std::optional<Msg> { return Gesto{id, x, y}; });
}

}  // namespace

Vista boton(std::string etiqueta, scene::Color fondo, scene::Color color_texto, Msg mensaje) {
  return caja_de_boton(std::move(etiqueta), fondo, color_texto).on_click(std::move(mensaje));
}

// The text column gives way to the buttons: it shrinks to the room they
// leave, each of its texts on one line.
Vista tarjeta(const Theme& p, const Fila& fila) {
  boxlayout::Style columna;
  columna.flex_direction = FlexDirection::Column;
  columna.gap.height = LengthPercentage::length(3);
  columna.min_size.width = Dimension::zero();
  Vista textos =
      caja(columna, lista(una_linea(fila.nombre, 17, p.text), una_linea(fila.detalle, 13, p.text_muted)));

  Vista principal;
  if (fila.situacion == kDisponible) {
    principal = boton_de_gesto<msg::Tomar>("Tomar", p.accent, p.bg, fila.id);
  } else if (fila.situacion == kEnTuMano) {
    principal = boton_de_gesto<msg::Devolver>("Devolver", p.control, p.text, fila.id);
  } else {
    boxlayout::Style vacio;
    vacio.size = {Dimension::length(0), Dimension::length(0)};
    principal = caja(vacio);
  }
  boxlayout::Style fila_botones;
  fila_botones.flex_shrink = 0;
  fila_botones.gap.width = LengthPercentage::length(8);
  fila_botones.align_items = AlignItems::Center;
  Vista botones = caja(fila_botones, lista(std::move(principal),
                                           boton("Cadena", p.control, p.text_muted, msg::AbrirCadena{fila.id})));

  boxlayout::Style s;
  s.size = {Dimension::percent(100), Dimension::length(64)};
  s.padding = todo(14);
  s.align_items = AlignItems::Center;
  s.justify_content = AlignContent::SpaceBetween;
  Vista card = caja(s, lista(std::move(textos), std::move(botones)));
  card.corner_radius = 12;
  card.background = p.surface;
  return card;
}

Vista ver_propia_con(const Modelo& modelo, const Theme& paleta) {
  if (modelo.grafo) return pantalla_cadena(modelo, paleta);
  return pantalla_lista(modelo, paleta);
}

Vista ver_propia(const Modelo& modelo) { return ver_propia_con(modelo, Theme::default_theme()); }

}  // namespace ormel_app_sorvane::app
