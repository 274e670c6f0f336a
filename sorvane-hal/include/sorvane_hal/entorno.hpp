#pragma once
// The environment switches of the GPU stack and the surfaces. Each comes as
// a pure reading of the normalised value (testable as a table) and as the
// operation that reads the environment and writes the notice.

#include <optional>
#include <string>

#include "gpu/gpu.hpp"

namespace sorvane_hal {

// Trimmed of Unicode white space and lower-cased in ASCII; unset or not
// valid UTF-8 gives nullopt.
std::optional<std::string> leer_switch(const char* nombre);

template <class T>
struct Lectura {
  T valor;
  std::optional<std::string> aviso;  // the notice to write, if any
};

struct BackendPedido {
  bool forzado = false;
  gpu::Backends backends = gpu::Backends::primary();
  bool operator==(const BackendPedido&) const = default;
};

Lectura<BackendPedido> leer_backend(const std::optional<std::string>& valor);
Lectura<gpu::PowerPreference> leer_power(const std::optional<std::string>& valor);
// nullopt: automatic (decided by the adapter's device type).
Lectura<std::optional<gpu::MemoryHints>> leer_mem(const std::optional<std::string>& valor);

enum class ObjetivoColor { Srgb8, Rgb10, Float16 };
const char* nombre_objetivo(ObjetivoColor o);  // "srgb8", "rgb10", "float16"

struct PedidoColor {
  bool puesto = false;  // set and not empty: the choice is reported
  std::optional<ObjetivoColor> objetivo;
};
Lectura<PedidoColor> leer_color(const std::optional<std::string>& valor);
std::optional<gpu::PresentMode> leer_present_mode(const std::optional<std::string>& valor);
// The period of the simulated device loss: an unsigned decimal N > 0 with
// an optional leading "+"; anything else switches it off.
std::optional<uint64_t> leer_periodo_perdida(const std::optional<std::string>& valor);

// The operations of the bring-up: read the environment afresh, write the
// notice through aviso::escribir.
BackendPedido backend_override();
gpu::PowerPreference power_preference_override();
gpu::MemoryHints resolver_memory_hint(const gpu::Adapter& adapter);
gpu::MemoryHints resolver_memory_hint(const gpu::AdapterInfo& info);

}  // namespace sorvane_hal
