/*
 * Builds a Typesetter on another thread ahead of need and hands it to the first caller of
 * tipografia; with nothing started, or already taken, the caller builds its own.
 */
#include "sorvane_ui/eventloop/adelanto.hpp"

#include <future>
#include <mutex>
#include <optional>

namespace sorvane_ui::eventloop::adelanto {
namespace {

struct Pendiente {
  std::mutex mu;
  bool empezada = false;
  std::optional<std::future<sorvane_text::Typesetter>> tipografia;
};

Pendiente& pendiente() {
  static Pendiente p;
  return p;
}

}  // namespace

void empezar_tipografia() {
  Pendiente& p = pendiente();
  std::lock_guard lock(p.mu);
  if (p.empezada) return;
  p.empezada = true;
  p.tipografia = std::async(std::launch::async, [] { return sorvane_text::Typesetter(); });
}

sorvane_text::Typesetter tipografia() {
  std::optional<std::future<sorvane_text::Typesetter>> f;
  {
    Pendiente& p = pendiente();
    std::lock_guard lock(p.mu);
    // The swap empties the slot under the lock; the wait in get comes after its release.
    f.swap(p.tipografia);
  }
  if (f) return f->get();
  return sorvane_text::Typesetter();
}

}  // namespace sorvane_ui::eventloop::adelanto
