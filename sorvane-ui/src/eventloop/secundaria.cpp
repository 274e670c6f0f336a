/*
 * Computes the release velocity of a drag by summing the movement of the last 100 ms and dividing
 * it by the time since the first sample counted.
 */
#include "sorvane_ui/eventloop/secundaria.hpp"

#include <chrono>

namespace sorvane_ui::eventloop {

std::pair<float, float> velocidad_de_soltar(const std::deque<MuestraArrastre>& muestras,
                                            shell::Instant ahora) {
  if (muestras.empty()) return {0, 0};
  constexpr auto kVentana = std::chrono::milliseconds(100);
  // Before the clock's epoch plus the window, the limit is the instant itself.
  const shell::Instant limite =
      ahora.time_since_epoch() >= kVentana ? ahora - kVentana : ahora;
  double sx = 0, sy = 0;
  std::optional<shell::Instant> primera;
  for (const MuestraArrastre& m : muestras) {
    if (m.instante < limite) continue;
    if (!primera) primera = m.instante;
    sx += m.dx;
    sy += m.dy;
  }
  if (!primera) return {0, 0};
  // A sample stamped after the release would make the age negative; clamped to zero, it falls
  // under the one millisecond limit and gives no velocity.
  const float edad = std::max(0.0f, std::chrono::duration<float>(ahora - *primera).count());
  if (edad < 0.001f) return {0, 0};
  return {static_cast<float>(sx) / edad, static_cast<float>(sy) / edad};
}

}  // namespace sorvane_ui::eventloop
