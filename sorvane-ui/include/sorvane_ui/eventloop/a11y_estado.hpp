#pragma once
// The runtime's accessibility state: the platform adapter behind a small
// face (so tests can play the platform), the generation of the last pushed
// tree, and what the recent trees showed at each id, which decides whether
// an action request still names the node it was made on.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "a11y/adapter.hpp"
#include "a11y/tree.hpp"

namespace sorvane_ui::eventloop {

class PuertoA11y {
 public:
  virtual ~PuertoA11y() = default;
  // Whether the platform is listening; pushing costs this one check when not.
  virtual bool activo() const = 0;
  // Runs the builder and publishes its tree only while active.
  virtual void publicar(const std::function<::a11y::TreeUpdate()>& construir) = 0;
  virtual void foco_de_ventana(bool enfocada) = 0;
  // Where the window's content sits on the screen (for screen coordinates).
  virtual void marco_de_ventana(::a11y::WindowFrame marco) = 0;
};

// Makes the adapter for the application named `nombre`; none when the
// platform refuses it. The handlers run on the platform's thread.
using FabricaA11y =
    std::function<std::unique_ptr<PuertoA11y>(std::string nombre, ::a11y::Handlers handlers)>;

// The platform's adapter (AT-SPI on this system).
FabricaA11y fabrica_a11y_plataforma();

// Whether messages can be told apart. A variant declares its comparison
// whether or not its alternatives have one, so it is asked of each.
template <class T>
struct MensajeComparable : std::bool_constant<std::equality_comparable<T>> {};
template <class... Ts>
struct MensajeComparable<std::variant<Ts...>> : std::bool_constant<(MensajeComparable<Ts>::value && ...)> {};

// What one id showed: enough to tell another object's button from this one.
template <class Msg>
struct HuellaNodo {
  ::a11y::Role role = ::a11y::Role::GenericContainer;
  std::string label;
  std::optional<Msg> mensaje;  // what a click on it delivers
};

template <class Msg>
bool misma_huella(const HuellaNodo<Msg>& a, const HuellaNodo<Msg>& b) {
  if (a.role != b.role || a.label != b.label) return false;
  if constexpr (MensajeComparable<Msg>::value) {
    return a.mensaje == b.mensaje;
  } else {
    // Messages that cannot be compared are never taken for the same one.
    return !a.mensaje && !b.mensaje;
  }
}

template <class Msg>
bool mismas_huellas(const std::vector<HuellaNodo<Msg>>& a, const std::vector<HuellaNodo<Msg>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!misma_huella(a[i], b[i])) return false;
  return true;
}

template <class Msg>
struct HuellaArbol {
  std::uint64_t generation = 0;
  std::vector<HuellaNodo<Msg>> nodos;  // by list index
  // The generation at which each node first showed what it shows: kept
  // while an id shows the same role, label and click message.
  std::vector<std::uint64_t> desde;
};

template <class Msg>
struct EstadoA11y {
  // A reader may act on a tree a few pushes old (it answers from the
  // snapshot it holds while the runtime moves on); older ones are dropped.
  static constexpr std::size_t kRecientes = 8;

  std::unique_ptr<PuertoA11y> puerto;
  // Moves on only when some id shows another node, so a request made on an
  // unchanged tree is never refused for its age.
  std::uint64_t generacion = 0;
  std::deque<HuellaArbol<Msg>> recientes;

  const HuellaArbol<Msg>* huella(std::uint64_t generation) const {
    for (const auto& h : recientes)
      if (h.generation == generation) return &h;
    return nullptr;
  }

  // Records this push's nodes; returns the tree's record (its generation
  // and each node's `desde`).
  const HuellaArbol<Msg>& registrar(std::vector<HuellaNodo<Msg>> nodos) {
    if (recientes.empty() || !mismas_huellas(recientes.back().nodos, nodos)) {
      ++generacion;
      std::vector<std::uint64_t> desde(nodos.size(), generacion);
      if (!recientes.empty()) {
        const HuellaArbol<Msg>& antes = recientes.back();
        for (std::size_t i = 0; i < nodos.size() && i < antes.nodos.size(); ++i)
          if (misma_huella(antes.nodos[i], nodos[i])) desde[i] = antes.desde[i];
      }
      recientes.push_back({generacion, std::move(nodos), std::move(desde)});
      while (recientes.size() > kRecientes) recientes.pop_front();
    }
    return recientes.back();
  }
};

}  // namespace sorvane_ui::eventloop
