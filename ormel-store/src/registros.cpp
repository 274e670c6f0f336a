// Chains and custody points: record files under objetos/ and puntos/.

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "format/codec.hpp"
#include "fs.hpp"
#include "ormel_store/almacen.hpp"

namespace ormel_store {
namespace {

StoreError io(const fs::Errno& e) { return StoreError::io(e.value); }

template <class T>
Result<T> decodificar(std::span<const std::uint8_t> bytes, const char* contexto) {
  auto r = format::decode<T>(bytes);
  if (!r) return base::Err{StoreError::decode(r.error()).context(contexto)};
  return std::move(r).value();
}

}  // namespace

Path Almacen::cadena_path(const ormel_core::IdObjeto& id) const {
  return raiz_ / "objetos" / hex(id.bytes) / "cadena.pc";
}

Result<ormel_core::CadenaCustodia> Almacen::cargar_cadena(const ormel_core::IdObjeto& id) const {
  auto bytes = fs::read_regular(cadena_path(id));
  if (!bytes) {
    return base::Err{StoreError::plain(fmt::format("no conozco el objeto {}", hex(id.bytes)))};
  }
  return decodificar<ormel_core::CadenaCustodia>(*bytes, "deserializando cadena");
}

Result<void> Almacen::guardar_cadena(const ormel_core::IdObjeto& id,
                                     const ormel_core::CadenaCustodia& cadena) const {
  const Path path = cadena_path(id);
  if (auto made = fs::create_dirs(path.parent_path()); !made) return base::Err{io(made.error())};
  return escribir(path, format::encode(cadena));
}

Result<std::vector<ormel_core::IdObjeto>> Almacen::listar_objetos() const {
  const Path dir = raiz_ / "objetos";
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
  auto lock = fs::ExclusiveLock::acquire(privado() / (hex(id.bytes) + ".lock"));
  if (!lock) return base::Err{io(lock.error())};
  // Only a missing file means "unknown object"; a stored chain that cannot
  // be read or decoded fails the import and stays as it is.
  const Path path = cadena_path(id);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    if (auto saved = guardar_cadena(id, *importada); !saved) return base::Err{std::move(saved).error()};
    return std::pair{id, true};
  }
  auto guardada = cargar_cadena(id);
  if (!guardada) return base::Err{std::move(guardada).error()};
  guardada->fusionar(*importada);
  if (auto saved = guardar_cadena(id, *guardada); !saved) return base::Err{std::move(saved).error()};
  return std::pair{id, false};
}

Result<void> Almacen::modificar_cadena(const ormel_core::IdObjeto& id, const Cambio& cambio) const {
  auto lock = fs::ExclusiveLock::acquire(privado() / (hex(id.bytes) + ".lock"));
  if (!lock) return base::Err{io(lock.error())};
  auto cadena = cargar_cadena(id);
  if (!cadena) return base::Err{std::move(cadena).error()};
  auto nueva = cambio(std::move(*cadena));
  if (!nueva) return base::Err{std::move(nueva).error()};
  if (!nueva->has_value()) return {};
  return guardar_cadena(id, **nueva);
}

Path Almacen::punto_path(const ormel_core::IdPunto& id) const {
  return raiz_ / "puntos" / (hex(id.bytes) + ".pc");
}

Result<std::optional<ormel_core::Punto>> Almacen::cargar_punto(const ormel_core::IdPunto& id) const {
  auto bytes = fs::read_regular(punto_path(id));
  if (!bytes) {
    if (bytes.error().value == ENOENT) return std::optional<ormel_core::Punto>{};
    return base::Err{io(bytes.error()).context("leyendo punto")};
  }
  auto punto = decodificar<ormel_core::Punto>(*bytes, "deserializando punto");
  if (!punto) return base::Err{std::move(punto).error()};
  return std::optional<ormel_core::Punto>{std::move(*punto)};
}

Result<void> Almacen::guardar_punto(const ormel_core::Punto& punto) const {
  return escribir(punto_path(punto.core.id), format::encode(punto));
}

Result<std::vector<ormel_core::Punto>> Almacen::listar_puntos() const {
  const Path dir = raiz_ / "puntos";
  if (!fs::exists(dir)) return std::vector<ormel_core::Punto>{};
  auto names = fs::list_names(dir);
  if (!names) return base::Err{io(names.error())};
  std::vector<ormel_core::Punto> out;
  for (const auto& name : *names) {
    auto bytes = fs::read_regular(dir / name);
    if (!bytes) return base::Err{io(bytes.error())};
    if (auto punto = format::decode<ormel_core::Punto>(*bytes)) out.push_back(std::move(*punto));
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
