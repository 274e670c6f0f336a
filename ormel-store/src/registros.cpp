// Chains and custody points: record files under objetos/ and puntos/.

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/archivo.hpp"
#include "format/codec.hpp"
#include "comun.hpp"
#include "ormel_store/almacen.hpp"

namespace ormel_store {
namespace {

StoreError no_conozco(const ormel_core::IdObjeto& id) {
  return StoreError::plain(fmt::format("no conozco el objeto {}", hex(id.bytes)));
}

// The object's lock.
Result<fs::ExclusiveLock> bloquear(const Path& raiz, const ormel_core::IdObjeto& id) {
  return ormel_store::bloquear(raiz, hex(id.bytes) + ".lock");
}

}  // namespace

Result<fs::ExclusiveLock> bloquear(const Path& raiz, const std::string& nombre) {
  if (auto made = fs::create_dirs(raiz / kPrivado); !made) return base::Err{io(made.error())};
  auto root = fs::Dir::open(raiz);
  if (!root) return base::Err{io(root.error())};
  auto dir = fs::Dir::open_no_follow(*root, kPrivado);
  if (!dir) return base::Err{io(dir.error())};
  auto lock = fs::ExclusiveLock::acquire(*dir, nombre);
  if (!lock) return base::Err{io(lock.error())};
  return std::move(lock).value();
}

Path Almacen::cadena_path(const ormel_core::IdObjeto& id) const { return kCadena.ruta(raiz_, id.bytes); }

Result<ormel_core::CadenaCustodia> Almacen::cargar_cadena(const ormel_core::IdObjeto& id) const {
  const Path path = cadena_path(id);
  auto bytes = base::read_regular_file(path, kCadena.limite);
  if (!bytes) return base::Err{no_conozco(id)};
  return decodificar_registro<ormel_core::CadenaCustodia>(kCadena, path, *bytes);
}

Result<ormel_core::CadenaCustodia> Almacen::cargar_propia(const ormel_core::IdObjeto& id) const {
  auto cadena = cargar_cadena(id);
  // A copy filed under the wrong id, or zeros that decode as some birth:
  // movements signed onto it would never apply.
  if (cadena && cadena->nacimiento.id() != id) return base::Err{no_conozco(id)};
  return cadena;
}

Result<void> Almacen::guardar_cadena(const ormel_core::IdObjeto& id,
                                     const ormel_core::CadenaCustodia& cadena) const {
  // A merged chain may pass what its reader takes: saved, the object
  // would be unknown from then on.
  auto bytes = a_guardar(kCadena, cadena_path(id), cadena);
  if (!bytes) return base::Err{std::move(bytes).error()};
  auto objetos = fs::Dir::open(raiz_ / kCadena.directorio);
  if (!objetos) return base::Err{io(objetos.error())};
  const std::string nombre = hex(id.bytes);
  // An existing object's directory is written in place, never through a
  // link; a new object's appears with its chain already inside.
  for (int intento = 0;; ++intento) {
    auto dir = fs::Dir::open_no_follow(*objetos, nombre);
    if (dir) {
      fs::remove_stale_temporaries(dir->path());
      if (auto w = fs::write_atomic(*dir, kCadena.archivo, *bytes, kModoRegistro); !w) return base::Err{io(w.error())};
      return {};
    }
    if (dir.error().value != ENOENT) return base::Err{io(dir.error())};
    auto nuevo = fs::publish_dir_with_file(*objetos, nombre, kCadena.archivo, *bytes, kModoRegistro);
    if (nuevo) return {};
    // Another writer made the directory first: write into it.
    if (nuevo.error().value != EEXIST || intento > 0) return base::Err{io(nuevo.error())};
  }
}

Result<std::vector<ormel_core::IdObjeto>> Almacen::listar_objetos() const {
  const Path dir = raiz_ / kCadena.directorio;
  if (!fs::exists(dir)) return std::vector<ormel_core::IdObjeto>{};
  auto names = fs::list_names(dir);
  if (!names) return base::Err{io(names.error())};
  std::vector<ormel_core::IdObjeto> out;
  for (const auto& name : *names) {
    if (auto bytes = deshex(name)) out.push_back(ormel_core::IdObjeto{*bytes});
  }
  return out;
}

Result<std::vector<std::uint8_t>> Almacen::exportar_cadena(const ormel_core::IdObjeto& id) const {
  auto cadena = cargar_cadena(id);
  if (!cadena) return base::Err{std::move(cadena).error()};
  return format::encode(*cadena);
}

Result<std::pair<ormel_core::IdObjeto, bool>> Almacen::importar_cadena(
    std::span<const std::uint8_t> bytes) const {
  auto importada =
      decodificar<ormel_core::CadenaCustodia>(bytes, "deserializando cadena importada");
  if (!importada) return base::Err{std::move(importada).error()};
  const ormel_core::IdObjeto id = importada->nacimiento.id();

  // Under the object's lock, so an import never loses a movement that a take
  // or return appends at the same moment.
  auto lock = bloquear(raiz_, id);
  if (!lock) return base::Err{std::move(lock).error()};
  // Only a missing file means "unknown object"; a stored chain that cannot
  // be read or decoded, or that is another object's, fails the import and
  // stays as it is.
  const Path path = cadena_path(id);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    if (auto saved = guardar_cadena(id, *importada); !saved) return base::Err{std::move(saved).error()};
    return std::pair{id, true};
  }
  auto guardada = cargar_propia(id);
  if (!guardada) return base::Err{std::move(guardada).error()};
  guardada->fusionar(*importada);
  if (auto saved = guardar_cadena(id, *guardada); !saved) return base::Err{std::move(saved).error()};
  return std::pair{id, false};
}

