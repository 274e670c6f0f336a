#include "sorvane_ui/rueda.hpp"

#include <mutex>

#include "sorvane_entrada/rueda.hpp"
#include "sorvane_ui/eventloop/seams.hpp"
#include "sorvane_ui/eventloop/switches.hpp"

namespace sorvane_ui::rueda {

void sembrar_politica_rueda() {
  static std::once_flag UNA_VEZ;
  std::call_once(UNA_VEZ, [] {
    if (eventloop::la_sesion_ya_aplica_la_rueda()) {
      sorvane_entrada::fijar_politica_rueda(false, false);
      return;
    }
    eventloop::seams::sembrar_desde_config();
  });
}

}  // namespace sorvane_ui::rueda
