#pragma once
// Agent grants: capability bits for the names a pattern matches, during a
// window. `concede` judges content only; the grant names no issuer, so a
// caller verifies `firma` over `mensaje()` against the issuer it trusts.
// The signed bytes leave out `resumen`: peers sign exactly these bytes.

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

namespace format::agente {

// Integers fixed-width little-endian: the agent-grant tag @0 (20), 01 @20,
// L1 @21, `patron` @25, `capacidades` @25+L1, L2 @29+L1, `texto` @33+L1,
// `desde` @33+L1+L2, then 00, or 01 and `hasta` @42+L1+L2: 42 or 50 + L1 +
// L2 bytes. A text of 2^32 bytes or more is refused, not cut.
base::Result<Bytes, ErrorLongitud> mensaje_concesion_agente(std::string_view patron,
                                                            std::uint32_t capacidades,
                                                            std::string_view texto,
                                                            std::uint64_t desde,
                                                            std::optional<std::uint64_t> hasta);

// No version; any decodable bytes are read.
struct ConcesionAgente {
  std::string patron;  // "*" or an exact name
  std::uint32_t capacidades = 0;
  std::string texto;
  std::uint64_t desde = 0;             // inclusive
  std::optional<std::uint64_t> hasta;  // exclusive; none means no end
  base::Bytes32 resumen{};
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) {
    return std::tie(r.patron, r.capacidades, r.texto, r.desde, r.hasta, r.resumen, r.firma);
  }
  bool operator==(const ConcesionAgente&) const = default;

  // `capacidades` inside the window when `patron` is "*" or equals `nombre`
  // byte for byte (no prefix matching); otherwise 0.
  std::uint32_t concede(std::string_view nombre, std::uint64_t momento) const;

  // The signed bytes of the first five fields.
  base::Result<Bytes, ErrorLongitud> mensaje() const;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<ConcesionAgente> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::agente
