#pragma once
// sorvane_ui::run<A>(): the program's whole life. Prepares the process,
// seeds the wheel policy, creates the event loop and runs the application
// in it until the loop ends. A loop that cannot be created or that ends
// with an error ends the process with status 3.

#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "a11y/bus.hpp"
#include "shell/channel.hpp"
#include "shell/process.hpp"
#include "shell/sdl_shell.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/adelanto.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/runtime.hpp"
#include "sorvane_ui/eventloop/timing.hpp"
#include "sorvane_ui/rueda.hpp"

namespace sorvane_ui {

// How long the end of run gives the spawn threads still running: a store
// write in progress is let finish, a task that hangs does not hold the
// process.
inline constexpr std::chrono::milliseconds kEsperaTareas{2000};
// How long start-up waits for the session bus to answer before it runs
// without one (the accessibility bridge then stays off).
inline constexpr std::chrono::milliseconds kEsperaBus{3000};

// Runs the application on a given shell (steps 4 to 8 of run). Tests drive
// it with the fake shell.
template <App A>
base::Result<void, shell::ShellError> run_en(const std::shared_ptr<shell::Shell>& sh,
                                             eventloop::GpuProvider& gpu) {
  using Msg = typename A::Msg;
  base::Result<void, shell::ShellError> fin;
  {
    auto [proxy, receiver] = shell::make_channel<UserEvent<Msg>>(*sh);
    eventloop::Runtime<A> runtime(Handle<Msg>::proxy(std::move(proxy)), std::move(receiver), gpu);
    sh->set_control_flow(shell::ControlFlow::wait());
    fin = sh->run(runtime);
  }  // the runtime goes first, so the window disappears at once
  TareasVivas::global().esperar(kEsperaTareas);
  return fin;
}

template <App A>
void run() {
  shell::prepare_process();
  // Before the window system's libraries and before any thread: nothing
  // starts a session bus for us, and one that does not answer is not
  // waited on again.
  ::a11y::prepare_session_bus(kEsperaBus);
  eventloop::timing_hito("run:entrada");
  rueda::sembrar_politica_rueda();
  // Neither the GPU stack nor the fonts need the window: they come up on
  // other threads while the window system and the window do.
  eventloop::proveedor_gpu().adelantar({eventloop::kAnchoInicial, eventloop::kAltoInicial});
  eventloop::adelanto::empezar_tipografia();
  // A display that goes away ends the loop as a failed loop ends it.
  shell::set_display_lost([](const shell::ShellError& e) {
    eventloop::salir_con_3(fmt::format("sorvane-ui · el event loop terminó con error: {}", shell::to_string(e)));
  });
  auto sh = shell::create_sdl_shell();
  if (!sh)
    eventloop::salir_con_3(fmt::format(
        "sorvane-ui · no pude crear el event loop ({}): no hay compositor/display accesible. "
        "Salgo sin panichear.",
        shell::to_string(sh.error())));
  auto fin = run_en<A>(*sh, eventloop::proveedor_gpu());
  if (!fin)
    eventloop::salir_con_3(
        fmt::format("sorvane-ui · el event loop terminó con error: {}", shell::to_string(fin.error())));
}

}  // namespace sorvane_ui
