/*
 * Encodes trees, conflicts and cell lists, and wraps the first two in objects whose links repeat
 * the hashes found in the content. The `Reglas` set what a reader accepts; the `objeto_` functions
 * put the content in its final form, then fill links and bytes from that same value.
 */
#include "format/grafo.hpp"

#include <algorithm>

#include "registro.hpp"

namespace format::registro {

template <>
struct Reglas<grafo::Arbol>
    : Textos<ErrorCodec::ArbolSerializacion, ErrorCodec::ArbolDeserializacion> {
  static constexpr Version version{1, ErrorCodec::ArbolVersion};
};

template <>
struct Reglas<grafo::ValorConflictuado>
    : Textos<ErrorCodec::ConflictoSerializacion, ErrorCodec::ConflictoDeserializacion> {
  static constexpr Version version{1, ErrorCodec::ConflictoVersion};

  static std::optional<ErrorCodec> invariantes(const grafo::ValorConflictuado& v) {
    // Counts slots, empty ones included: 2 positive and 1 negative pass, 1 and 0 pass, 0 and 0 do
    // not.
    if (v.positivos.size() != v.negativos.size() + 1) return ErrorCodec::ConflictoInvarianteImpar;
    return std::nullopt;
  }
};

template <>
struct Reglas<std::vector<grafo::CeldaVesk>>
    : Textos<ErrorCodec::CeldasSerializacion, ErrorCodec::CeldasDeserializacion> {};

}  // namespace format::registro

namespace format::grafo {

namespace {

bool nombre_antes(const EntradaArbol& a, const EntradaArbol& b) {
  // Compares as unsigned bytes because `char` may be signed, which would put 0xC3 before 'a'. A
  // prefix sorts first: "ab" before "abc".
  return std::lexicographical_compare(
      a.nombre.begin(), a.nombre.end(), b.nombre.begin(), b.nombre.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

void enlazar_presentes(const std::vector<std::optional<TerminoConflicto>>& terminos,
                       std::vector<base::Bytes32>& enlaces) {
  for (const auto& t : terminos) {
    // Empty terms give no link, so there may be fewer links than terms.
    if (t) enlaces.push_back(t->resumen);
  }
}

}  // namespace

FORMAT_CODEC_MIEMBROS(Arbol)

ResultadoCodec<tipos::Objeto> objeto_arbol(std::vector<EntradaArbol> entradas) {
  // Sorting first makes links and entries share one order. Entries with equal names are kept, in
  // the caller's order.
  std::stable_sort(entradas.begin(), entradas.end(), nombre_antes);
  tipos::Objeto objeto;
  objeto.enlaces.reserve(entradas.size());
  for (const auto& e : entradas) objeto.enlaces.push_back(e.resumen);
  // The links are taken above because this moves the entries away.
  auto contenido = Arbol{.version = 1, .entradas = std::move(entradas)}.serializar();
  if (!contenido) return base::Err{contenido.error()};
  objeto.contenido = std::move(contenido).value();
  return objeto;
}

ValorConflictuado ValorConflictuado::de_tres(std::optional<TerminoConflicto> t1,
                                             std::optional<TerminoConflicto> t2,
                                             std::optional<TerminoConflicto> t3) {
  // `t1` is the negative term; two positives against one negative satisfy the invariant.
  return {.version = 1, .positivos = {t2, t3}, .negativos = {t1}};
}

FORMAT_CODEC_MIEMBROS(ValorConflictuado)

ResultadoCodec<tipos::Objeto> objeto_conflicto(const ValorConflictuado& valor) {
  // `serializar` would write a value that breaks the invariant, so it is refused here.
  if (auto e = registro::comprobar_invariantes(valor)) return base::Err{*e};
  tipos::Objeto objeto;
  enlazar_presentes(valor.positivos, objeto.enlaces);
  enlazar_presentes(valor.negativos, objeto.enlaces);
  auto contenido = valor.serializar();
  if (!contenido) return base::Err{contenido.error()};
  objeto.contenido = std::move(contenido).value();
  return objeto;
}

ResultadoCodec<Bytes> serializar_celdas(const std::vector<CeldaVesk>& celdas) {
  return registro::serializar(celdas);
}

ResultadoCodec<std::vector<CeldaVesk>> deserializar_celdas(std::span<const std::uint8_t> bytes) {
  return registro::deserializar<std::vector<CeldaVesk>>(bytes);
}

}  // namespace format::grafo
