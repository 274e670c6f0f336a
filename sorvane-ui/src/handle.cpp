/*
 * Keeps one count for the whole process of the tasks still running, so that a caller can wait, up
 * to a time limit, for it to reach zero.
 */
#include "sorvane_ui/handle.hpp"

#include <condition_variable>
#include <mutex>

namespace sorvane_ui {

struct TareasVivas::Estado {
  mutable std::mutex mutex;
  mutable std::condition_variable cambio;
  std::uint64_t vivas = 0;
};

TareasVivas& TareasVivas::global() {
  // Never destroyed: a detached task may finish while the process exits.
  static TareasVivas* t = [] {
    auto* out = new TareasVivas();
    out->estado_ = new Estado();
    return out;
  }();
  return *t;
}

TareasVivas::Estado& TareasVivas::e() const { return *estado_; }

void TareasVivas::empieza() {
  std::lock_guard lock(e().mutex);
  e().vivas += 1;
}

void TareasVivas::termina() {
  {
    std::lock_guard lock(e().mutex);
    // Each call must follow its own empieza: the count is unsigned and would wrap below zero.
    e().vivas -= 1;
  }
  e().cambio.notify_all();
}

std::uint64_t TareasVivas::vivas() const {
  std::lock_guard lock(e().mutex);
  return e().vivas;
}

bool TareasVivas::esperar(std::chrono::milliseconds bound) const {
  std::unique_lock lock(e().mutex);
  // True at once when nothing runs; at the time limit, the result is the last value of the test.
  return e().cambio.wait_for(lock, bound, [this] { return e().vivas == 0; });
}

}  // namespace sorvane_ui
