#pragma once
// The wire and bridge framing: the 12-byte "AS" header, the 16-byte "PR"
// datagram header, splitting a message into datagrams and reassembling it.
// Header integers are big-endian and written byte by byte. The framing
// carries no authentication: anyone who can send datagrams can start or
// restart an assembly.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace format::cable {

inline constexpr std::size_t kCabeceraCable = 12;
inline constexpr std::size_t kCabeceraPuente = 16;
inline constexpr std::size_t kCargaMaxima = 1400;  // payload bytes per datagram
inline constexpr std::uint16_t kDatagramasMaximos = 64;
inline constexpr std::size_t kMensajeMaximo = kCargaMaxima * kDatagramasMaximos;  // 89,600

// A writer's failure: the buffer is too short. `necesarios` is the size a
// buffer must have, or 0 when the value cannot be written at all.
struct FaltaEspacio {
  std::size_t necesarios;
  bool operator==(const FaltaEspacio&) const = default;
};

// "AS", `tipo` as 16 bits (00 and the kind), `id`: 12 bytes. Nothing is
// written when `salida` is shorter.
base::Result<std::size_t, FaltaEspacio> escribir_cabecera_cable(std::span<std::uint8_t> salida,
                                                                std::uint8_t tipo,
                                                                std::uint64_t id);

// "PR", `tipo` (00 and the kind), `id_mensaje`, `indice`, `total`: 16 bytes.
// Nothing is written when `salida` is shorter.
base::Result<std::size_t, FaltaEspacio> escribir_cabecera_puente(std::span<std::uint8_t> salida,
                                                                 std::uint8_t tipo,
                                                                 std::uint64_t id_mensaje,
                                                                 std::uint16_t indice,
                                                                 std::uint16_t total);

// One datagram per 1400 bytes (one header-only datagram for the empty
// message), in index order; none when more than 64 would be needed. Any kind
// is framed, though a reassembler takes only kinds 1 to 3.
std::optional<std::vector<std::vector<std::uint8_t>>> trocear_puente(
    std::uint8_t tipo, std::uint64_t id_mensaje, std::span<const std::uint8_t> datos);

struct Descartado {
  bool operator==(const Descartado&) const = default;
};
struct Pendiente {
  bool operator==(const Pendiente&) const = default;
};
// The message is the first `longitud` bytes of the output.
struct Completo {
  std::uint16_t tipo;
  std::uint64_t id_mensaje;
  std::size_t longitud;
  bool operator==(const Completo&) const = default;
};
// The output is too small; the assembly was abandoned.
struct Desborde {
  bool operator==(const Desborde&) const = default;
};
using Absorcion = std::variant<Descartado, Pendiente, Completo, Desborde>;

// The reassembly state of one stream of datagrams, idle at first. Datagrams
// must arrive complete and in order: a lost, repeated or reordered one
// aborts the message, and interleaved messages abort each other.
struct ArmadorPuente {
  std::uint64_t id_mensaje = 0;
  std::size_t longitud = 0;  // payload bytes copied so far
  std::uint16_t siguiente = 0;
  std::uint16_t total = 0;
  std::uint16_t tipo = 0;
  bool activo = false;

  // Takes one datagram, copying its payload into `salida` after what is
  // there; never writes past `salida`'s end.
  Absorcion absorber(std::span<const std::uint8_t> datagrama, std::span<std::uint8_t> salida);

  bool operator==(const ArmadorPuente&) const = default;
};

}  // namespace format::cable
