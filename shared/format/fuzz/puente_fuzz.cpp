// libFuzzer target: the bridge's request and response readers and the
// datagram reassembler; the first byte picks one. Build with clang and
// -DORMEL_FUZZ=ON.
//
// Readers: a record read writes back as exactly the datagram it was read
// from (the body is the rest), and not into one byte less.
//
// Reassembler: the input is an output size (2 bytes, little-endian), a
// count of datagrams, each a 2-byte length and its bytes, then a kind, a
// message id (8 bytes) and a message. Whatever the datagrams did, the
// message split by `trocear_puente` then reassembles whole into an output
// of its size, and into one byte less overflows, never completes. Outputs
// are heap blocks of exactly their size, so a write past one trips the
// address sanitizer.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "format/puente.hpp"
#include "format/solicitud_puente.hpp"

namespace {

using namespace format::cable;
using Entrada = std::span<const std::uint8_t>;

void exigir(bool cierto) {
  if (!cierto) std::abort();
}

// A reader's record written into `n` bytes: the bytes, or none on failure.
template <class Escribir>
std::optional<std::vector<std::uint8_t>> escrito(std::size_t n, Escribir escribir) {
  std::vector<std::uint8_t> salida(n);
  auto r = escribir(std::span(salida));
  if (!r) {
    exigir(r.error().necesarios == n + 1);
    return std::nullopt;
  }
  exigir(*r == n);
  return salida;
}

template <class Leer, class Escribir>
void lector(Entrada e, Leer leer, Escribir escribir) {
  auto leido = leer(e);
  if (!leido) return;
  auto igual = escrito(e.size(), [&](std::span<std::uint8_t> s) { return escribir(s, *leido); });
  exigir(igual && std::equal(igual->begin(), igual->end(), e.begin(), e.end()));
  if (!e.empty()) {
    exigir(!escrito(e.size() - 1, [&](std::span<std::uint8_t> s) { return escribir(s, *leido); }));
  }
}

void solicitud(Entrada e) { lector(e, leer_solicitud_puente, escribir_solicitud_puente); }
void respuesta(Entrada e) { lector(e, leer_respuesta_puente, escribir_respuesta_puente); }

// Takes bytes off the front of the input; short input gives what is left.
struct Trozos {
  Entrada resto;
  Entrada tomar(std::size_t n) {
    n = std::min(n, resto.size());
    Entrada t = resto.first(n);
    resto = resto.subspan(n);
    return t;
  }
  std::uint64_t numero(std::size_t bytes) {
    std::uint64_t v = 0;
    Entrada t = tomar(bytes);
    for (std::size_t i = 0; i < t.size(); ++i) v |= std::uint64_t{t[i]} << (8 * i);
    return v;
  }
};

// One datagram taken: the state stays within the output, and a completed
// message is what was copied.
Absorcion absorber(ArmadorPuente& a, Entrada d, std::span<std::uint8_t> salida) {
  const Absorcion r = a.absorber(d, salida);
  exigir(a.longitud <= salida.size());
  if (const auto* c = std::get_if<Completo>(&r)) {
    exigir(!a.activo && c->longitud == a.longitud && c->longitud <= salida.size());
  }
  return r;
}

// The datagrams of `mensaje` offered in order to `a`, into `n` bytes.
void rearmar(ArmadorPuente a, std::uint8_t tipo, std::uint64_t id, Entrada mensaje,
             std::size_t n) {
  auto trozos = trocear_puente(tipo, id, mensaje);
  exigir(trozos.has_value());
  std::vector<std::uint8_t> salida(n);
  for (std::size_t i = 0; i < trozos->size(); ++i) {
    const Absorcion r = absorber(a, (*trozos)[i], salida);
    if (n < mensaje.size()) {
      exigir(!std::holds_alternative<Completo>(r));
      if (std::holds_alternative<Desborde>(r)) return;
    } else if (i + 1 < trozos->size()) {
      exigir(std::holds_alternative<Pendiente>(r));
    } else {
      exigir(r == Absorcion{Completo{tipo, id, mensaje.size()}});
      exigir(std::equal(mensaje.begin(), mensaje.end(), salida.begin()));
    }
  }
  exigir(n >= mensaje.size());
}

void armador(Entrada e) {
  Trozos t{e};
  std::vector<std::uint8_t> salida(std::min<std::size_t>(t.numero(2), kMensajeMaximo));
  ArmadorPuente a;
  for (std::size_t k = t.numero(1) % 16; k > 0 && !t.resto.empty(); --k) {
    (void)absorber(a, t.tomar(t.numero(2)), salida);
  }
  // Kinds 1 to 3 are the ones reassembled.
  const auto tipo = static_cast<std::uint8_t>(1 + t.numero(1) % 3);
  const std::uint64_t id = t.numero(8);
  // No more than 64 datagrams can carry.
  const Entrada mensaje = t.resto.first(std::min(t.resto.size(), kMensajeMaximo));
  rearmar(a, tipo, id, mensaje, mensaje.size());
  if (!mensaje.empty()) rearmar(a, tipo, id, mensaje, mensaje.size() - 1);
}

using Prueba = void (*)(Entrada);
constexpr Prueba kPruebas[] = {solicitud, respuesta, armador};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kPruebas[data[0] % std::size(kPruebas)](std::span(data + 1, size - 1));
  return 0;
}
