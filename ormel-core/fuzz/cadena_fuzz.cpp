// libFuzzer target: any bytes as a chain file, through everything a loaded
// chain goes through. Build with clang and -DORMEL_FUZZ=ON.

#include <cstdlib>

#include "format/codec.hpp"
#include "ormel_core/grafo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ormel_core;
  auto c = format::decode<CadenaCustodia>(std::span(data, size));
  if (!c.ok()) return 0;
  Informe r = c->verificar();
  grafo::GrafoCustodia g(*c);
  if (r.aplicados > c->movimientos.size() || g.nodos().size() != c->movimientos.size() + 1) std::abort();
  CadenaCustodia copia = *c;
  copia.fusionar(*c);
  auto again = format::decode<CadenaCustodia>(format::encode(*c));
  if (!again.ok() || !(*again == *c)) std::abort();
  return 0;
}
