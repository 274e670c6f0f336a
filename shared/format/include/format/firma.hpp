#pragma once
// The signature records: signed roots, signed notebooks, revocation overlays
// and capability grants. This library only encodes and decodes them; it
// neither makes nor checks a signature. Every `firma` is 64 bytes of an
// Ed25519 signature, every `clave` 32 bytes of an Ed25519 public key.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "base/hex.hpp"
#include "format/codec.hpp"
#include "format/error_codec.hpp"

namespace format::firma {

// An item of a channel's `raices`; encoded in place, no codec of its own.
struct RaizFirmada {
  std::uint64_t numero = 0;
  base::Bytes32 raiz{};
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) { return std::tie(r.numero, r.raiz, r.firma); }
  bool operator==(const RaizFirmada&) const = default;
};

// 128 bytes on the wire, no version.
struct CuadernoFirmado {
  base::Bytes32 resumen_a{};
  base::Bytes32 resumen_b{};
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) { return std::tie(r.resumen_a, r.resumen_b, r.firma); }
  bool operator==(const CuadernoFirmado&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<CuadernoFirmado> deserializar(std::span<const std::uint8_t> bytes);
};

// 96 bytes, encoded in place.
struct FirmaRevocacion {
  base::Bytes32 clave{};
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) { return std::tie(r.clave, r.firma); }
  bool operator==(const FirmaRevocacion&) const = default;
};

// One revocation of an overlay, encoded in place. The first four fields have
// the order and widths of `grafo::mensaje_revocacion_clave`'s arguments.
struct RevocacionFirmada {
  base::Bytes32 clave{};
  std::uint8_t motivo = 0;  // one raw byte, any value
  std::uint64_t momento = 0;
  std::optional<std::uint64_t> hasta;
  std::vector<FirmaRevocacion> firmas;  // any number, also none

  static auto fields(auto& r) { return std::tie(r.clave, r.motivo, r.momento, r.hasta, r.firmas); }
  bool operator==(const RevocacionFirmada&) const = default;
};

struct OverlayRevocacion {
  std::uint32_t version = 1;  // readers accept only 1
  std::vector<RevocacionFirmada> revocaciones;

  static auto fields(auto& r) { return std::tie(r.version, r.revocaciones); }
  bool operator==(const OverlayRevocacion&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<OverlayRevocacion> deserializar(std::span<const std::uint8_t> bytes);
};

// No version.
struct ConcesionCapacidad {
  base::Bytes32 resumen_a{};
  std::uint32_t capacidades = 0;
  base::Bytes32 resumen_b{};
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) { return std::tie(r.resumen_a, r.capacidades, r.resumen_b, r.firma); }
  bool operator==(const ConcesionCapacidad&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<ConcesionCapacidad> deserializar(std::span<const std::uint8_t> bytes);
};

// Declared for the programs that name them; no layout is fixed for either,
// so they have no fields and no codec, and nothing here builds them.
struct CoFirma {};
struct SelloAutor {};

}  // namespace format::firma
