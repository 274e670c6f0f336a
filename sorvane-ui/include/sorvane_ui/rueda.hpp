#pragma once
// Seeding the wheel-direction policy, once per process, before the loop.

namespace sorvane_ui::rueda {

// When the desktop already applies the wheel direction, both directions
// are classic and nothing else is read; otherwise they come from the
// desktop configuration, which is then watched. Later calls do nothing.
void sembrar_politica_rueda();

}  // namespace sorvane_ui::rueda
