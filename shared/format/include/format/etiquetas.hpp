#pragma once
// The signing-domain tags: the ASCII bytes that open every signed or hashed
// message of one kind, so that a signature made for one kind can never be
// taken for another. Each tag is followed by a version byte 01 (01 00 after
// the epoch-seal and account-genesis tags) written by the message's builder.
//
// These bytes are frozen: every program that signs or checks a kind must use
// exactly the same ones, so changing one invalidates every signature of it.
//
// Messages signed without a tag, on purpose: log-entry digests, custody
// cores, commitments, `grafo::mensaje_a_firmar` (its caller's prefix leads)
// and `grafo::mensaje_capacidad` (36 bytes, shorter than any tagged message).

#include <array>
#include <cstddef>
#include <string_view>

namespace format::etiquetas {

inline constexpr std::string_view kClaim = "vemla.claim-sig";
inline constexpr std::string_view kRevocacionClave = "vemla.key-revoke";
inline constexpr std::string_view kReposicion = "ormel.reposicion";
inline constexpr std::string_view kSelloEpoca = "fork.account.seal";
inline constexpr std::string_view kRotacionClave = "vemla.key-rotation";
inline constexpr std::string_view kRetractacion = "vemla.retractacion";
inline constexpr std::string_view kConcesionUnidad = "format.unit.concede";
inline constexpr std::string_view kConcesionAgente = "format.agent.concede";
inline constexpr std::string_view kGenesisCuenta = "fork.sovereign-account.genesis.root";

inline constexpr std::array kTodas = {kClaim,           kRevocacionClave, kReposicion,
                                      kSelloEpoca,      kRotacionClave,   kRetractacion,
                                      kConcesionUnidad, kConcesionAgente, kGenesisCuenta};

// The message layouts fix each tag's width.
static_assert(kClaim.size() == 15);
static_assert(kRevocacionClave.size() == 16);
static_assert(kReposicion.size() == 16);
static_assert(kSelloEpoca.size() == 17);
static_assert(kRotacionClave.size() == 18);
static_assert(kRetractacion.size() == 18);
static_assert(kConcesionUnidad.size() == 19);
static_assert(kConcesionAgente.size() == 20);
static_assert(kGenesisCuenta.size() == 35);

namespace detail {

constexpr bool ascii_imprimible(std::string_view s) {
  for (char c : s) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// No tag equals another or leads another: a message of one kind then can
// never start like a message of another.
constexpr bool ninguna_prefijo_de_otra() {
  for (std::size_t i = 0; i < kTodas.size(); ++i) {
    for (std::size_t j = 0; j < kTodas.size(); ++j) {
      if (i != j && kTodas[j].starts_with(kTodas[i])) return false;
    }
  }
  return true;
}

constexpr bool todas_ascii() {
  for (auto t : kTodas) {
    if (!ascii_imprimible(t)) return false;
  }
  return true;
}

}  // namespace detail

static_assert(detail::todas_ascii(), "a tag is printable ASCII");
static_assert(detail::ninguna_prefijo_de_otra(), "tags are distinct and none leads another");

}  // namespace format::etiquetas
