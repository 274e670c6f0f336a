/*
 * Logs timing milestones with wall-clock stamps when SORVANE_TIMING is present, and forwards
 * present notifications and error text.
 */
#include "sorvane_ui/eventloop/timing.hpp"

#include <ctime>
#include <mutex>

#include "base/env.hpp"
#include "shell/shell.hpp"
#include "sorvane_hal/aviso.hpp"
#include "sorvane_ui/eventloop/switches.hpp"

namespace sorvane_ui::eventloop {

std::uint64_t epoch_ms_de(std::int64_t seconds, std::int64_t nanoseconds) {
  __extension__ using I128 = __int128;
  // The 128-bit product cannot overflow for any 64-bit seconds. 2 s and 345678901 ns give 2345 ms;
  // times before the epoch become 0.
  const I128 ms = static_cast<I128>(seconds) * 1000 + nanoseconds / 1'000'000;
  if (ms <= 0) return 0;
  return static_cast<std::uint64_t>(ms);
}

void timing_hito(std::string_view name) {
  // Presence only: any value, valid Unicode or not.
  if (!base::env_raw("SORVANE_TIMING")) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  sorvane_hal::aviso::escribir("[sorvane-timing] {} epoch_ms={}", name,
                               epoch_ms_de(ts.tv_sec, ts.tv_nsec));
}

void timing_primer_present() {
  static std::once_flag once;
  // Later presents cost only the flag check, and the milestone is written at most once per
  // process.
  std::call_once(once, [] { timing_hito("primer-present"); });
}

void notificar_present(shell::Window& window) {
  if (frame_callback_activo()) window.pre_present_notify();
}

void aviso_error(std::string_view text) { sorvane_hal::aviso::escribir("{}", text); }

}  // namespace sorvane_ui::eventloop
