/*
 * Turns a control flow into a sleep length in milliseconds, where no value means sleeping without
 * limit.
 */
#include "shell/control_flow.hpp"

#include <limits>

namespace shell {

std::optional<std::int32_t> sleep_ms(const ControlFlow& flow, Instant now) {
  switch (flow.kind) {
    case ControlFlow::Kind::Wait: return std::nullopt;
    case ControlFlow::Kind::Poll: return 0;
    case ControlFlow::Kind::WaitUntil: break;
  }
  if (flow.deadline <= now) return 0;
  // Rounding up keeps the loop from waking before the deadline: 1.2 ms left gives 2.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(flow.deadline - now).count();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  return ms >= kMax ? kMax : static_cast<std::int32_t>(ms);
}

}  // namespace shell
