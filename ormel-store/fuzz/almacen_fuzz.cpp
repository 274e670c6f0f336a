// libFuzzer target: a small store whose files come from the input, through
// every read the application makes. Build with clang and -DORMEL_FUZZ=ON.
//
// The input is a list of files: one byte choosing the path, two bytes of
// length (little-endian), then the content.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "format/codec.hpp"
#include "ormel_store/almacen.hpp"

namespace {

namespace fsys = std::filesystem;

const char* const kRutas[] = {
    "identidad/activa",
    "identidad/ana.seed",
    "identidad/",  // the name follows, then the seed
    "puntos/a.pc",
    "puntos/b.pc",
    "objetos/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/cadena.pc",
    "objetos/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/cadena.pc",
};

const fsys::path& raiz() {
  static const fsys::path r = [] {
    std::string templ = (fsys::temp_directory_path() / "ormel-store-fuzz-XXXXXX").string();
    return fsys::path(::mkdtemp(templ.data()));
  }();
  return r;
}

void escribir(const fsys::path& p, std::string_view bytes) {
  std::error_code ec;
  fsys::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  fsys::remove_all(raiz() / "s", ec);
  const fsys::path s = raiz() / "s";
  std::string ultimo;
  for (std::size_t i = 0; i + 3 <= size;) {
    const std::size_t ruta = data[i] % std::size(kRutas);
    const std::size_t n = std::min<std::size_t>(data[i + 1] | (data[i + 2] << 8), size - i - 3);
    const std::string_view bytes(reinterpret_cast<const char*>(data + i + 3), n);
    i += 3 + n;
    if (ruta == 2) {
      // A free name (no "/" or NUL, which the store refuses before any path).
      const std::string nombre(bytes.substr(0, bytes.find_first_of(std::string_view("/\0", 2))));
      escribir(s / "identidad" / (nombre + ".seed"), bytes.substr(nombre.size()));
    } else {
      escribir(s / kRutas[ruta], bytes);
    }
    ultimo.assign(bytes);
  }
  auto a = ormel_store::Almacen::abrir_en(s);
  if (!a) return 0;
  (void)a->listar_identidades();
  (void)a->keypair_activo();
  auto rosters = a->rosters();
  if (auto ids = a->listar_objetos()) {
    for (const auto& id : *ids) {
      auto c = a->cargar_cadena(id);
      if (!c) continue;
      (void)c->verificar_con_rosters(rosters ? *rosters : ormel_store::Rosters{});
      auto exportada = a->exportar_cadena(id);
      if (!exportada || *exportada != format::encode(*c)) std::abort();
    }
  }
  // The last file's bytes also arrive as an import.
  const std::span<const std::uint8_t> importada(reinterpret_cast<const std::uint8_t*>(ultimo.data()), ultimo.size());
  if (auto r = a->importar_cadena(importada)) {
    if (!a->cargar_cadena(r->first)) std::abort();
  }
  return 0;
}
