#include "fork_proof/fork_proof.hpp"

#include <algorithm>

namespace fork_proof {

bool ForkProof::verificar() const {
  if (entrada_a.numero != numero || entrada_b.numero != numero) return false;
  if (entrada_a.previo != previo || entrada_b.previo != previo) return false;
  if (entrada_a.hash() == entrada_b.hash()) return false;
  return entrada_a.verificar_firma(autor) && entrada_b.verificar_firma(autor);
}

namespace {

// Whether two entries have the same digest. The digest's input is the
// fixed-width `numero`, the 32 bytes of `previo`, then the payload, so two
// entries have the same input exactly when these three fields are equal;
// comparing them answers without hashing (a BLAKE3 collision aside).
bool mismo_resumen(const EntradaFirmada& x, const EntradaFirmada& y) {
  return x.numero == y.numero && x.previo == y.previo && x.carga == y.carga;
}

}  // namespace

std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b) {
  if (a.autor != b.autor) return std::nullopt;
  const std::size_t comunes = std::min(a.entradas.size(), b.entradas.size());
  for (std::size_t i = 0; i < comunes; ++i) {
    const EntradaFirmada& x = a.entradas[i];
    const EntradaFirmada& y = b.entradas[i];
    if (mismo_resumen(x, y)) continue;
    if (x.previo != y.previo) return std::nullopt;
    return ForkProof{x, y, a.autor, x.numero, x.previo};
  }
  return std::nullopt;
}

}  // namespace fork_proof