Result<void> Almacen::modificar_cadena(const ormel_core::IdObjeto& id, const Cambio& cambio) const {
  auto lock = bloquear(raiz_, id);
  if (!lock) return base::Err{std::move(lock).error()};
  auto cadena = cargar_propia(id);
  if (!cadena) return base::Err{std::move(cadena).error()};
  auto nueva = cambio(std::move(*cadena));
  if (!nueva) return base::Err{std::move(nueva).error()};
  if (!nueva->has_value()) return {};
  return guardar_cadena(id, **nueva);
}

Path Almacen::punto_path(const ormel_core::IdPunto& id) const { return kPunto.ruta(raiz_, id.bytes); }

Result<std::optional<ormel_core::Punto>> Almacen::cargar_punto(const ormel_core::IdPunto& id) const {
  return cargar_opcional<ormel_core::Punto>(kPunto, punto_path(id), "leyendo punto");
}

Result<void> Almacen::guardar_punto(const ormel_core::Punto& punto) const {
  // One point past the bound would fail every listing of the points, and
  // with it every take and return.
  return escribir(kPunto, raiz_, punto.core.id.bytes, punto);
}

Result<std::vector<ormel_core::Punto>> Almacen::listar_puntos() const {
  const Path dir = raiz_ / kPunto.directorio;
  if (!fs::exists(dir)) return std::vector<ormel_core::Punto>{};
  auto names = fs::list_names(dir);
  if (!names) return base::Err{io(names.error())};
  std::vector<ormel_core::Punto> out;
  for (const auto& name : *names) {
    // Anything else (a write in flight, a stray file) holds no point.
    if (!id_de_archivo(kPunto, name)) continue;
    auto bytes = base::read_regular_file(dir / name, kPunto.limite);
    if (!bytes) return base::Err{no_pude_leer(dir / name, bytes.error())};
    if (auto punto = decodificar_registro<ormel_core::Punto>(kPunto, dir / name, *bytes)) {
      out.push_back(std::move(*punto));
    }
  }
  return out;
}

Result<Rosters> Almacen::rosters() const {
  auto puntos = listar_puntos();
  if (!puntos) return base::Err{std::move(puntos).error()};
  Rosters out;
  for (const auto& p : *puntos) {
    if (p.verificar_firma()) out.insert_or_assign(p.core.id, p.roster());
  }
  return out;
}

}  // namespace ormel_store
