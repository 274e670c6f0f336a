/*
 * Builds a shell error's message from a fixed text for its code and, when present, the detail
 * after a colon.
 */
#include "shell/error.hpp"

#include <array>
#include <string_view>

namespace shell {
namespace {

// Indexed by the error code's number, so the order must match ShellErrc.
constexpr std::array<std::string_view, 8> kTexts = {
    "the video subsystem could not start",
    "the event loop must be created on the main thread",
    "an event loop was already created in this process",
    "the window could not be created",
    "no such window",
    "the window has no native handle",
    "the clipboard could not be written",
    "the event loop failed",
};

}  // namespace

std::string to_string(const ShellError& e) {
  std::string out(kTexts[static_cast<std::size_t>(e.code)]);
  if (!e.detail.empty()) {
    out += ": ";
    out += e.detail;
  }
  return out;
}

}  // namespace shell
