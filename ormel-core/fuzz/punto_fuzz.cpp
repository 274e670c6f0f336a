// libFuzzer target: any bytes as a custody-point file, decoded, its
// signature checked and its roster taken. Build with clang and -DORMEL_FUZZ=ON.

#include <cstdlib>

#include "format/codec.hpp"
#include "ormel_core/punto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ormel_core;
  auto p = format::decode<Punto>(std::span(data, size));
  if (!p.ok()) return 0;
  const bool firmado = p->verificar_firma();
  const auto roster = p->roster();
  if (roster.size() > p->core.miembros.size() + 1) std::abort();
  auto again = format::decode<Punto>(format::encode(*p));
  if (!again.ok() || !(*again == *p) || again->verificar_firma() != firmado) std::abort();
  return 0;
}
