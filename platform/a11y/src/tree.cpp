/*
 * Turns role codes and errors into results that are defined for every input.
 */
#include "a11y/tree.hpp"

#include "a11y/error.hpp"

namespace a11y {

// Codes above GenericContainer's own value become GenericContainer, so a role numbered after it
// would never be returned.
Role role_from_code(std::uint8_t code) {
  return code <= static_cast<std::uint8_t>(Role::GenericContainer) ? static_cast<Role>(code)
                                                                   : Role::GenericContainer;
}

std::string_view message(Error e) {
  switch (e) {
    case Error::WindowVisible: return "la ventana ya es visible: el adaptador de accesibilidad va antes";
    case Error::NoBus: return "no hay bus de accesibilidad ni bus de sesión";
    case Error::BusUnreachable: return "el bus de accesibilidad no responde";
    case Error::RegistrationFailed: return "el registro de accesibilidad no aceptó la aplicación";
    case Error::Disconnected: return "el bus de accesibilidad se cerró";
  }
  // Reached only by a value outside the cases above.
  return "error de accesibilidad";
}

}  // namespace a11y
