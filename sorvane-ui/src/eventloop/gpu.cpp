/*
 * Names a surface failure as text: known codes give their bare name, while Other carries its
 * message quoted and escaped, so a text of x gives Other("x").
 */
#include "sorvane_ui/eventloop/gpu.hpp"

#include <fmt/format.h>

namespace sorvane_ui::eventloop {

std::string debug_form(const SurfaceFailure& e) {
  switch (e.code) {
    case SurfaceErrc::Lost: return "Lost";
    case SurfaceErrc::Outdated: return "Outdated";
    case SurfaceErrc::OutOfMemory: return "OutOfMemory";
    case SurfaceErrc::Timeout: return "Timeout";
    case SurfaceErrc::Occluded: return "Occluded";
    case SurfaceErrc::DeviceLost: return "DeviceLost";
    case SurfaceErrc::Other: break;
  }
  return fmt::format("Other({:?})", e.text);
}

}  // namespace sorvane_ui::eventloop
