#pragma once
// The bridge request and response layouts. Both records are views: their
// texts and body point into bytes they do not own, so a record read from a
// datagram is valid only while the datagram's bytes are. Lengths are 16-bit
// big-endian; texts are UTF-8.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "format/puente.hpp"

namespace format::cable {

struct SolicitudPuente {
  std::uint8_t metodo = 0;  // 1 to 5 on reading; written as given
  std::string_view texto_a;
  std::string_view texto_b;
  std::span<const std::uint8_t> cuerpo;
};

struct RespuestaPuente {
  std::uint16_t codigo = 0;
  std::string_view texto;
  std::span<const std::uint8_t> cuerpo;
};

// `metodo`, L1, `texto_a`, L2, `texto_b`, `cuerpo`: 5 + L1 + L2 + body
// bytes. Fails with 0 when a text exceeds 65,535 bytes, with the size when
// `salida` is shorter; nothing is written on failure.
base::Result<std::size_t, FaltaEspacio> escribir_solicitud_puente(std::span<std::uint8_t> salida,
                                                                  const SolicitudPuente& s);

// None at the first step that fails: short input, `metodo` outside 1 to 5,
// a length past the end, a text that is not UTF-8. The result borrows from
// `datagrama`.
std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> datagrama);

// `codigo`, L, `texto`, `cuerpo`: 4 + L + body bytes; failures as for the
// request.
base::Result<std::size_t, FaltaEspacio> escribir_respuesta_puente(std::span<std::uint8_t> salida,
                                                                  const RespuestaPuente& r);

// None for short, inconsistent or non-UTF-8 input. The result borrows from
// `datagrama`.
std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> datagrama);

}  // namespace format::cable
