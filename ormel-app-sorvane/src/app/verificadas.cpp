/*
 * Keeps one mutex-guarded table for the process, keyed by the hash of a chain's encoding; each
 * load replaces it whole, and lookups copy entries out.
 */
#include "verificadas.hpp"

#include <map>
#include <mutex>

#include "format/codec.hpp"
#include "format/hash.hpp"

namespace ormel_app_sorvane::app::verificadas {
namespace {

constexpr std::size_t kMaximo = 4096;

struct Guardadas {
  std::mutex mu;
  std::map<ormel_core::Hash, ormel_core::Firmas> por_huella;
};

Guardadas& guardadas() {
  static Guardadas* g = new Guardadas();  // used by task threads until exit
  return *g;
}

}  // namespace

ormel_core::Hash huella(const ormel_core::CadenaCustodia& cadena) {
  return format::cable::hash(format::encode(cadena));
}

void guardar(std::vector<std::pair<ormel_core::Hash, ormel_core::Firmas>> de_la_carga) {
  std::map<ormel_core::Hash, ormel_core::Firmas> nuevas;
  for (auto& [h, f] : de_la_carga) {
    // Once 4096 distinct digests are in, the rest is dropped; a repeated digest takes no place and
    // keeps its first checks.
    if (nuevas.size() == kMaximo) break;
    nuevas.emplace(h, std::move(f));
  }
  Guardadas& g = guardadas();
  std::lock_guard lock(g.mu);
  g.por_huella = std::move(nuevas);
}

std::optional<ormel_core::Firmas> buscar(const ormel_core::Hash& h) {
  Guardadas& g = guardadas();
  std::lock_guard lock(g.mu);
  auto it = g.por_huella.find(h);
  if (it == g.por_huella.end()) return std::nullopt;
  // Copied while the lock is still held, because the next guardar replaces the map and invalidates
  // the iterator.
  return it->second;
}

}  // namespace ormel_app_sorvane::app::verificadas
