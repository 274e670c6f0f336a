#pragma once
// Unit grants: a text, a number and a window, signed. This library builds
// the signed bytes but neither signs nor verifies; the signed bytes leave
// out `resumen`, as peers sign them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "format/codec.hpp"
#include "format/error_codec.hpp"
#include "format/error_longitud.hpp"

namespace format::unidad {

// Integers fixed-width little-endian: the unit-grant tag @0 (19), 01 @19, L
// @20, `texto` @24, `numero` @24+L, `desde` @28+L, then 00, or 01 and
// `hasta` @37+L: 37 or 45 + L bytes. A text of 2^32 bytes or more is
// refused, not cut.
base::Result<Bytes, ErrorLongitud> mensaje_concesion_unidad(std::string_view texto,
                                                            std::uint32_t numero,
                                                            std::uint64_t desde,
                                                            std::optional<std::uint64_t> hasta);

// No version; any decodable bytes are read.
struct ConcesionUnidad {
  std::string texto;
  std::uint32_t numero = 0;
  std::uint64_t desde = 0;
  std::optional<std::uint64_t> hasta;
  base::Bytes32 resumen{};
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) {
    return std::tie(r.texto, r.numero, r.desde, r.hasta, r.resumen, r.firma);
  }
  bool operator==(const ConcesionUnidad&) const = default;

  // The signed bytes of the first four fields.
  base::Result<Bytes, ErrorLongitud> mensaje() const;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<ConcesionUnidad> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::unidad
