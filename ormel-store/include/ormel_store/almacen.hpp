#pragma once
// The on-disk store: a root directory with one subdirectory per kind of
// record. A handle holds only the root path; every operation reads or writes
// files and returns, so each task opens its own.
//
// Every record file is replaced atomically (temporary file beside it,
// flush, rename), and a read-modify-write of one chain runs under an
// exclusive lock of that object (`modificar_cadena`). A save whose bytes
// its kind's reader would refuse (`registro.hpp`: over the size bound, too
// many entries, not decoding) fails with the reader's text before anything
// is written. A store one may only
// read can be opened and read: nothing is written before the first write.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "ormel_core/cadena.hpp"
#include "ormel_core/informe.hpp"
#include "ormel_actas/actas.hpp"
#include "ormel_cas/cas.hpp"
#include "ormel_cas/fs_backend.hpp"
#include "ormel_core/punto.hpp"
#include "ormel_mutual/fondo.hpp"
#include "ormel_mutual/reposicion.hpp"
#include "ormel_store/error.hpp"
#include "vemla_core/attest.hpp"
#include "vemla_core/keypair.hpp"
#include "vemla_graph/trust_graph.hpp"

namespace ormel_store {

template <class T>
using Result = base::Result<T, StoreError>;

using Path = std::filesystem::path;
using Clave = ormel_core::Clave;
using Rosters = ormel_core::MapaRosters;
using Id = base::Bytes32;
using Blobs = ormel_cas::Cas<ormel_cas::fs_backend::FsBackend>;

// The subdirectories, in the order `abrir` creates them.
inline constexpr std::string_view kSubdirectorios[] = {
    "identidad", "objetos", "blobs", "puntos", "avales", "fondos", "reposiciones", "actas"};

// The store's private directory under the root: the lock files, made on
// the first write. Its name begins with "." and no listing ever reads it.
inline constexpr std::string_view kPrivado = ".privado";

// Text form of identifiers: two lower-case hex digits per byte.
std::string hex(std::span<const std::uint8_t> bytes);
// Trimmed of Unicode white space, exactly 64 digits of either case.
std::optional<base::Bytes32> deshex(std::string_view text);

// 32 bytes from "/dev/urandom".
Result<vemla_core::Seed> semilla_azarosa();

class Almacen {
 public:
  // Root: ORMEL_HOME verbatim when present, else HOME + ".local/share/ormel";
  // creates the subdirectories when missing (owner-only), and removes what
  // dead writers left behind where it may.
  static Result<Almacen> abrir();
  // The same over a given root (tests and tools).
  static Result<Almacen> abrir_en(Path raiz);

  const Path& raiz() const { return raiz_; }

  // Chains.
  Result<ormel_core::CadenaCustodia> cargar_cadena(const ormel_core::IdObjeto& id) const;
  Result<void> guardar_cadena(const ormel_core::IdObjeto& id,
                              const ormel_core::CadenaCustodia& cadena) const;
  Result<std::vector<ormel_core::IdObjeto>> listar_objetos() const;
  Result<std::vector<std::uint8_t>> exportar_cadena(const ormel_core::IdObjeto& id) const;
  // Saves an imported chain, merged into the stored one when there is one;
  // `nuevo` tells whether the object was unknown.
  Result<std::pair<ormel_core::IdObjeto, bool>> importar_cadena(
      std::span<const std::uint8_t> bytes) const;

  // A read-modify-write of one stored chain under an exclusive lock of that
  // object: loads the chain, hands it to `cambio`, and saves what it returns
  // before the lock is released. `cambio` returning nullopt saves nothing; an
  // error from it is returned as it is. An object with no chain, or whose
  // stored chain is another object's, fails with the load error ("no conozco
  // el objeto …") and creates nothing.
  using Cambio = std::function<Result<std::optional<ormel_core::CadenaCustodia>>(
      ormel_core::CadenaCustodia)>;
  Result<void> modificar_cadena(const ormel_core::IdObjeto& id, const Cambio& cambio) const;

