#pragma once
// Trees, conflicted values and cell lists, and their packing into
// content-addressed objects. The signed-message builders of this module are
// in mensajes_firmados.hpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "base/hex.hpp"
#include "format/codec.hpp"
#include "format/error_codec.hpp"
#include "format/mensajes_firmados.hpp"
#include "format/tipos.hpp"

namespace format::grafo {

// Five modes without payload; this library gives them no meaning. Written as
// a varint index like every tagged value: 80 00 reads as the first mode, an
// index of 5 or more is refused.
enum class ModoEntrada : std::uint8_t { Modo0, Modo1, Modo2, Modo3, Modo4 };
constexpr std::uint32_t codec_variants(ModoEntrada) { return 5; }

// One entry of a tree; encoded in place.
struct EntradaArbol {
  std::string nombre;
  ModoEntrada modo = ModoEntrada::Modo0;
  base::Bytes32 resumen{};  // digest of the object the entry names

  static auto fields(auto& r) { return std::tie(r.nombre, r.modo, r.resumen); }
  bool operator==(const EntradaArbol&) const = default;
};

struct Arbol {
  std::uint32_t version = 1;  // readers accept only 1
  std::vector<EntradaArbol> entradas;

  static auto fields(auto& r) { return std::tie(r.version, r.entradas); }
  bool operator==(const Arbol&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<Arbol> deserializar(std::span<const std::uint8_t> bytes);
};

// The object of a tree: the entries sorted by the unsigned bytes of their
// names (a prefix first), stably, so duplicates are kept in their given
// order; one link per entry in that order; the content is the encoding of a
// version-1 tree of the sorted entries. With duplicate names the bytes
// depend on the order the duplicates were given in.
ResultadoCodec<tipos::Objeto> objeto_arbol(std::vector<EntradaArbol> entradas);

// 33 bytes on the wire; encoded in place.
struct TerminoConflicto {
  ModoEntrada modo = ModoEntrada::Modo0;
  base::Bytes32 resumen{};

  static auto fields(auto& r) { return std::tie(r.modo, r.resumen); }
  bool operator==(const TerminoConflicto&) const = default;
};

// Invariant: `positivos` holds exactly one item more than `negativos`.
// Readers and `objeto_conflicto` enforce it; `serializar` writes any value.
struct ValorConflictuado {
  std::uint32_t version = 1;  // readers accept only 1
  std::vector<std::optional<TerminoConflicto>> positivos;
  std::vector<std::optional<TerminoConflicto>> negativos;

  // `positivos` [t2, t3], `negativos` [t1], version 1.
  static ValorConflictuado de_tres(std::optional<TerminoConflicto> t1,
                                   std::optional<TerminoConflicto> t2,
                                   std::optional<TerminoConflicto> t3);

  static auto fields(auto& r) { return std::tie(r.version, r.positivos, r.negativos); }
  bool operator==(const ValorConflictuado&) const = default;

  ResultadoCodec<Bytes> serializar() const;
  static ResultadoCodec<ValorConflictuado> deserializar(std::span<const std::uint8_t> bytes);
};

// The object of a conflicted value: the invariant is checked first; links
// are the digests of the present positive terms, then of the present
// negative ones; the content is the value encoded as passed (its version is
// not checked).
ResultadoCodec<tipos::Objeto> objeto_conflicto(const ValorConflictuado& valor);

struct CeldaVesk {
  std::uint32_t numero = 0;
  base::Bytes32 resumen_a{};
  std::optional<base::Bytes32> resumen_b;
  std::optional<std::int32_t> entero;  // zigzag varint
  bool bandera = false;

  static auto fields(auto& r) {
    return std::tie(r.numero, r.resumen_a, r.resumen_b, r.entero, r.bandera);
  }
  bool operator==(const CeldaVesk&) const = default;
};

// A cell list: a count and the cells, no version.
ResultadoCodec<Bytes> serializar_celdas(const std::vector<CeldaVesk>& celdas);
ResultadoCodec<std::vector<CeldaVesk>> deserializar_celdas(std::span<const std::uint8_t> bytes);

}  // namespace format::grafo
