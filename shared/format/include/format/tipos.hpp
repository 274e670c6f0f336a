#pragma once
// The general records of the shared format: channels, content-addressed
// objects, application manifests, superblocks and configurations. They are
// data carried between programs; fields with neutral names (`texto`,
// `resumen_a`, `numero_a`, ...) are read and written exactly as laid out.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "base/hex.hpp"
#include "format/codec.hpp"
#include "format/error_codec.hpp"
#include "format/firma.hpp"
#include "format/sello_epoca.hpp"

namespace format::tipos {

struct Canal {
  // Counted in UTF-8 bytes, not characters; checked on writing and reading.
  static constexpr std::size_t kTechoNombre = 64;

  std::uint32_t version = 1;  // readers accept only 1
  std::string nombre;
  base::Bytes32 resumen{};
  std::vector<firma::RaizFirmada> raices;

  static auto fields(auto& r) { return std::tie(r.version, r.nombre, r.resumen, r.raices); }
  bool operator==(const Canal&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<Canal> deserializar(std::span<const std::uint8_t> bytes);
};

// No version.
struct Objeto {
  Bytes contenido;
  std::vector<base::Bytes32> enlaces;  // digests of the objects referred to

  static auto fields(auto& r) { return std::tie(r.contenido, r.enlaces); }
  bool operator==(const Objeto&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<Objeto> deserializar(std::span<const std::uint8_t> bytes);
};

// An entry of a manifest; encoded in place, no codec of its own.
struct EntradaApp {
  std::string texto;
  base::Bytes32 resumen_a{};
  std::uint32_t numero_a = 0;
  std::uint32_t numero_b = 0;
  std::uint32_t numero_c = 0;
  std::uint32_t numero_d = 0;
  std::uint32_t numero_e = 0;
  std::uint32_t numero_f = 0;
  std::optional<base::Bytes32> resumen_b;
  std::uint32_t numero_g = 0;
  std::optional<base::Bytes32> resumen_c;

  static auto fields(auto& r) {
    return std::tie(r.texto, r.resumen_a, r.numero_a, r.numero_b, r.numero_c, r.numero_d,
                    r.numero_e, r.numero_f, r.resumen_b, r.numero_g, r.resumen_c);
  }
  bool operator==(const EntradaApp&) const = default;
};

struct Manifiesto {
  std::uint32_t version = 7;  // readers accept only 7
  std::vector<EntradaApp> entradas;
  std::optional<base::Bytes32> resumen_a;
  std::optional<base::Bytes32> resumen_b;
  std::optional<base::Bytes32> resumen_c;

  static auto fields(auto& r) {
    return std::tie(r.version, r.entradas, r.resumen_a, r.resumen_b, r.resumen_c);
  }
  bool operator==(const Manifiesto&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<Manifiesto> deserializar(std::span<const std::uint8_t> bytes);
};

// 128 bytes on the wire, no version.
struct ManifiestoFirmado {
  base::Bytes32 resumen_a{};
  base::Bytes32 resumen_b{};
  std::array<std::uint8_t, 64> firma{};

  static auto fields(auto& r) { return std::tie(r.resumen_a, r.resumen_b, r.firma); }
  bool operator==(const ManifiestoFirmado&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<ManifiestoFirmado> deserializar(std::span<const std::uint8_t> bytes);
};

// Nothing is checked on reading.
struct SuperBloque {
  std::array<std::uint8_t, 8> etiqueta{};
  std::uint32_t numero_a = 0;
  std::uint64_t numero_b = 0;
  std::uint64_t numero_c = 0;
  std::optional<base::Bytes32> resumen_a;
  std::optional<base::Bytes32> resumen_b;
  std::uint64_t numero_d = 0;
  std::uint64_t numero_e = 0;
  std::optional<SelloEpoca> sello;

  static auto fields(auto& r) {
    return std::tie(r.etiqueta, r.numero_a, r.numero_b, r.numero_c, r.resumen_a, r.resumen_b,
                    r.numero_d, r.numero_e, r.sello);
  }
  bool operator==(const SuperBloque&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<SuperBloque> deserializar(std::span<const std::uint8_t> bytes);
};

struct Configuracion {
  std::uint32_t version = 1;  // readers accept only 1
  std::uint16_t numero = 0;
  std::array<std::uint8_t, 20> datos{};

  static auto fields(auto& r) { return std::tie(r.version, r.numero, r.datos); }
  bool operator==(const Configuracion&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<Configuracion> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::tipos
