// The store's side records: attestations, funds, repayment proposals,
// minutes with their seeds, and blobs.

#include <cerrno>

#include <fmt/format.h>

#include "base/archivo.hpp"
#include "comun.hpp"
#include "ormel_store/almacen.hpp"

namespace ormel_store {
namespace {

constexpr std::uint64_t kMaxSemillaActas = std::uint64_t{1} << 20;

StoreError no_conozco_propuesta(const Id& id) {
  return StoreError::plain(fmt::format("no conozco la propuesta {}", hex(id)));
}

StoreError del_cas(const char* que, const ormel_cas::CasError& e) {
  return StoreError::plain(fmt::format("{}: {}", que, ormel_cas::to_text(e)));
}

}  // namespace

std::optional<StoreError> entradas_de_mas(const Registro& r, const Path& path,
                                          std::span<const std::uint8_t> bytes) {
  // The counts lead what they count, so they are read before anything is
  // decoded; bytes that end early or do not read as counts are the
  // decoder's to refuse.
  format::codec::Reader reader(bytes);
  std::uint64_t entradas = 0;
  const auto de_mas = [&] {
    return StoreError::plain(
        fmt::format("demasiadas entradas en {}: {} (límite {})", path.string(), entradas, r.max_entradas));
  };
  const auto cuenta = [&] { return reader.varint<64>(entradas); };
  const auto saltar = [&](std::uint64_t n) {
    std::uint64_t valor = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!reader.varint<64>(valor)) return false;
    }
    return true;
  };
  switch (r.cuentas) {
    case Cuentas::ninguna:
      return std::nullopt;
    case Cuentas::primera:
      if (cuenta() && entradas > r.max_entradas) return de_mas();
      return std::nullopt;
    case Cuentas::escrow: {
      // Replicas with their starting amounts, the rows, each row, then the
      // spendings.
      if (!cuenta()) return std::nullopt;
      if (entradas > r.max_entradas) return de_mas();
      if (!saltar(entradas) || !cuenta()) return std::nullopt;
      if (entradas > r.max_entradas) return de_mas();
      const std::uint64_t filas = entradas;
      for (std::uint64_t i = 0; i < filas; ++i) {
        if (!cuenta()) return std::nullopt;
        if (entradas > r.max_entradas) return de_mas();
        if (!saltar(entradas)) return std::nullopt;
      }
      if (cuenta() && entradas > r.max_entradas) return de_mas();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Attestations.

Result<vemla_graph::TrustGraph> Almacen::cargar_grafo() const {
  vemla_graph::TrustGraph grafo;
  const Path dir = raiz_ / kAval.directorio;
  if (!fs::exists(dir)) return grafo;
  auto names = fs::list_names(dir);
  if (!names) return base::Err{io(names.error())};
  for (const auto& name : *names) {
    // Anything else (a write in flight, a stray file) holds no attestation.
    if (!id_de_archivo(kAval, name)) continue;
    const Path path = dir / name;
    auto bytes = base::read_regular_file(path, kAval.limite);
    if (!bytes) return base::Err{no_pude_leer(path, bytes.error())};
    auto aval = decodificar_registro<vemla_core::attest::Attestation>(kAval, path, *bytes);
    if (!aval) continue;
    // The graph's own verdict is not the store's business.
    (void)grafo.add_attestation(std::move(*aval));
  }
  return grafo;
}

Result<void> Almacen::guardar_aval(const vemla_core::attest::Attestation& aval) const {
  if (auto v = aval.verify(); !v) {
    return base::Err{
        StoreError::plain(std::string(vemla_core::to_text(v.error()))).context("verificando aval")};
  }
  // The graph leaves out, unsaid, a file that does not decode.
  return escribir(kAval, raiz_, aval.stable_hash(), aval);
}

// Funds.

Path Almacen::fondo_path(const Id& id) const { return kFondo.ruta(raiz_, id); }

Result<std::optional<ormel_mutual::Fondo>> Almacen::cargar_fondo(const Id& id) const {
  return cargar_opcional<ormel_mutual::Fondo>(kFondo, fondo_path(id), "leyendo fondo");
}

Result<void> Almacen::guardar_fondo(const Id& id, const ormel_mutual::Fondo& fondo) const {
  return escribir(kFondo, raiz_, id, fondo);
}

Result<std::vector<Id>> Almacen::listar_fondos() const {
  const Path dir = raiz_ / kFondo.directorio;
  if (!fs::exists(dir)) return std::vector<Id>{};
  auto names = fs::list_names(dir);
  if (!names) return base::Err{io(names.error())};
  std::vector<Id> out;
  for (const auto& name : *names) {
    if (auto id = id_de_archivo(kFondo, name)) out.push_back(*id);
  }
  return out;
}

// Repayment proposals.

Path Almacen::propuesta_path(const Id& id) const { return kPropuesta.ruta(raiz_, id); }

Result<ormel_mutual::Propuesta> Almacen::cargar_propuesta(const Id& id) const {
  const Path path = propuesta_path(id);
  auto bytes = base::read_regular_file(path, kPropuesta.limite);
  if (!bytes) return base::Err{no_conozco_propuesta(id)};
  auto p = decodificar_registro<ormel_mutual::Propuesta>(kPropuesta, path, *bytes);
  // A copy filed under another id is not this proposal: a caller that
  // records the ids it paid would record this id while paying the other.
  if (p && p->reposicion.id() != id) return base::Err{no_conozco_propuesta(id)};
  return p;
}

Result<void> Almacen::guardar_propuesta(const ormel_mutual::Propuesta& p) const {
  const Id id = p.reposicion.id();
  auto lock = bloquear(raiz_, "propuesta-" + hex(id) + ".lock");
  if (!lock) return base::Err{std::move(lock).error()};
  ormel_mutual::Propuesta unida = p;
  // Approvals only ever grow: what another writer saved meanwhile stays.
  // Only a file that is absent, does not decode or is another repayment's
  // holds none of them; one that cannot be read (another user's, a failing
  // disk, over the limit) fails the save and stays as it is.
  const Path path = propuesta_path(id);
  auto bytes = base::read_regular_file(path, kPropuesta.limite);
  if (bytes) {
    if (auto guardada = decodificar_registro<ormel_mutual::Propuesta>(kPropuesta, path, *bytes);
        guardada && guardada->reposicion == p.reposicion) {
      unida.firmar(guardada->firmas);
    }
  } else if (bytes.error().errnum != ENOENT) {
    return base::Err{StoreError::read(path, bytes.error()).context("leyendo propuesta")};
  }
  // A proposal full to the bound takes no more approvals, and one its
  // reader cannot decode none at all: such a save is refused before
  // anything is written, so the file and its approvals stay readable.
  return escribir(kPropuesta, raiz_, id, unida);
}

// Minutes.

Result<std::optional<ormel_actas::Actas>> Almacen::cargar_actas(const Id& id) const {
  return cargar_opcional<ormel_actas::Actas>(kActas, kActas.ruta(raiz_, id), "leyendo actas");
}

Result<void> Almacen::guardar_actas(const Id& id, const ormel_actas::Actas& actas) const {
  return escribir(kActas, raiz_, id, actas);
}

Result<Id> Almacen::semilla_actas(const Id& id) const {
  const Path dir = raiz_ / kActas.directorio;
  const std::string nombre = hex(id) + ".seed";
  if (!fs::exists(dir / nombre)) {
    auto semilla = semilla_azarosa();
    if (!semilla) return base::Err{std::move(semilla).error()};
    auto d = fs::Dir::open(dir);
    if (!d) return base::Err{io(d.error())};
    // Published only where nothing is: a first use that loses the race
    // reads the winner's seed below.
    auto creada = fs::create_exclusive(*d, nombre, *semilla, 0600);
    if (creada) return *semilla;
    if (creada.error().value != EEXIST) return base::Err{io(creada.error())};
  }
  // It keys the minutes: read under the rule of identity seeds.
  auto bytes = leer_semilla(dir / nombre, kMaxSemillaActas);
  if (!bytes) {
    if (!bytes.error()) return base::Err{no_es_solo_tuyo("actas " + hex(id), dir / nombre)};
    return base::Err{StoreError::read(dir / nombre, *bytes.error())};
  }
  if (bytes->size() != 32) return base::Err{StoreError::plain("semilla de actas corrupta")};
  Id semilla{};
  std::copy(bytes->begin(), bytes->end(), semilla.begin());
  std::fill(bytes->begin(), bytes->end(), 0);
  return semilla;
}

// Blobs.

Result<Blobs> Almacen::blobs() const {
  auto backend = ormel_cas::fs_backend::FsBackend::abrir(raiz_ / "blobs");
  if (!backend) return base::Err{del_cas("abriendo CAS de fotos", backend.error())};
  return Blobs{std::move(*backend)};
}

Result<Id> Almacen::guardar_blob(const Path& ruta) const {
  auto bytes = base::read_regular_file(ruta, ormel_cas::fs_backend::kMaxBlob);
  if (!bytes) {
    return base::Err{
        StoreError::read(ruta, bytes.error()).context(fmt::format("leyendo foto {}", ruta.string()))};
  }
  auto cas = blobs();
  if (!cas) return base::Err{std::move(cas).error()};
  auto id = cas->put(*bytes);
  if (!id) return base::Err{del_cas("guardando foto en el CAS", id.error())};
  return *id;
}

Result<Id> Almacen::guardar_bytes(std::span<const std::uint8_t> bytes) const {
  auto cas = blobs();
  if (!cas) return base::Err{std::move(cas).error()};
  auto id = cas->put(bytes);
  if (!id) return base::Err{del_cas("guardando contenido en el CAS", id.error())};
  return *id;
}

Result<std::optional<std::vector<std::uint8_t>>> Almacen::leer_blob(const Id& id) const {
  auto cas = blobs();
  if (!cas) return base::Err{std::move(cas).error()};
  auto blob = cas->get(id);
  if (!blob) return base::Err{del_cas("leyendo foto del CAS", blob.error())};
  return std::move(*blob);
}

}  // namespace ormel_store
