/*
 * Turns pointer and gesture input into plain values: double-tap decisions, drag velocity, pinch
 * and rotation phases, and the text of a selected byte range. The functions work on their
 * arguments alone and keep nothing between calls, so the caller owns the last tap and the sample
 * queue. The diag functions only write log lines.
 */
#include "sorvane_ui/eventloop/puntero.hpp"

#include <cmath>

#include "base/text.hpp"
#include "sorvane_hal/aviso.hpp"

namespace sorvane_ui::eventloop::puntero {

bool double_tap_qualifies(const std::optional<Toque>& last_tap, shell::Instant now, double x,
                          double y) {
  if (!last_tap) return false;
  // A tap stamped later than now is refused first, because the negative difference would pass the
  // upper limit.
  if (now < last_tap->at || now - last_tap->at > kDobleToque) return false;
  return std::hypot(x - last_tap->x, y - last_tap->y) <= kDistanciaDobleToque;
}

std::pair<float, float> compute_drag_velocity(std::span<const DragSample> samples,
                                              shell::Instant now) {
  if (samples.empty()) return {0.0f, 0.0f};
  constexpr auto kVentana = std::chrono::milliseconds(100);
  const shell::Instant limite =
      now.time_since_epoch() >= kVentana ? now - kVentana : now;
  double sx = 0;
  double sy = 0;
  std::optional<shell::Instant> primero;
  for (const DragSample& m : samples) {
    if (m.at < limite) continue;
    if (!primero) primero = m.at;
    sx += m.dx;
    sy += m.dy;
  }
  if (!primero) return {0.0f, 0.0f};
  // Time runs from the first sample inside the window up to now, not to the last sample, so a
  // pause before release lowers the speed. Samples with dx 5 at 50 ms and at 10 ms before now give
  // 10 / 0.05 = 200 per second.
  const float edad =
      now > *primero ? std::chrono::duration<float>(now - *primero).count() : 0.0f;
  // Dividing by almost no time would give a huge speed.
  if (!(edad >= 0.001f)) return {0.0f, 0.0f};
  return {static_cast<float>(sx) / edad, static_cast<float>(sy) / edad};
}

void agregar_muestra(std::deque<DragSample>& samples, DragSample s) {
  // Trimming from the front after the push keeps the newest samples in arrival order.
  samples.push_back(s);
  while (samples.size() > kMuestrasDrag) samples.pop_front();
}

// The first value is 0 for start, 1 for move and 2 for end or cancel; the second is a scale
// factor, neutral at 1. A move with delta 0.25 gives {1, 1.25}, and a delta that is not finite
// gives the neutral factor.
std::pair<std::uint8_t, float> fase_pinch(shell::GesturePhase phase, double delta) {
  switch (phase) {
    case shell::GesturePhase::Started: return {0, 1.0f};
    case shell::GesturePhase::Moved:
      return {1, std::isfinite(delta) ? static_cast<float>(1.0 + delta) : 1.0f};
    case shell::GesturePhase::Ended:
    case shell::GesturePhase::Cancelled: break;
  }
  return {2, 1.0f};
}

std::pair<std::uint8_t, float> fase_rotacion(shell::GesturePhase phase, float delta) {
  switch (phase) {
    case shell::GesturePhase::Started: return {0, 0.0f};
    case shell::GesturePhase::Moved:
      // Multiplies by pi/180, so a delta of 90 becomes about 1.5708.
      return {1, std::isfinite(delta) ? delta * 0.017453292f : 0.0f};
    case shell::GesturePhase::Ended:
    case shell::GesturePhase::Cancelled: break;
  }
  return {2, 0.0f};
}

namespace {
bool es_frontera(std::string_view text, std::size_t i) {
  // The end test must come before the index, since text[text.size()] is out of range.
  if (i == 0 || i == text.size()) return true;
  return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}
}  // namespace

std::optional<std::string> texto_seleccionado(std::string_view text,
                                              std::pair<std::size_t, std::size_t> range) {
  const auto [a, b] = range;
  if (a > b || b > text.size()) return std::nullopt;
  // Offsets count bytes. In "año" the range {1, 3} yields "ñ", while {1, 2} would cut it in half
  // and yields nothing.
  if (!es_frontera(text, a) || !es_frontera(text, b)) return std::nullopt;
  std::string out(text.substr(a, b - a));
  if (!base::is_valid_utf8(out)) return std::nullopt;
  return out;
}

void diag_press(float x, float y, bool reconstruido) {
  sorvane_hal::aviso::escribir("[click-diag] handle_left_press cursor=({:.0f},{:.0f}) cache={}", x, y,
                               reconstruido ? "frío→reconstruido" : "vigente");
}

namespace {
// A float in its debug form: always with a fraction ("10.0").
std::string f32_debug(float v) {
  std::string s = fmt::format("{}", v);
  // The letters keep exponents, "inf" and "nan" from getting a ".0" suffix.
  if (s.find_first_of(".eEna") == std::string::npos) s += ".0";
  return s;
}
std::string rect_debug(const std::optional<Rect>& r) {
  if (!r) return "None";
  return fmt::format("Some(Rect {{ x: {}, y: {}, w: {}, h: {} }})", f32_debug(r->x), f32_debug(r->y),
                     f32_debug(r->w), f32_debug(r->h));
}
}  // namespace

void diag_hit(std::span<const MountedNode> nodes, const ComputedLayout& layout, float x, float y,
              std::optional<std::size_t> winner, bool has_click_msg, bool has_click_screen) {
  if (winner) {
    sorvane_hal::aviso::escribir(
        "[click-diag] cursor=({:.0f},{:.0f}) GANA idx={} rect={} on_click={} on_click_screen={} "
        "over_layer={}",
        x, y, *winner, rect_debug(layout.get(nodes[*winner].layout_node)), has_click_msg,
        has_click_screen, nodes[*winner].over_layer);
  } else {
    sorvane_hal::aviso::escribir("[click-diag] cursor=({:.0f},{:.0f}) sin hit", x, y);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].over_layer) continue;
    const std::optional<Rect> r = layout.get(nodes[i].layout_node);
    // Right and bottom edges are excluded, so touching rectangles don't both claim the cursor.
    if (!r || !(r->x <= x && x < r->x + r->w && r->y <= y && y < r->y + r->h)) continue;
    sorvane_hal::aviso::escribir(
        "[click-diag]   over idx={} subtree_end={} rect=({:.0f},{:.0f},{:.0f},{:.0f}) → contiene el "
        "cursor",
        i, nodes[i].subtree_end, r->x, r->y, r->w, r->h);
  }
}

}  // namespace sorvane_ui::eventloop::puntero
