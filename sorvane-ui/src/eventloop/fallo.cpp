/*
 * Ends the process after writing a notice, either through _Exit with code 1 or 3, which skips
 * destructors and atexit handlers, or through abort for a broken invariant.
 */
#include "sorvane_ui/eventloop/fallo.hpp"

#include <cstdlib>

#include "sorvane_hal/aviso.hpp"

namespace sorvane_ui::eventloop {

void detener_arranque(std::string_view step, std::string_view error) {
  sorvane_hal::aviso::escribir("{}: {}", step, error);
  std::_Exit(1);
}

void fallo_invariante(std::string_view what) {
  sorvane_hal::aviso::escribir("sorvane-ui: invariante rota: {}", what);
  std::abort();
}

void salir_con_3(std::string_view notice) {
  sorvane_hal::aviso::escribir("{}", notice);
  std::_Exit(3);
}

}  // namespace sorvane_ui::eventloop