  // Custody points.
  Path punto_path(const ormel_core::IdPunto& id) const;
  Result<std::optional<ormel_core::Punto>> cargar_punto(const ormel_core::IdPunto& id) const;
  Result<void> guardar_punto(const ormel_core::Punto& punto) const;
  Result<std::vector<ormel_core::Punto>> listar_puntos() const;
  // Member keys of every point whose own signature verifies; among points
  // with one id the last listed wins.
  Result<Rosters> rosters() const;

  // Identities. The active identity's files (activa and the seed) must be
  // the current user's and not writable by others, and the seed's name no
  // link, or loading it fails. A name is refused, when made or used, if it
  // holds "/" or NUL, is not UTF-8, or begins or ends with white space (the
  // reading trims it); the empty name is allowed.
  Path seed_path(std::string_view nombre) const;
  Result<std::string> identidad_activa() const;
  Result<std::pair<std::string, vemla_core::Keypair>> keypair_activo() const;
  Result<vemla_core::Keypair> crear_identidad(std::string_view nombre) const;
  Result<void> usar_identidad(std::string_view nombre) const;
  Result<std::vector<std::string>> listar_identidades() const;

  // Attestations, one per file named by its stable hash, in name-byte
  // order; the graph takes them in that order. Files that do not decode are
  // skipped; one that cannot be read (a subdirectory, a FIFO) fails it.
  Result<vemla_graph::TrustGraph> cargar_grafo() const;
  // Only an attestation that verifies is saved: the stable hash leaves
  // `attester` out, so an unverified copy with another `attester` would
  // replace the valid file under the same name.
  Result<void> guardar_aval(const vemla_core::attest::Attestation& aval) const;

  // Funds, under ids the caller chooses. The store saves a fund as it is
  // given: two writers executing against one fund file keep only the last
  // one's record.
  Path fondo_path(const Id& id) const;
  Result<std::optional<ormel_mutual::Fondo>> cargar_fondo(const Id& id) const;
  Result<void> guardar_fondo(const Id& id, const ormel_mutual::Fondo& fondo) const;
  // Names "<hex>.pc" (trimmed, either case), in name-byte order.
  Result<std::vector<Id>> listar_fondos() const;

  // Repayment proposals, under their repayment's id.
  Path propuesta_path(const Id& id) const;
  // A file that holds another repayment's proposal is unknown too ("no
  // conozco la propuesta …"), as a file that cannot be read.
  Result<ormel_mutual::Propuesta> cargar_propuesta(const Id& id) const;
  // Under an exclusive lock of the proposal, the stored proposal's
  // approvals are added to this one's (`Propuesta::firmar`) before the file
  // is replaced, so no member's approval is lost to a concurrent save; a
  // stored file that does not decode, or is another repayment's, is simply
  // replaced, and one that cannot be read fails the save ("leyendo
  // propuesta" over the read error) and stays as it is.
  Result<void> guardar_propuesta(const ormel_mutual::Propuesta& p) const;

  // Minutes and their seeds, under ids the caller chooses. Minutes of more
  // entries than the reader's bound are a read failure, refused before
  // anything is decoded.
  Result<std::optional<ormel_actas::Actas>> cargar_actas(const Id& id) const;
  Result<void> guardar_actas(const Id& id, const ormel_actas::Actas& actas) const;
  // Made on first use (created exclusively, owner-only) and stable after:
  // every caller, racing ones too, gets the one stored seed. Read under the
  // identity seeds' rule: a link in its place, or a file of another user or
  // writable by others, is refused ("actas {hex}: el archivo … no es solo
  // tuyo").
  Result<Id> semilla_actas(const Id& id) const;

  // Blobs, through the content-addressed store over blobs/.
  Result<Blobs> blobs() const;
  Result<Id> guardar_blob(const Path& ruta) const;
  Result<Id> guardar_bytes(std::span<const std::uint8_t> bytes) const;
  Result<std::optional<std::vector<std::uint8_t>>> leer_blob(const Id& id) const;

 private:
  explicit Almacen(Path raiz) : raiz_(std::move(raiz)) {}
  Path privado() const { return raiz_ / kPrivado; }
  Path cadena_path(const ormel_core::IdObjeto& id) const;
  // `cargar_cadena`, refusing a chain whose birth names another object.
  Result<ormel_core::CadenaCustodia> cargar_propia(const ormel_core::IdObjeto& id) const;

  Path raiz_;
};

}  // namespace ormel_store
