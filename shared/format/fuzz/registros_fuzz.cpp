// libFuzzer target: the first byte picks one of the shared records' codecs
// and the rest goes to its decoder. What decodes must encode, and those
// bytes must decode to a record that encodes to the same bytes. Records are
// compared by their bytes: a message carries a float, and a NaN is unequal
// to itself. Build with clang and -DORMEL_FUZZ=ON.

#include <cstdlib>
#include <span>

#include "format/agente.hpp"
#include "format/concesion_tejido.hpp"
#include "format/firma.hpp"
#include "format/grafo.hpp"
#include "format/mensaje_asistente.hpp"
#include "format/recado.hpp"
#include "format/tipos.hpp"
#include "format/unidad.hpp"

namespace {

using format::Bytes;
using Entrada = std::span<const std::uint8_t>;

void exigir(bool cierto) {
  if (!cierto) std::abort();
}

// An encoding that may fail must not fail on a record that was read.
const Bytes& bytes_de(const Bytes& b) { return b; }
template <class R>
const Bytes& bytes_de(const R& r) {
  exigir(r.ok());
  return *r;
}

// Decode, encode, decode, encode: the two encodings are one. Returns the
// record first read, when there was one.
template <class Leer, class Escribir>
auto ida_y_vuelta(Entrada e, Leer leer, Escribir escribir) {
  auto leido = leer(e);
  if (leido.ok()) {
    const Bytes una = bytes_de(escribir(*leido));
    auto otra = leer(una);
    exigir(otra.ok() && bytes_de(escribir(*otra)) == una);
  }
  return leido;
}

template <class T>
auto miembro(Entrada e) {
  return ida_y_vuelta(
      e, [](Entrada b) { return T::deserializar(b); },
      [](const T& v) { return v.serializar(); });
}

template <class T>
void solo_codec(Entrada e) {
  (void)miembro<T>(e);
}

void celdas(Entrada e) {
  (void)ida_y_vuelta(
      e, [](Entrada b) { return format::grafo::deserializar_celdas(b); },
      [](const auto& v) { return format::grafo::serializar_celdas(v); });
}

// A tree read is a tree an object can be made of: one link per entry, and
// its content reads back as a tree of as many entries.
void arbol(Entrada e) {
  auto a = miembro<format::grafo::Arbol>(e);
  if (!a) return;
  auto objeto = format::grafo::objeto_arbol(a->entradas);
  exigir(objeto.ok() && objeto->enlaces.size() == a->entradas.size());
  auto contenido = format::grafo::Arbol::deserializar(objeto->contenido);
  exigir(contenido.ok() && contenido->entradas.size() == a->entradas.size());
}

// Reading enforces the invariant the object needs.
void conflicto(Entrada e) {
  auto v = miembro<format::grafo::ValorConflictuado>(e);
  if (v) exigir(format::grafo::objeto_conflicto(*v).ok());
}

// The signed bytes have the length their layout gives.
void agente(Entrada e) {
  auto c = miembro<format::agente::ConcesionAgente>(e);
  if (!c) return;
  auto m = c->mensaje();
  exigir(m.ok() && m->size() == (c->hasta ? 50u : 42u) + c->patron.size() + c->texto.size());
}

void unidad(Entrada e) {
  auto c = miembro<format::unidad::ConcesionUnidad>(e);
  if (!c) return;
  auto m = c->mensaje();
  exigir(m.ok() && m->size() == (c->hasta ? 45u : 37u) + c->texto.size());
}

// A signed body that was read passed its own checks, so it has an id.
template <class T>
void firmado(Entrada e) {
  auto r = miembro<T>(e);
  if (r) exigir(r->id().ok());
}

using Prueba = void (*)(Entrada);
constexpr Prueba kPruebas[] = {
    solo_codec<format::tipos::Canal>,
    solo_codec<format::tipos::Objeto>,
    solo_codec<format::tipos::Manifiesto>,
    solo_codec<format::tipos::ManifiestoFirmado>,
    solo_codec<format::tipos::SuperBloque>,
    solo_codec<format::tipos::Configuracion>,
    arbol,
    conflicto,
    celdas,
    solo_codec<format::firma::CuadernoFirmado>,
    solo_codec<format::firma::OverlayRevocacion>,
    solo_codec<format::firma::ConcesionCapacidad>,
    agente,
    unidad,
    solo_codec<format::cable::MensajeAsistente>,
    firmado<format::recado::Recado>,
    firmado<format::concesion_tejido::ConcesionTejido>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kPruebas[data[0] % std::size(kPruebas)](std::span(data + 1, size - 1));
  return 0;
}
