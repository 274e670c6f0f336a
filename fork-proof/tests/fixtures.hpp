#pragma once
// Shared by the log, account and witness tests: seeds, payloads, logs
// written by real writers, and readable names for the outcomes.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fork_proof/escritor.hpp"
#include "fork_proof/monotonico/sello.hpp"
#include "fork_proof/testigo/testigo.hpp"
#include "casos.hpp"
#include "offsets.hpp"
#include "vemla_core/keypair.hpp"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

inline vemla_core::Seed semilla(std::uint8_t n) {
  vemla_core::Seed s{};
  s.fill(n);
  return s;
}

inline Bytes carga(std::string_view texto) { return Bytes(texto.begin(), texto.end()); }

// The payload of entry i of the logs written here: "entrada i".
inline Bytes carga_n(std::size_t i) { return carga("entrada " + std::to_string(i)); }

// A writer of seed `n` holding `cuantas` entries "entrada 0", "entrada 1", …
inline fork_proof::Escritor escrito(std::uint8_t n, std::size_t cuantas, const base::Bytes32& raiz = {}) {
  auto w = fork_proof::Escritor::desde_semilla_con_raiz(semilla(n), raiz);
  for (std::size_t i = 0; i < cuantas; ++i) w.anexar(carga_n(i));
  return w;
}

inline fork_proof::LogFirmado log_de(std::uint8_t n, std::size_t cuantas, const base::Bytes32& raiz = {}) {
  return escrito(n, cuantas, raiz).log();
}

// The same log as `log_de(n, cuantas)` but for entry `en` and after, whose
// payloads start with "otra".
inline fork_proof::LogFirmado bifurcado(std::uint8_t n, std::size_t cuantas, std::size_t en) {
  auto w = fork_proof::Escritor::desde_semilla(semilla(n));
  for (std::size_t i = 0; i < cuantas; ++i) w.anexar(i < en ? carga_n(i) : carga("otra " + std::to_string(i)));
  return w.log();
}

// A seal with the given fields (the head filled with one byte), signed by
// `par`.
inline format::tipos::SelloEpoca sello_firmado(std::uint64_t epoca, std::uint64_t gastado, std::uint8_t cabeza,
                                               std::uint64_t entradas, base::Bytes32 previo,
                                               const vemla_core::Keypair& par) {
  format::tipos::SelloEpoca s{epoca, gastado, casos::b32(cabeza), entradas, previo, par.public_key(), {}};
  s.firma = par.sign(s.mensaje());
  return s;
}

}  // namespace fixtures

// Outcomes print as their variant's position, so a failed comparison says
// which outcome came back.
namespace fork_proof {
inline std::ostream& operator<<(std::ostream& os, ErrorLog e) { return os << "ErrorLog " << static_cast<int>(e); }
}  // namespace fork_proof
namespace fork_proof::monotonico {
inline void PrintTo(const CotejoSello& c, std::ostream* os) {
  *os << "CotejoSello #" << c.valor.index();
  if (const auto* r = std::get_if<CotejoSello::Retroceso>(&c.valor))
    *os << " {" << r->antes << ", " << r->despues << "}";
}
}  // namespace fork_proof::monotonico
namespace fork_proof::testigo {
inline void PrintTo(const ObservacionLog& o, std::ostream* os) {
  *os << "ObservacionLog #" << o.valor.index();
  if (const auto* c = std::get_if<ObservacionLog::Crecio>(&o.valor)) *os << " {" << c->nuevas << "}";
  if (const auto* i = std::get_if<ObservacionLog::Invalido>(&o.valor)) *os << " {" << i->error << "}";
}
inline void PrintTo(const ObservacionSello& o, std::ostream* os) {
  *os << "ObservacionSello #" << o.valor.index();
  if (const auto* c = std::get_if<ObservacionSello::Coherente>(&o.valor)) *os << " {" << c->aumento << "}";
  if (const auto* e = std::get_if<ObservacionSello::EnlaceRoto>(&o.valor)) *os << " {" << e->aumento << "}";
  if (const auto* r = std::get_if<ObservacionSello::Retroceso>(&o.valor)) {
    *os << " {" << r->antes << ", " << r->despues << "}";
  }
}
inline std::ostream& operator<<(std::ostream& os, CotejoCheckpoint c) {
  return os << "CotejoCheckpoint " << static_cast<int>(c);
}
}  // namespace fork_proof::testigo
