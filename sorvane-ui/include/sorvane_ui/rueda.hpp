#pragma once
// Seeding the wheel-direction policy, once per process, before the loop.

#include "sorvane_entrada/rueda.hpp"
#include "sorvane_ui/eventloop/switches.hpp"

namespace vesk_config {
struct VeskConfig;
}

namespace sorvane_ui::rueda {

// When the desktop already applies the wheel direction, both directions
// are classic and nothing else is read; otherwise they come from the
// desktop configuration, which is then watched for the rest of the process
// (each reload sets both again). Later calls do nothing.
void sembrar_politica_rueda();

// The two directions of a configuration record, as the seeding takes them.
sorvane_entrada::PoliticaRueda de_config(const vesk_config::VeskConfig& config);

using eventloop::la_sesion_ya_aplica_la_rueda;

}  // namespace sorvane_ui::rueda
