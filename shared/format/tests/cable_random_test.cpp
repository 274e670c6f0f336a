// Random and mutated bytes through the framing readers, the reassembler and
// the decoders of the assistant messages, fabric grants and errands: no
// crash, no read or write past a buffer (guard bytes around every output),
// and whatever is read writes back to the same bytes.

#include <gtest/gtest.h>

#include <random>

#include "base/hex.hpp"
#include "casos.hpp"
#include "format/concesion_tejido.hpp"
#include "format/mensaje_asistente.hpp"
#include "format/puente.hpp"
#include "format/recado.hpp"
#include "format/solicitud_puente.hpp"
#include "mutation.hpp"

namespace {

using casos::b32;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRondas = 4000;

TEST(CableAleatorio, RequestAndResponseReaders) {
  std::mt19937_64 rng(0x5EED0002);
  const Bytes cuerpo = {9, 8, 7};
  Bytes solicitud(32), respuesta(32);
  solicitud.resize(*format::cable::escribir_solicitud_puente(solicitud, {3, "ab", "cde", cuerpo}));
  respuesta.resize(*format::cable::escribir_respuesta_puente(respuesta, {500, "ok", cuerpo}));
  int solicitudes = 0, respuestas = 0;
  for (int ronda = 0; ronda < kRondas; ++ronda) {
    const Bytes s = mutation::mutated(rng, solicitud, ronda);
    if (auto leida = format::cable::leer_solicitud_puente(s)) {
      ++solicitudes;
      Bytes otra(s.size() + 8);
      auto n = format::cable::escribir_solicitud_puente(otra, *leida);
      ASSERT_TRUE(n.ok());
      otra.resize(*n);
      EXPECT_EQ(otra, s);
    }
    const Bytes r = mutation::mutated(rng, respuesta, ronda);
    if (auto leida = format::cable::leer_respuesta_puente(r)) {
      ++respuestas;
      Bytes otra(r.size() + 8);
      auto n = format::cable::escribir_respuesta_puente(otra, *leida);
      ASSERT_TRUE(n.ok());
      otra.resize(*n);
      EXPECT_EQ(otra, r);
    }
  }
  // Some mutated inputs must be read, or the loop checks nothing.
  EXPECT_GT(solicitudes, 0);
  EXPECT_GT(respuestas, 0);
}

TEST(CableAleatorio, ReassemblerNeverWritesOutsideItsOutput) {
  std::mt19937_64 rng(0x5EED0003);
  Bytes datos(3000);
  for (auto& b : datos) b = static_cast<std::uint8_t>(rng());
  const auto datagramas = *format::cable::trocear_puente(1, 42, datos);
  constexpr std::size_t kGuarda = 64;
  for (std::size_t capacidad : {std::size_t{0}, std::size_t{100}, std::size_t{2999},
                                std::size_t{4000}}) {
    Bytes buffer(capacidad + 2 * kGuarda, 0xEE);
    const std::span<std::uint8_t> salida(buffer.data() + kGuarda, capacidad);
    format::cable::ArmadorPuente armador;
    for (int ronda = 0; ronda < kRondas; ++ronda) {
      // Mostly the message's own datagrams, some of them mutated, to reach
      // every step of the assembly.
      const Bytes& valido = datagramas[rng() % datagramas.size()];
      const Bytes d = rng() % 3 ? valido : mutation::mutated(rng, valido, ronda);
      (void)armador.absorber(d, salida);
      ASSERT_LE(armador.longitud, capacidad);
    }
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + kGuarda, 0xEE), kGuarda);
    EXPECT_EQ(std::count(buffer.end() - kGuarda, buffer.end(), 0xEE), kGuarda);
  }
}

// A decoder whose records write back and read again to the same bytes.
template <class T, class Leer, class Escribir>
void comprobar_decodificador(const Bytes& valido, std::uint64_t semilla, Leer leer,
                             Escribir escribir) {
  std::mt19937_64 rng(semilla);
  int leidos = 0;
  for (int ronda = 0; ronda < kRondas; ++ronda) {
    auto r = leer(mutation::mutated(rng, valido, ronda));
    if (!r.ok()) continue;
    ++leidos;
    const Bytes otra_vez = escribir(*r);
    auto de_nuevo = leer(otra_vez);
    ASSERT_TRUE(de_nuevo.ok());
    EXPECT_EQ(escribir(*de_nuevo), otra_vez);
  }
  // Some mutated inputs must be read, or the loop checks nothing.
  EXPECT_GT(leidos, 0) << "no mutation of " << base::to_hex(valido) << " was read";
}

TEST(CableAleatorio, AssistantGrantAndErrandDecoders) {
  using format::cable::AccionPropuesta;
  using format::cable::MensajeAsistente;
  const MensajeAsistente propuesta{
      MensajeAsistente::Propuesta{7, {AccionPropuesta::Notar{"nota"}}, "texto", 0.5f}};
  const MensajeAsistente consulta{
      MensajeAsistente::Consulta{1, "q", {{"a", "b"}, b32(1), b32(2)}}};
  for (const auto& m : {propuesta, consulta}) {
    comprobar_decodificador<MensajeAsistente>(
        m.serializar(), 0x5EED0004,
        [](const Bytes& b) { return MensajeAsistente::deserializar(b); },
        [](const MensajeAsistente& x) { return x.serializar(); });
  }

  namespace ct = format::concesion_tejido;
  const ct::ConcesionTejido concesion{{1, b32(1), "svc.*", 1, 9, b32(2)}, {}};
  comprobar_decodificador<ct::ConcesionTejido>(
      *concesion.serializar(), 0x5EED0005,
      [](const Bytes& b) { return ct::ConcesionTejido::deserializar(b); },
      [](const ct::ConcesionTejido& x) { return *x.serializar(); });

  namespace rc = format::recado;
  const rc::Recado recado{
      {1, b32(3), {rc::Destino::Nombre{"n"}}, "a.b", {1, 2}, 5, b32(4), std::nullopt}, {}};
  comprobar_decodificador<rc::Recado>(
      *recado.serializar(), 0x5EED0006, [](const Bytes& b) { return rc::Recado::deserializar(b); },
      [](const rc::Recado& x) { return *x.serializar(); });
}

}  // namespace
