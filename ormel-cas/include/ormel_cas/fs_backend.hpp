#pragma once
// A back end of one file per blob in one directory: the key is the file's
// name, the file holds exactly the blob's bytes. Holds nothing but the
// directory's path and takes no locks; handles over one directory may be
// used from any number of threads and processes.

#include <filesystem>

#include "ormel_cas/backend.hpp"

namespace ormel_cas::fs_backend {

// A blob file larger than this is refused unread (a sparse file may claim
// any size); photos stay far below it.
inline constexpr std::uint64_t kMaxBlob = std::uint64_t{256} << 20;

class FsBackend {
 public:
  // Creates the directory and any missing parents.
  static Result<FsBackend> abrir(std::filesystem::path raiz);
  // Removes from `raiz` the temporary files of writers that died mid-write
  // (a live writer's stay). Failures are ignored: a directory one may only
  // read keeps them.
  static void quitar_temporales_muertos(const std::filesystem::path& raiz);

  const std::filesystem::path& raiz() const { return raiz_; }

  // A key that is empty, "." or "..", or holds "/" or NUL would name
  // another file than its own: `leer`, `escribir` and `borrar` refuse it
  // with `Backend` "clave de blob no válida", `existe` answers false.
  //
  // Only a regular file is read: a directory, FIFO or device under a key
  // is a failure, never a blocked read.
  Result<std::optional<Bytes>> leer(std::string_view key) const;
  // Through a temporary file beside the blob ("<key>.tmp-<pid>-<random>",
  // created exclusively), flushed, renamed over the key's file, then the
  // directory flushed; the temporary file is removed on failure. Two writes
  // of one key never touch each other's file, and a crash never leaves a
  // short blob under the key. A blob over `kMaxBlob`, which `leer` would
  // refuse, is refused with `leer`'s own text and nothing is written; so
  // is a key of the temporaries' form (`base::fs::is_temporary`), which the
  // next sweep of dead writers' temporaries would remove, with `Backend`
  // "clave de blob no válida: tiene la forma de un archivo temporal".
  Result<void> escribir(std::string_view key, std::span<const std::uint8_t> bytes) const;
  // True when the key's path can be examined.
  Result<bool> existe(std::string_view key) const;
  Result<void> borrar(std::string_view key) const;
  // Every entry whose name is UTF-8 (temporary files and subdirectories
  // too), in name-byte order; none for an absent directory.
  Result<std::vector<std::string>> claves() const;

 private:
  explicit FsBackend(std::filesystem::path raiz) : raiz_(std::move(raiz)) {}
  std::filesystem::path raiz_;
};

static_assert(BlobBackend<FsBackend>);

}  // namespace ormel_cas::fs_backend
