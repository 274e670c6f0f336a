// The store's side records: attestations, funds, repayment proposals,
// minutes with their seeds, and blobs.

#include <cerrno>

#include <fmt/format.h>

#include "base/archivo.hpp"
#include "comun.hpp"
#include "ormel_store/almacen.hpp"

namespace ormel_store {
namespace {

// Larger files are refused unread: a sparse file may claim any size.
constexpr std::uint64_t kMaxAval = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxFondo = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxPropuesta = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxActas = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxSemillaActas = std::uint64_t{1} << 20;
// The minutes' entries: each costs one byte in the file but a whole byte
// string once decoded, so a count and zeros would make a file under the
// size limit 67 million entries (gigabytes). The decoded bytes are bounded
// by the size limit itself: no entry holds more than the file does.
constexpr std::uint64_t kMaxEntradasActas = std::uint64_t{1} << 20;

std::string pc(const Id& id) { return hex(id) + ".pc"; }

// Why a file's content may not be decoded at all, beyond its size; none
// when it may.
using Rechazo = std::optional<std::string> (*)(const Path& path, std::span<const std::uint8_t> bytes);

// Writes a record file whose reader takes at most `limite` bytes and
// refuses what `rechazo` names. Bytes the reader would refuse are never
// written: the save fails with the reader's own text and the file that was
// there stays as it was, still readable.
Result<void> escribir(const Path& dir, const std::string& nombre, std::span<const std::uint8_t> bytes,
                      std::uint64_t limite, Rechazo rechazo = nullptr) {
  const Path path = dir / nombre;
  if (bytes.size() > limite) {
    return base::Err{StoreError::read(path, base::ReadError{EFBIG, bytes.size(), limite})};
  }
  if (rechazo) {
    if (auto por_que = rechazo(path, bytes)) return base::Err{StoreError::plain(*por_que)};
  }
  if (auto w = fs::write_atomic(dir, nombre, bytes, kModoRegistro); !w) return base::Err{io(w.error())};
  return {};
}

// A record file that may be absent: none then; any other read failure, or
// a `rechazo` of the content, is the I/O error under `leyendo`, a decode
// failure the decoder's error under `deserializando`.
template <class T>
Result<std::optional<T>> cargar_opcional(const Path& path, std::uint64_t limite, const char* leyendo,
                                         const char* deserializando, Rechazo rechazo = nullptr) {
  auto bytes = base::read_regular_file(path, limite);
  if (!bytes) {
    if (bytes.error().errnum == ENOENT) return std::optional<T>{};
    return base::Err{StoreError::read(path, bytes.error()).context(leyendo)};
  }
  if (rechazo) {
    if (auto por_que = rechazo(path, *bytes)) return base::Err{StoreError::plain(*por_que).context(leyendo)};
  }
  auto valor = decodificar<T>(*bytes, deserializando);
  if (!valor) return base::Err{std::move(valor).error()};
  return std::optional<T>{std::move(*valor)};
}

// Minutes that hold more entries than the bound; the count leads the file,
// so it is read before anything is decoded.
std::optional<std::string> demasiadas_entradas(const Path& path, std::span<const std::uint8_t> bytes) {
  format::codec::Reader r(bytes);
  std::uint64_t entradas = 0;
  if (!r.varint<64>(entradas) || entradas <= kMaxEntradasActas) return std::nullopt;
  return fmt::format("demasiadas entradas en {}: {} (límite {})", path.string(), entradas,
                     kMaxEntradasActas);
}

StoreError no_conozco_propuesta(const Id& id) {
  return StoreError::plain(fmt::format("no conozco la propuesta {}", hex(id)));
}

StoreError del_cas(const char* que, const ormel_cas::CasError& e) {
  return StoreError::plain(fmt::format("{}: {}", que, ormel_cas::to_text(e)));
}

}  // namespace

// Attestations.

Result<vemla_graph::TrustGraph> Almacen::cargar_grafo() const {
  vemla_graph::TrustGraph grafo;
  const Path dir = raiz_ / "avales";
  if (!fs::exists(dir)) return grafo;
  auto names = fs::list_names(dir);
  if (!names) return base::Err{io(names.error())};
  for (const auto& name : *names) {
    if (fs::is_temporary(name)) continue;  // a write in flight, not a record
    const Path path = dir / name;
    auto bytes = base::read_regular_file(path, kMaxAval);
    if (!bytes) return base::Err{StoreError::read(path, bytes.error())};
    auto aval = format::decode<vemla_core::attest::Attestation>(*bytes);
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
  return escribir(raiz_ / "avales", pc(aval.stable_hash()), format::encode(aval), kMaxAval);
}

// Funds.

Path Almacen::fondo_path(const Id& id) const { return raiz_ / "fondos" / pc(id); }

Result<std::optional<ormel_mutual::Fondo>> Almacen::cargar_fondo(const Id& id) const {
  return cargar_opcional<ormel_mutual::Fondo>(fondo_path(id), kMaxFondo, "leyendo fondo",
                                              "deserializando fondo");
}

Result<void> Almacen::guardar_fondo(const Id& id, const ormel_mutual::Fondo& fondo) const {
  return escribir(raiz_ / "fondos", pc(id), format::encode(fondo), kMaxFondo);
}

Result<std::vector<Id>> Almacen::listar_fondos() const {
  const Path dir = raiz_ / "fondos";
  if (!fs::exists(dir)) return std::vector<Id>{};
  auto names = fs::list_names(dir);
  if (!names) return base::Err{io(names.error())};
  std::vector<Id> out;
  for (const auto& raw : *names) {
    const std::string name = nombre_de_entrada(raw);
    if (!name.ends_with(".pc")) continue;
    if (auto id = deshex(std::string_view(name).substr(0, name.size() - 3))) out.push_back(*id);
  }
  return out;
}

// Repayment proposals.

Path Almacen::propuesta_path(const Id& id) const { return raiz_ / "reposiciones" / pc(id); }

Result<ormel_mutual::Propuesta> Almacen::cargar_propuesta(const Id& id) const {
  auto bytes = base::read_regular_file(propuesta_path(id), kMaxPropuesta);
  if (!bytes) return base::Err{no_conozco_propuesta(id)};
  auto p = decodificar<ormel_mutual::Propuesta>(*bytes, "deserializando propuesta");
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
  auto bytes = base::read_regular_file(path, kMaxPropuesta);
  if (bytes) {
    if (auto guardada = format::decode<ormel_mutual::Propuesta>(*bytes);
        guardada && guardada->reposicion == p.reposicion) {
      unida.firmar(guardada->firmas);
    }
  } else if (bytes.error().errnum != ENOENT) {
    return base::Err{StoreError::read(path, bytes.error()).context("leyendo propuesta")};
  }
  // A proposal full to the bound takes no more approvals: a save beyond it
  // is refused before anything is written, so the file stays readable.
  return escribir(raiz_ / "reposiciones", pc(id), format::encode(unida), kMaxPropuesta);
}

// Minutes.

Result<std::optional<ormel_actas::Actas>> Almacen::cargar_actas(const Id& id) const {
  return cargar_opcional<ormel_actas::Actas>(raiz_ / "actas" / pc(id), kMaxActas, "leyendo actas",
                                             "deserializando actas", demasiadas_entradas);
}

Result<void> Almacen::guardar_actas(const Id& id, const ormel_actas::Actas& actas) const {
  return escribir(raiz_ / "actas", pc(id), format::encode(actas), kMaxActas, demasiadas_entradas);
}

Result<Id> Almacen::semilla_actas(const Id& id) const {
  const Path dir = raiz_ / "actas";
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
