/*
 * Supplies the typed test suites with sample values and a uniform static interface to each codec.
 * Miembro forwards to the member functions of a type and gives defaults, and each adapter derived
 * from it adds muestra() and may hide kInvariante with its own value. Celdas has free functions
 * for a codec, so it spells out the same interface itself. The type lists at the end select what
 * the suites run over, and a new adapter has no effect on them until it is listed there.
 */
#pragma once
// One adapter per top-level codec type, so that the typed suites run the
// same laws over all of them: a rich sample, its codec, the type's
// "deserializacion fallida", its accepted version, if it has one, and the
// error of its own invariant, if it has one.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "format/agente.hpp"
#include "format/firma.hpp"
#include "format/grafo.hpp"
#include "format/tipos.hpp"
#include "format/unidad.hpp"

namespace casos {

using format::Bytes;
using format::ErrorCodec;

// Fills the whole value with one byte, so fields given different arguments stay distinct and a
// swap of two fields shows up in a comparison.
inline base::Bytes32 b32(std::uint8_t b) {
  base::Bytes32 a;
  a.fill(b);
  return a;
}
inline std::array<std::uint8_t, 64> b64(std::uint8_t b) {
  std::array<std::uint8_t, 64> a;
  a.fill(b);
  return a;
}

// Marks a type without a version in the template argument, where a plain integer is simpler to
// pass than an optional.
inline constexpr std::uint32_t kSinVersion = 0;  // no accepted version is 0

// A type with member codecs.
template <class T, ErrorCodec Fallida, std::uint32_t Version>
struct Miembro {
  using Valor = T;
  static constexpr ErrorCodec kFallida = Fallida;
  // Turns the marker into an empty optional: 7 becomes optional(7), and 0 becomes nullopt. An
  // adapter with a value here also belongs in Versionados, which is kept by hand.
  static constexpr std::optional<std::uint32_t> kVersion =
      Version == kSinVersion ? std::nullopt : std::optional(Version);
  // An adapter with its own invariant hides this by declaring the same name. The lookup is static,
  // so a suite must read it through the adapter and not through Miembro.
  static constexpr std::optional<ErrorCodec> kInvariante = std::nullopt;
  static format::ResultadoCodec<Bytes> serializar(const T& v) { return v.serializar(); }
  static format::ResultadoCodec<T> deserializar(std::span<const std::uint8_t> b) {
    return T::deserializar(b);
  }
};

struct Canal : Miembro<format::tipos::Canal, ErrorCodec::CanalDeserializacion, 1> {
  // This is the code of the check on reading; a name refused before writing gives
  // CanalNombreDemasiadoLargo instead.
  static constexpr std::optional<ErrorCodec> kInvariante = ErrorCodec::CanalNombreExcedeTecho;
  // The two numbers differ in encoded width: as varints 300 takes two bytes and 0 takes one.
  static Valor muestra() {
    return {.version = 1,
            .nombre = "barrio/herramientas",
            .resumen = b32(0x11),
            .raices = {{.numero = 300, .raiz = b32(0x22), .firma = b64(0x33)},
                       {.numero = 0, .raiz = b32(0x44), .firma = b64(0x55)}}};
  }
};

struct Objeto : Miembro<format::tipos::Objeto, ErrorCodec::ObjetoDeserializacion, kSinVersion> {
  // The 0xFF byte can't occur in UTF-8, so this content would fail if it were ever handled as
  // text.
  static Valor muestra() { return {.contenido = {1, 2, 3, 0xFF}, .enlaces = {b32(7), b32(8)}}; }
};

struct Manifiesto : Miembro<format::tipos::Manifiesto, ErrorCodec::ManifiestoDeserializacion, 7> {
  // The version must equal the template argument above. The two entries are complementary: e has
  // resumen_b and lacks resumen_c, f the reverse, so both optionals are seen present and absent. f
  // also has an empty text.
  static Valor muestra() {
    format::tipos::EntradaApp e{.texto = "taladro",
                                .resumen_a = b32(1),
                                .numero_a = 1,
                                .numero_b = 200,
                                .numero_c = 3,
                                .numero_d = 0xFFFFFFFF,
                                .numero_e = 5,
                                .numero_f = 6,
                                .resumen_b = b32(2),
                                .numero_g = 7,
                                .resumen_c = std::nullopt};
    format::tipos::EntradaApp f = e;
    f.texto = "";
    f.resumen_b.reset();
    f.resumen_c = b32(3);
    return {.version = 7,
            .entradas = {e, f},
            .resumen_a = b32(4),
            .resumen_b = std::nullopt,
            .resumen_c = b32(5)};
  }
};

struct ManifiestoFirmado : Miembro<format::tipos::ManifiestoFirmado,
                                   ErrorCodec::ManifiestoFirmadoDeserializacion, kSinVersion> {
  static Valor muestra() { return {.resumen_a = b32(1), .resumen_b = b32(2), .firma = b64(3)}; }
};

struct SuperBloque
    : Miembro<format::tipos::SuperBloque, ErrorCodec::SuperBloqueDeserializacion, kSinVersion> {
  // The tag mixes 0, 0xFF and 0x80 with letters, so it survives only as raw bytes. 1ull << 40
  // doesn't fit in 32 bits, and numero_e is the largest 64-bit value, so a narrowed field would
  // lose data.
  static Valor muestra() {
    return {.etiqueta = {0, 0xFF, 'S', 'B', 1, 2, 3, 0x80},
            .numero_a = 9,
            .numero_b = 1ull << 40,
            .numero_c = 0,
            .resumen_a = b32(1),
            .resumen_b = std::nullopt,
            .numero_d = 12,
            .numero_e = 0xFFFFFFFFFFFFFFFF,
            .sello = format::tipos::SelloEpoca{.epoca = 3,
                                               .gastado = 1000,
                                               .cabeza = b32(2),
                                               .entradas = 17,
                                               .sello_previo = b32(3),
                                               .clave = b32(4),
                                               .firma = b64(5)}};
  }
};

struct Configuracion
    : Miembro<format::tipos::Configuracion, ErrorCodec::ConfiguracionDeserializacion, 1> {
  static Valor muestra() {
    Valor c{.version = 1, .numero = 0xFFFF, .datos = {}};
    // Filled after construction because an aggregate initialiser can't repeat one byte over the
    // whole array.
    c.datos.fill(0xD0);
    return c;
  }
};

struct Arbol : Miembro<format::grafo::Arbol, ErrorCodec::ArbolDeserializacion, 1> {
  // In UTF-8 the second name is one letter but two bytes, so a length counted in characters would
  // be wrong.
  static Valor muestra() {
    using format::grafo::ModoEntrada;
    return {.version = 1,
            .entradas = {{.nombre = "a", .modo = ModoEntrada::Modo4, .resumen = b32(1)},
                         {.nombre = "ñ", .modo = ModoEntrada::Modo0, .resumen = b32(2)}}};
  }
};

struct Conflicto
    : Miembro<format::grafo::ValorConflictuado, ErrorCodec::ConflictoDeserializacion, 1> {
  static constexpr std::optional<ErrorCodec> kInvariante = ErrorCodec::ConflictoInvarianteImpar;
  // Built through de_tres and not field by field, with the middle term absent and the outer two
  // present.
  static Valor muestra() {
    using format::grafo::ModoEntrada;
    return Valor::de_tres(format::grafo::TerminoConflicto{ModoEntrada::Modo1, b32(1)}, std::nullopt,
                          format::grafo::TerminoConflicto{ModoEntrada::Modo3, b32(3)});
  }
};

// The encoded value is the whole vector, not a single cell, so there is no class whose members
// Miembro could call.
struct Celdas {
  using Valor = std::vector<format::grafo::CeldaVesk>;
  static constexpr ErrorCodec kFallida = ErrorCodec::CeldasDeserializacion;
  static constexpr std::optional<std::uint32_t> kVersion = std::nullopt;
  static constexpr std::optional<ErrorCodec> kInvariante = std::nullopt;
  static format::ResultadoCodec<Bytes> serializar(const Valor& v) {
    return format::grafo::serializar_celdas(v);
  }
  static format::ResultadoCodec<Valor> deserializar(std::span<const std::uint8_t> b) {
    return format::grafo::deserializar_celdas(b);
  }
  // The three cells take entero through a negative value, the lowest 32-bit value and absence.
  // Cells without resumen_b sit beside one that has it, so an optional read wrongly would shift
  // the fields after it.
  static Valor muestra() {
    return {{.numero = 1, .resumen_a = b32(1), .resumen_b = b32(2), .entero = -1, .bandera = true},
            {.numero = 0,
             .resumen_a = b32(3),
             .resumen_b = std::nullopt,
             .entero = std::numeric_limits<std::int32_t>::min(),
             .bandera = false},
            {.numero = 7,
             .resumen_a = b32(4),
             .resumen_b = std::nullopt,
             .entero = std::nullopt,
             .bandera = false}};
  }
};

struct CuadernoFirmado : Miembro<format::firma::CuadernoFirmado,
                                 ErrorCodec::CuadernoFirmadoDeserializacion, kSinVersion> {
  static Valor muestra() { return {.resumen_a = b32(9), .resumen_b = b32(8), .firma = b64(7)}; }
};

struct Overlay
    : Miembro<format::firma::OverlayRevocacion, ErrorCodec::OverlayRevocacionDeserializacion, 1> {
  // An hasta of 0 is present and must not come back as nullopt, which the second revocation holds.
  // The first revocation has two signatures and the second an empty list.
  static Valor muestra() {
    return {.version = 1,
            .revocaciones = {
                {.clave = b32(1),
                 .motivo = 255,
                 .momento = 1u << 20,
                 .hasta = 0,
                 .firmas = {{b32(2), b64(3)}, {b32(4), b64(5)}}},
                {.clave = b32(6), .motivo = 0, .momento = 0, .hasta = std::nullopt, .firmas = {}}}};
  }
};

struct ConcesionCapacidad : Miembro<format::firma::ConcesionCapacidad,
                                    ErrorCodec::ConcesionCapacidadDeserializacion, kSinVersion> {
  static Valor muestra() {
    return {.resumen_a = b32(1), .capacidades = 300, .resumen_b = b32(2), .firma = b64(3)};
  }
};

struct ConcesionAgente : Miembro<format::agente::ConcesionAgente,
                                 ErrorCodec::ConcesionAgenteDeserializacion, kSinVersion> {
  // 0x80000001 sets both the highest and the lowest bit of a 32-bit value, which catches a sign
  // error or a dropped bit. The text has a letter that takes two bytes in UTF-8.
  static Valor muestra() {
    return {.patron = "svc.leer",
            .capacidades = 0x80000001,
            .texto = "préstamo",
            .desde = 10,
            .hasta = 0,
            .resumen = b32(1),
            .firma = b64(2)};
  }
};

struct ConcesionUnidad : Miembro<format::unidad::ConcesionUnidad,
                                 ErrorCodec::ConcesionUnidadDeserializacion, kSinVersion> {
  // desde needs more than 32 bits, and hasta is absent, the case in which the grant has no end
  // value to write.
  static Valor muestra() {
    return {.texto = "unidad",
            .numero = 300,
            .desde = 1ull << 40,
            .hasta = std::nullopt,
            .resumen = b32(3),
            .firma = b64(4)};
  }
};

// Every top-level codec type, and those of them with a version field.
using Todos =
    ::testing::Types<Canal, Objeto, Manifiesto, ManifiestoFirmado, SuperBloque, Configuracion,
                     Arbol, Conflicto, Celdas, CuadernoFirmado, Overlay, ConcesionCapacidad,
                     ConcesionAgente, ConcesionUnidad>;
using Versionados = ::testing::Types<Canal, Manifiesto, Configuracion, Arbol, Conflicto, Overlay>;

}  // namespace casos
