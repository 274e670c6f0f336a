#pragma once
// What travels through the event loop's proxy, in the order of its variants.

#include <cstdint>
#include <string>
#include <variant>

namespace sorvane_ui {

// A request of the platform's accessibility service, posted from the
// bridge's thread. An action names a node of the tree of one generation: ids
// are list positions, so the runtime checks the node is still the same one
// before acting on it.
struct PeticionA11y {
  enum class Tipo : std::uint8_t { ArbolPedido, Accion, Desactivada };
  enum class Accion : std::uint8_t { Click, Focus, Otra };
  Tipo tipo = Tipo::ArbolPedido;
  Accion accion = Accion::Click;
  std::uint64_t node = 0;
  std::uint64_t generation = 0;
  bool operator==(const PeticionA11y&) const = default;
};

namespace ev {
template <class Msg>
struct Message {
  Msg msg;
};
struct Exit {};
struct OpenWindow {
  std::string title;
  std::uint64_t id = 0;
  std::uint32_t width = 0;  // logical pixels
  std::uint32_t height = 0;
};
struct CloseWindow {
  std::uint64_t id = 0;
};
struct Minimize {
  bool minimized = false;
};
struct Fullscreen {
  bool fullscreen = false;
};
struct Wake {};
struct Accessibility {
  PeticionA11y request;
};
struct FileDrop {
  std::string path;
};
}  // namespace ev

template <class Msg>
using UserEvent = std::variant<ev::Message<Msg>, ev::Exit, ev::OpenWindow, ev::CloseWindow,
                               ev::Minimize, ev::Fullscreen, ev::Wake, ev::Accessibility,
                               ev::FileDrop>;

}  // namespace sorvane_ui
