#pragma once
// A signed record made of a body and the 64 bytes of its signature, for
// bodies that judge themselves (`validar`) and report errors as values. The
// identifier is the digest of the body alone, so records that differ only
// in `firma` share it. This library neither makes nor checks `firma`.
//
// A body declares:
//   using Error = std::variant<VersionDesconocida, ..., Codificacion>;
//   base::Result<void, Error> validar() const;
//   base::Result<base::Bytes32, Error> id() const;

#include <array>
#include <cstdint>
#include <span>
#include <tuple>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "format/codec.hpp"

namespace format {

// The errors every such body shares: its one-byte version is not 1 (it
// carries the byte), or the record does not decode.
struct VersionDesconocida {
  std::uint8_t version;
  bool operator==(const VersionDesconocida&) const = default;
};
struct Codificacion {
  bool operator==(const Codificacion&) const = default;
};

template <class Cuerpo>
struct CuerpoFirmado {
  using Error = typename Cuerpo::Error;

  Cuerpo cuerpo;
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) { return std::tie(r.cuerpo, r.firma); }
  bool operator==(const CuerpoFirmado&) const = default;

  base::Result<base::Bytes32, Error> id() const { return cuerpo.id(); }

  // The body, then the signature; nothing is checked. Encoding into memory
  // cannot fail.
  base::Result<Bytes, Error> serializar() const { return encode(*this); }

  // Any decoding failure is `Codificacion`; then the body's own checks, in
  // their order. Bytes after the record are ignored.
  static base::Result<CuerpoFirmado, Error> deserializar(std::span<const std::uint8_t> bytes) {
    auto leido = decode<CuerpoFirmado>(bytes);
    if (!leido) return base::Err{Error{Codificacion{}}};
    if (auto v = leido->cuerpo.validar(); !v) return base::Err{v.error()};
    return std::move(leido).value();
  }
};

}  // namespace format
