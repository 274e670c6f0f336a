/*
 * Stateless arithmetic that turns pixel rectangles into scissors or clip-space corners and widens
 * a scissor by a blur's reach.
 */
#include "sorvane_hal/geometria_pasadas.hpp"

#include <algorithm>
#include <cmath>

#include "base/num.hpp"

namespace sorvane_hal {

std::optional<Scissor> rect_a_pixeles(RectPx r, uint32_t W, uint32_t H) {
  const auto fw = static_cast<float>(W);
  const auto fh = static_cast<float>(H);
  const auto x0 = base::sat_cast<uint32_t>(base::max_f(r.x, 0.0f));
  // On a 100-wide target, x = -10 and w = 30 give x0 = 0, x1 = 20. A rectangle starting at 120
  // gives x0 = 120, x1 = 100, which the test below rejects.
  const auto x1 = base::sat_cast<uint32_t>(base::max_f(base::min_f(r.x + r.w, fw), 0.0f));
  const auto y0 = base::sat_cast<uint32_t>(base::max_f(r.y, 0.0f));
  const auto y1 = base::sat_cast<uint32_t>(base::max_f(base::min_f(r.y + r.h, fh), 0.0f));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Scissor{x0, y0, x1 - x0, y1 - y0};
}

float radio_blur(float sigma) { return base::min_f(std::ceil(3.0f * sigma), 32.0f); }

Scissor crecer_en_vertical(Scissor s, uint32_t radio, uint32_t H) {
  const uint32_t y0 = s.y > radio ? s.y - radio : 0;
  // Summed in 64 bits so that a large radio cannot wrap before the clamp to H.
  const uint64_t y1 = std::min<uint64_t>(uint64_t{s.y} + s.h + radio, H);
  if (y1 <= y0) return s;
  return Scissor{s.x, y0, s.w, static_cast<uint32_t>(y1 - y0)};
}

Ndc ndc_de_rect(RectPx r, uint32_t W, uint32_t H) {
  // The floor of 1 avoids a division by zero. Y is flipped below: in a target 100 high, y = 25
  // becomes 0.5.
  const auto fw = static_cast<float>(std::max<uint32_t>(W, 1));
  const auto fh = static_cast<float>(std::max<uint32_t>(H, 1));
  return Ndc{2.0f * r.x / fw - 1.0f, 1.0f - 2.0f * r.y / fh, 2.0f * (r.x + r.w) / fw - 1.0f,
             1.0f - 2.0f * (r.y + r.h) / fh};
}

}  // namespace sorvane_hal
