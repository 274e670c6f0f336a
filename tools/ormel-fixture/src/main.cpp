// ormel-fixture DESCRIPTION.json STORE_DIR
// Writes a store from a description; see ormel_fixture/fixture.hpp.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "ormel_fixture/fixture.hpp"

// Exits with 2 for wrong usage, 1 when reading the description, opening the store or writing it
// reports an error, and 0 once everything is written, so a script can go by the status alone.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: ormel-fixture DESCRIPCION.json DIRECTORIO\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ormel-fixture: no puedo leer %s\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  auto almacen = ormel_store::Almacen::abrir_en(argv[2]);
  if (!almacen) {
    std::fprintf(stderr, "ormel-fixture: %s\n", almacen.error().full().c_str());
    return 1;
  }
  // Read once, so that every relative time in the description counts from the same moment and the
  // gaps between them hold exactly.
  const auto ahora = static_cast<std::uint64_t>(std::time(nullptr));
  auto r = ormel_fixture::escribir(text, *almacen, ahora);
  if (!r) {
    std::fprintf(stderr, "ormel-fixture: %s\n", r.error().c_str());
    return 1;
  }
  for (const auto& o : r->objetos)
    fmt::print("{}  {} ({} movimientos)\n", ormel_store::hex(o.id.bytes), o.nombre, o.movimientos);
  return 0;
}
