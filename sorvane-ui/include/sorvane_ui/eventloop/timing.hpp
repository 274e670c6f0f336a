#pragma once
// Start-up milestones, the hook before every present and the one-line
// notice for texts the frame formats itself.

#include <cstdint>
#include <string_view>

namespace shell {
class Window;
}

namespace sorvane_ui::eventloop {

// Wall-clock milliseconds since the Unix epoch from (seconds, nanoseconds);
// a clock before the epoch gives 0.
std::uint64_t epoch_ms_de(std::int64_t seconds, std::int64_t nanoseconds);

// "[sorvane-timing] <name> epoch_ms=<ms>" while SORVANE_TIMING is present;
// looked up again on every call.
void timing_hito(std::string_view name);
// "primer-present", once per process.
void timing_primer_present();
// The window system's pre-present notification, while SORVANE_FRAME_CALLBACK
// is on.
void notificar_present(shell::Window& window);
void aviso_error(std::string_view text);

}  // namespace sorvane_ui::eventloop
