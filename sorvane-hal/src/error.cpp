/*
 * Renders the library's two error types as text in two forms: display() for a message to a person,
 * debug() for the variant's name, with its text in quotes where it carries one. HalError is a
 * std::variant and is visited; SurfaceError is a kind plus a string that is read only for Other.
 */
#include "sorvane_hal/error.hpp"

#include "base/overloaded.hpp"

namespace sorvane_hal {

namespace {
std::string quoted(const char* name, const std::string& t) { return fmt::format("{}(\"{}\")", name, t); }
}  // namespace

std::string HalError::display() const {
  // There is no generic lambda here or in debug(), so an alternative added to v does not compile
  // until both give it a text.
  return std::visit(
      base::Overloaded{[](const NoAdapter&) { return std::string("no GPU adapter available"); },
                       [](const RequestDevice& e) { return fmt::format("request_device failed: {}", e.texto); },
                       [](const CreateSurface& e) { return fmt::format("create_surface failed: {}", e.texto); }},
      v);
}

std::string HalError::debug() const {
  return std::visit(base::Overloaded{[](const NoAdapter&) { return std::string("NoAdapter"); },
                            [](const RequestDevice& e) { return quoted("RequestDevice", e.texto); },
                            [](const CreateSurface& e) { return quoted("CreateSurface", e.texto); }},
                    v);
}

std::string SurfaceError::display() const {
  switch (tipo) {
    case Tipo::Lost: return "surface lost";
    case Tipo::Outdated: return "surface outdated";
    case Tipo::OutOfMemory: return "surface out of memory";
    case Tipo::Timeout: return "surface timeout";
    case Tipo::Occluded: return "ventana tapada (no es falla: saltear el cuadro)";
    case Tipo::DeviceLost: return "device lost (full GPU-stack rebuild required)";
    case Tipo::Other: return fmt::format("surface error: {}", texto);
  }
  // The switch has no default: this return covers a tipo outside the enumerators, which would
  // otherwise run off the end of the function.
  return {};
}

std::string SurfaceError::debug() const {
  switch (tipo) {
    case Tipo::Lost: return "Lost";
    case Tipo::Outdated: return "Outdated";
    case Tipo::OutOfMemory: return "OutOfMemory";
    case Tipo::Timeout: return "Timeout";
    case Tipo::Occluded: return "Occluded";
    case Tipo::DeviceLost: return "DeviceLost";
    case Tipo::Other: return quoted("Other", texto);
  }
  return {};
}

}  // namespace sorvane_hal
