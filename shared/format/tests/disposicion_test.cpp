// The wire layout of every record of the shared format, pinned by bytes
// written out by hand from each record's field list, one field at a time: a
// reordered, missing or doubled field in a declaration changes the bytes
// other programs read and sign, and fails here. Every value has its fields
// distinct and non-zero, lists of two, optional fields present and nested
// records filled, so that swapping any two fields shows. The expected bytes
// also read back to the same value.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "casos.hpp"
#include "format/concesion_tejido.hpp"
#include "format/mensaje_asistente.hpp"
#include "format/recado.hpp"

namespace {

using casos::b32;
using casos::b64;
using format::Bytes;

// A fixed array of one repeated byte, written as two hex digits.
std::string r32(std::string_view byte) {
  // `byte` must be exactly two digits: 32 repeats then give the 64 digits of a 32-byte field.
  // Another length would shift every field after it in the expected text.
  std::string s;
  for (int i = 0; i < 32; ++i) s += byte;
  return s;
}
// Signatures are 64 bytes, hence 128 digits, and like the digests they stand in the records with
// no length before them.
std::string r64(std::string_view byte) { return r32(byte) + r32(byte); }
// A present optional 32-byte field: the tag 01, then the bytes.
std::string opt32(std::string_view byte) { return "01" + r32(byte); }

// This overload and the template below let `caso` treat a `serializar` that returns plain bytes
// and one that returns a result alike; overload resolution picks by return type.
Bytes bytes_de(const Bytes& b) { return b; }
// A failed write is recorded and turned into empty bytes, so the caller still compares something
// and the remaining records are still checked. Dereferencing the result without the `ok` test
// would read a value that is not there.
template <class E>
Bytes bytes_de(const base::Result<Bytes, E>& r) {
  // This has to be EXPECT_TRUE: the ASSERT macros return without a value, which does not compile
  // in a function that returns `Bytes`.
  EXPECT_TRUE(r.ok()) << "the writer failed";
  return r.ok() ? *r : Bytes{};
}

// One row of the layout table. The record's type is hidden behind two closures, so records of
// unrelated types can sit in one vector and be checked by a single loop.
struct Caso {
  const char* nombre;
  // Writing is delayed until the test calls this, so a failure reported by `bytes_de` falls inside
  // the trace that names the record.
  std::function<Bytes()> escribir;
  // Gives false both when the bytes do not decode and when they decode to a different value; the
  // test does not tell the two apart.
  std::function<bool(const Bytes&)> lee_el_valor;
  // Lower-case hex with no separators, because it is compared as text with the output of
  // `base::to_hex`.
  std::string esperado;
};

// Works for a copyable `T` that has a `serializar` member, a static `deserializar` and an equality
// operator. That operator decides what the read-back check can notice: a field it ignored could be
// read wrongly without failing here.
template <class T>
Caso caso(const char* nombre, T valor, std::string esperado) {
  // Each closure captures its own copy of `valor`. The parameter is gone once this function
  // returns, so capturing by reference would leave both closures dangling.
  return {nombre, [valor] { return bytes_de(valor.serializar()); },
          [valor](const Bytes& b) {
            // `ok` is tested before the dereference, so a decoding error ends as false and the
            // missing value is not touched.
            auto r = T::deserializar(b);
            return r.ok() && *r == valor;
          },
          std::move(esperado)};
}

// Cell lists are written and read by free functions over a vector, so there is no record type with
// members for `caso` to call. This builds the same kind of row by hand.
Caso caso_celdas(std::vector<format::grafo::CeldaVesk> celdas, std::string esperado) {
  return {"cell list", [celdas] { return bytes_de(format::grafo::serializar_celdas(celdas)); },
          [celdas](const Bytes& b) {
            // The whole vector is compared, so a lost, added or reordered cell fails as well as a
            // wrong field.
            auto r = format::grafo::deserializar_celdas(b);
            return r.ok() && *r == celdas;
          },
          std::move(esperado)};
}

// Builds the whole table anew on each call. In the expected texts, neighbouring string literals
// are joined by the compiler before any `+` is applied, so `"02" "0161"` is a single literal. A
// `+` is needed next to a call such as `r32`, which returns a std::string; two literals with `+`
// between them and no string on the left do not compile. Where a line starts with a literal after
// a call, the `+` must therefore stay.
std::vector<Caso> casos_de_disposicion() {
  using namespace format;
  using grafo::ModoEntrada;
  using MA = cable::MensajeAsistente;
  using AP = cable::AccionPropuesta;

  // Two of the numbers need two varint bytes: 300 gives ac 02, and 128, the smallest number that
  // no longer fits in seven bits, gives 80 01. A writer that stored them as single bytes or at a
  // fixed width would not match.
  const tipos::EntradaApp entrada_1{.texto = "uno",
                                    .resumen_a = b32(0xA1),
                                    .numero_a = 1,
                                    .numero_b = 2,
                                    .numero_c = 3,
                                    .numero_d = 4,
                                    .numero_e = 5,
                                    .numero_f = 300,
                                    .resumen_b = b32(0xA2),
                                    .numero_g = 128,
                                    .resumen_c = b32(0xA3)};
  // All the numbers here are below 128 and take one byte each. Following the first entry directly,
  // this one also shows that nothing is written between entries: its name length 03 comes right
  // after the first entry's `resumen_c`.
  const tipos::EntradaApp entrada_2{.texto = "dos",
                                    .resumen_a = b32(0xA4),
                                    .numero_a = 11,
                                    .numero_b = 12,
                                    .numero_c = 13,
                                    .numero_d = 14,
                                    .numero_e = 15,
                                    .numero_f = 16,
                                    .resumen_b = b32(0xA5),
                                    .numero_g = 17,
                                    .resumen_c = b32(0xA6)};
  // The two texts differ in length, so each needs its own length byte: 01 61 and 02 62 63, after
  // the count 02.
  const cable::Contexto contexto{.textos = {"a", "bc"}, .resumen_a = b32(0xC1), .resumen_b = b32(0xC2)};
  // Returns an optional because the lists of a conflicted value hold optional terms. Each term
  // made here is present, so each is written as the tag 01, then the mode, then the digest.
  const auto termino = [](ModoEntrada m, std::uint8_t b) {
    return std::optional(grafo::TerminoConflicto{m, b32(b)});
  };

  // Numbers are varints, seven bits a byte with the lowest first, and the high bit set on all but
  // the last. 300 is 2 * 128 + 44, so 2c with the high bit gives ac, then 02. 2^40 is five empty
  // groups and then 2^5: 80 five times, then 20. 2^64 - 1 takes ten bytes. The signed `entero` has
  // a presence tag and is zigzagged first: -2 becomes 3, and 1000 becomes 2000, or d0 0f. The
  // float 1.5 is no varint: its bits 3fc00000 are written as four bytes, lowest first.
  return {
      caso("channel",
           tipos::Canal{.version = 1,
                        .nombre = "barrio",
                        .resumen = b32(0xA1),
                        .raices = {{.numero = 300, .raiz = b32(0xA2), .firma = b64(0xA3)},
                                   {.numero = 5, .raiz = b32(0xA4), .firma = b64(0xA5)}}},
           "01"                                  // version
           "06" "62617272696f"                   // nombre "barrio"
           + r32("a1")                           // resumen
           + "02"                                // raices: two
           + "ac02" + r32("a2") + r64("a3")      //   numero 300, raiz, firma
           + "05" + r32("a4") + r64("a5")),      //   numero 5, raiz, firma
      caso("object", tipos::Objeto{.contenido = {0xC0, 0xFF, 0x01}, .enlaces = {b32(0xA1), b32(0xA2)}},
           "03" "c0ff01"                         // contenido
           "02" + r32("a1") + r32("a2")),        // enlaces
      caso("manifest",
           tipos::Manifiesto{.version = 7,
                             .entradas = {entrada_1, entrada_2},
                             .resumen_a = b32(0xB1),
                             .resumen_b = b32(0xB2),
                             .resumen_c = b32(0xB3)},
           "07"                                  // version
           "02"                                  // entradas: two
           "03" "756e6f" + r32("a1")             //   texto "uno", resumen_a
           + "01" "02" "03" "04" "05" "ac02"     //   numero_a .. numero_f (300)
           + opt32("a2") + "8001" + opt32("a3")  //   resumen_b, numero_g 128, resumen_c
           + "03" "646f73" + r32("a4")           //   texto "dos", resumen_a
           + "0b" "0c" "0d" "0e" "0f" "10"       //   numero_a .. numero_f
           + opt32("a5") + "11" + opt32("a6")    //   resumen_b, numero_g 17, resumen_c
           + opt32("b1") + opt32("b2") + opt32("b3")),  // resumen_a, resumen_b, resumen_c
      caso("signed manifest",
           tipos::ManifiestoFirmado{.resumen_a = b32(0xA1), .resumen_b = b32(0xA2), .firma = b64(0xA3)},
           r32("a1") + r32("a2") + r64("a3")),   // resumen_a, resumen_b, firma
      caso("superblock",
           tipos::SuperBloque{.etiqueta = {0x53, 0x42, 1, 2, 3, 4, 5, 6},
                              .numero_a = 7,
                              .numero_b = 1ull << 40,
                              .numero_c = 300,
                              .resumen_a = b32(0xA1),
                              .resumen_b = b32(0xA2),
                              .numero_d = 9,
                              .numero_e = 0xFFFFFFFFFFFFFFFF,
                              .sello = tipos::SelloEpoca{.epoca = 2,
                                                         .gastado = 1000,
                                                         .cabeza = b32(0xB1),
                                                         .entradas = 17,
                                                         .sello_previo = b32(0xB2),
                                                         .clave = b32(0xB3),
                                                         .firma = b64(0xB4)}},
           "5342010203040506"                    // etiqueta
           "07"                                  // numero_a
           "808080808020"                        // numero_b 2^40
           "ac02"                                // numero_c 300
           + opt32("a1") + opt32("a2")           // resumen_a, resumen_b
           + "09"                                // numero_d
           + "ffffffffffffffffff01"              // numero_e 2^64 - 1
           + "01"                                // sello present:
           + "02" "e807" + r32("b1")             //   epoca, gastado 1000, cabeza
           + "11" + r32("b2") + r32("b3")        //   entradas 17, sello_previo, clave
           + r64("b4")),                         //   firma
      caso("configuration",
           [] {
             // `datos` is a fixed array, filled by a call rather than an initializer, so the
             // record is built in a lambda that is invoked on the spot. `numero` 0x1234 is 36 *
             // 128 + 52, hence b4 24.
             tipos::Configuracion c{.version = 1, .numero = 0x1234, .datos = {}};
             // The 20 bytes follow `numero` directly in the expected text. The array has a fixed
             // size, so no count is written before it; a variable list such as `contenido` in the
             // object record does have one.
             c.datos.fill(0xD1);
             return c;
           }(),
           "01"                                  // version
           "b424"                                // numero 0x1234
           "d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1"),  // datos, 20 bytes
      caso("tree",
           grafo::Arbol{.version = 1,
                        .entradas = {{.nombre = "a", .modo = ModoEntrada::Modo4, .resumen = b32(0xA1)},
                                     {.nombre = "bc", .modo = ModoEntrada::Modo2, .resumen = b32(0xA2)}}},
           "01"                                  // version
           "02"                                  // entradas: two
           "01" "61" "04" + r32("a1")            //   nombre "a", modo 4, resumen
           + "02" "6263" "02" + r32("a2")),      //   nombre "bc", modo 2, resumen
      caso("conflicted value",
           grafo::ValorConflictuado{
               .version = 1,
               .positivos = {termino(ModoEntrada::Modo1, 0xA1), termino(ModoEntrada::Modo2, 0xA2),
                             termino(ModoEntrada::Modo3, 0xA3)},
               .negativos = {termino(ModoEntrada::Modo4, 0xA4), termino(ModoEntrada::Modo1, 0xA5)}},
           "01"                                  // version
           "03"                                  // positivos: three, each present, modo, resumen
           "01" "01" + r32("a1") + "01" "02" + r32("a2") + "01" "03" + r32("a3")
           + "02"                                // negativos: two
           + "01" "04" + r32("a4") + "01" "01" + r32("a5")),
      caso_celdas({{.numero = 1, .resumen_a = b32(0xA1), .resumen_b = b32(0xA2), .entero = -2, .bandera = true},
                   {.numero = 300, .resumen_a = b32(0xA3), .resumen_b = b32(0xA4), .entero = 1000,
                    .bandera = true}},
                  "02"                           // two cells
                  "01" + r32("a1") + opt32("a2")  //   numero, resumen_a, resumen_b
                  + "01" "03" "01"               //   entero -2 (zigzag 3), bandera
                  + "ac02" + r32("a3") + opt32("a4")  // numero 300, resumen_a, resumen_b
                  + "01" "d00f" "01"),           //   entero 1000 (zigzag 2000), bandera
      caso("signed notebook",
           firma::CuadernoFirmado{.resumen_a = b32(0xA1), .resumen_b = b32(0xA2), .firma = b64(0xA3)},
           r32("a1") + r32("a2") + r64("a3")),   // resumen_a, resumen_b, firma
      caso("revocation overlay",
           firma::OverlayRevocacion{
               .version = 1,
               .revocaciones = {{.clave = b32(0xA1),
                                 .motivo = 0xFE,
                                 .momento = 1000,
                                 .hasta = 2000,
                                 .firmas = {{b32(0xA2), b64(0xA3)}, {b32(0xA4), b64(0xA5)}}},
                                {.clave = b32(0xB1),
                                 .motivo = 7,
                                 .momento = 5,
                                 .hasta = 6,
                                 .firmas = {{b32(0xB2), b64(0xB3)}, {b32(0xB4), b64(0xB5)}}}}},
           "01"                                  // version
           "02"                                  // revocaciones: two
           + r32("a1") + "fe" "e807" "01" "d00f"  //   clave, motivo, momento 1000, hasta 2000
           + "02" + r32("a2") + r64("a3") + r32("a4") + r64("a5")  // firmas: clave, firma
           + r32("b1") + "07" "05" "01" "06"     //   clave, motivo, momento, hasta
           + "02" + r32("b2") + r64("b3") + r32("b4") + r64("b5")),
      caso("capability grant",
           firma::ConcesionCapacidad{
               .resumen_a = b32(0xA1), .capacidades = 300, .resumen_b = b32(0xA2), .firma = b64(0xA3)},
           r32("a1") + "ac02" + r32("a2") + r64("a3")),  // resumen_a, capacidades, resumen_b, firma
      caso("agent grant",
           agente::ConcesionAgente{.patron = "svc.leer",
                                   .capacidades = 0x80000001,
                                   .texto = "nota",
                                   .desde = 10,
                                   .hasta = 20,
                                   .resumen = b32(0xA1),
                                   .firma = b64(0xA2)},
           "08" "7376632e6c656572"               // patron "svc.leer"
           "8180808008"                          // capacidades 0x80000001
           "04" "6e6f7461"                       // texto "nota"
           "0a" "01" "14"                        // desde 10, hasta 20
           + r32("a1") + r64("a2")),             // resumen, firma
      caso("unit grant",
           unidad::ConcesionUnidad{.texto = "unidad",
                                   .numero = 300,
                                   .desde = 1ull << 40,
                                   .hasta = 1000,
                                   .resumen = b32(0xA1),
                                   .firma = b64(0xA2)},
           "06" "756e69646164"                   // texto "unidad"
           "ac02"                                // numero 300
           "808080808020"                        // desde 2^40
           "01" "e807"                           // hasta 1000
           + r32("a1") + r64("a2")),             // resumen, firma
      caso("assistant query",
           MA{MA::Consulta{.numero = 300, .texto = "hola", .contexto = contexto}},
           "00"                                  // Consulta
           "ac02" "04" "686f6c61"                // numero 300, texto "hola"
           "02" "0161" "026263"                  // contexto: textos "a", "bc"
           + opt32("c1") + opt32("c2")),         //   resumen_a, resumen_b
      caso("assistant proposal, launch",
           MA{MA::Propuesta{.numero = 7, .accion = {AP::LanzarApp{9}}, .texto = "texto", .valor = 1.5f}},
           "01" "07"                             // Propuesta, numero
           "00" "09"                             // accion 0, numero
           "05" "746578746f"                     // texto "texto"
           "0000c03f"),                          // valor 1.5
      caso("assistant proposal, configuration",
           MA{MA::Propuesta{.numero = 7, .accion = {AP::CambiarConfiguracion{b32(0xA1)}}, .texto = "texto",
                            .valor = 1.5f}},
           "01" "07" "01" + r32("a1") + "05" "746578746f" "0000c03f"),  // accion 1, resumen
      caso("assistant proposal, install",
           MA{MA::Propuesta{.numero = 7, .accion = {AP::InstalarApp{b32(0xA1)}}, .texto = "texto",
                            .valor = 1.5f}},
           "01" "07" "02" + r32("a1") + "05" "746578746f" "0000c03f"),  // accion 2, resumen
      caso("assistant proposal, note",
           MA{MA::Propuesta{.numero = 7, .accion = {AP::Notar{"nota"}}, .texto = "texto", .valor = 1.5f}},
           "01" "07" "03" "04" "6e6f7461" "05" "746578746f" "0000c03f"),  // accion 3, texto
      caso("assistant error", MA{MA::Error{.numero = 1ull << 40, .texto = "fallo"}},
           "02"                                  // Error
           "808080808020"                        // numero 2^40
           "05" "66616c6c6f"),                   // texto "fallo"
      caso("fabric grant",
           concesion_tejido::ConcesionTejido{{.version = 1,
                                              .beneficiario = b32(0xA1),
                                              .patron = "svc.*",
                                              .desde = 10,
                                              .hasta = 300,
                                              .resumen = b32(0xA2)},
                                             b64(0xA3)},
           "01"                                  // version, one raw byte
           + r32("a1")                           // beneficiario
           + "05" "7376632e2a"                   // patron "svc.*"
           + "0a" "ac02"                         // desde 10, hasta 300
           + r32("a2") + r64("a3")),             // resumen, firma
      caso("errand",
           recado::Recado{{.version = 1,
                           .resumen = b32(0xA1),
                           .destino = {recado::Destino::Identidad{b32(0xA2)}},
                           .operacion = "svc.leer",
                           .carga = {1, 2, 3},
                           .numero = 300,
                           .resumen_a = b32(0xA3),
                           .resumen_b = b32(0xA4)},
                          b64(0xA5)},
           "01"                                  // version, one raw byte
           + r32("a1")                           // resumen
           + "00" + r32("a2")                    // destino: Identidad and its key
           + "08" "7376632e6c656572"             // operacion "svc.leer"
           + "03" "010203"                       // carga
           + "ac02"                              // numero 300
           + opt32("a3") + opt32("a4")           // resumen_a, resumen_b
           + r64("a5")),                         // firma
  };
}

// Checks each record in both directions against the same hand-written bytes: what the writer
// produces, and what the reader makes of them. To add a record, add a row to the table; to change
// a layout on purpose, edit that row's text, knowing that bytes already stored or signed keep the
// old order.
TEST(Disposicion, EveryRecordIsItsFieldsInWireOrder) {
  // The loop keeps the returned vector alive until it ends, so the reference `c` and its closures
  // stay valid throughout the body.
  for (const auto& c : casos_de_disposicion()) {
    // All the records share the checks below, so without this trace a failure would not say which
    // record it belongs to.
    SCOPED_TRACE(c.nombre);
    // Hex on both sides makes a mismatch readable: the first digit that differs leads to the field
    // through the comments in the table.
    EXPECT_EQ(base::to_hex(c.escribir()), c.esperado);
    // The reader is given the hand-written bytes and not the writer's output. If the writer and
    // the reader both swapped the same two fields, a plain round trip would still succeed.
    const auto esperado = base::hex_bytes(c.esperado);
    // Guards the dereference below. It is an ASSERT, so a mistyped row whose hex does not parse
    // ends the whole test, and the records after it are not checked in that run.
    ASSERT_TRUE(esperado.has_value());
    // A wrong value is only an EXPECT failure, so the loop goes on and one run can report several
    // records.
    EXPECT_TRUE(c.lee_el_valor(Bytes(esperado->begin(), esperado->end())))
        << "the expected bytes do not read back to the value";
  }
}

}  // namespace
