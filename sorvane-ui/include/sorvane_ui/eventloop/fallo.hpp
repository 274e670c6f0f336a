#pragma once
// How the runtime stops the program: a start-up step that failed, or an
// invariant that does not hold. Both write one notice and end the process
// at once, without running exit handlers (detached task threads may still
// be using process-wide objects).

#include <string_view>

namespace sorvane_ui::eventloop {

// "<step>: <error>", exit status 1.
[[noreturn]] void detener_arranque(std::string_view step, std::string_view error);
// "sorvane-ui: invariante rota: <what>", then abort.
[[noreturn]] void fallo_invariante(std::string_view what);
// The notice and exit status 3 of a failed event loop.
[[noreturn]] void salir_con_3(std::string_view notice);

}  // namespace sorvane_ui::eventloop
