#pragma once
// How the loop waits after a pass: for the next event, until a deadline (or
// an earlier event), or not at all.

#include <chrono>
#include <cstdint>
#include <optional>

namespace shell {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

struct ControlFlow {
  enum class Kind : std::uint8_t { Wait, WaitUntil, Poll };

  Kind kind = Kind::Wait;
  Instant deadline{};  // WaitUntil only

  static ControlFlow wait() { return {Kind::Wait, {}}; }
  static ControlFlow wait_until(Instant at) { return {Kind::WaitUntil, at}; }
  static ControlFlow poll() { return {Kind::Poll, {}}; }

  bool operator==(const ControlFlow&) const = default;
};

// How long the loop may sleep, in whole milliseconds: none for "until the
// next event", 0 for "do not sleep". A deadline is rounded up, so the pass
// that follows never runs before it (a deadline rounded down would wake
// early, find nothing due and sleep again for the remainder).
std::optional<std::int32_t> sleep_ms(const ControlFlow& flow, Instant now);

}  // namespace shell
