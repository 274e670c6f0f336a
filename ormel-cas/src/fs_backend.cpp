/*
 * Keeps each blob as a file in one directory, leaving the file work to the base library. Keys pass
 * one check before they are joined to the directory, so the path stays an entry directly inside
 * it. Failures come out as the `Backend` alternative of CasError, while a missing file or
 * directory counts as an empty result.
 */
#include "ormel_cas/fs_backend.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/archivo.hpp"
#include "base/directorio.hpp"
#include "base/text.hpp"

namespace ormel_cas::fs_backend {
namespace {

constexpr unsigned kModoBlob = 0666;  // under the umask

base::Err<CasError> fallo(std::string texto) { return base::Err{CasError{Backend{std::move(texto)}}}; }
base::Err<CasError> fallo_os(int errnum) { return fallo(base::error_text(errnum)); }

// A string_view may hold NUL, but C calls stop there: «ab\0c» would reach the file «ab».
bool clave_valida(std::string_view key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string_view::npos &&
         key.find('\0') == std::string_view::npos;
}

base::Err<CasError> clave_no_valida() { return fallo("clave de blob no válida"); }

}  // namespace

Result<FsBackend> FsBackend::abrir(std::filesystem::path raiz) {
  if (auto made = base::fs::create_dirs(raiz); !made) return fallo_os(made.error().value);
  return FsBackend(std::move(raiz));
}

void FsBackend::quitar_temporales_muertos(const std::filesystem::path& raiz) {
  base::fs::remove_stale_temporaries(raiz);
}

Result<std::optional<Bytes>> FsBackend::leer(std::string_view key) const {
  if (!clave_valida(key)) return clave_no_valida();
  const std::filesystem::path path = raiz_ / std::string(key);
  auto bytes = base::read_regular_file(path, kMaxBlob);
  if (!bytes) {
    // Absence is told apart from failure here; any other error keeps its text.
    if (bytes.error().errnum == ENOENT) return std::optional<Bytes>{};
    return fallo(base::read_error_text(path, bytes.error()));
  }
  return std::optional<Bytes>{std::move(bytes).value()};
}

Result<void> FsBackend::escribir(std::string_view key, std::span<const std::uint8_t> bytes) const {
  if (!clave_valida(key)) return clave_no_valida();
  // The next open would sweep it as a dead writer's temporary: such a key
  // is refused now rather than stored and lost.
  if (base::fs::is_temporary(key)) return fallo("clave de blob no válida: tiene la forma de un archivo temporal");
  // What `leer` would refuse is never written: the blob would be lost.
  if (bytes.size() > kMaxBlob) {
    // The limit itself is allowed: 268435456 bytes are written, one more is refused.
    return fallo(base::read_error_text(raiz_ / std::string(key), base::ReadError{EFBIG, bytes.size(), kMaxBlob}));
  }
  if (auto w = base::fs::write_atomic(raiz_, key, bytes, kModoBlob); !w) {
    return fallo_os(w.error().value);
  }
  return {};
}

Result<bool> FsBackend::existe(std::string_view key) const {
  // An invalid key stops at the first operand and never reaches the disk.
  return clave_valida(key) && base::fs::exists(raiz_ / std::string(key));
}

Result<void> FsBackend::borrar(std::string_view key) const {
  if (!clave_valida(key)) return clave_no_valida();
  const std::string path = (raiz_ / std::string(key)).string();
  // An absent file counts as removed, so a removal can be repeated.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fallo_os(errno);
  return {};
}

Result<std::vector<std::string>> FsBackend::claves() const {
  auto names = base::fs::list_names(raiz_);
  if (!names) {
    if (names.error().value == ENOENT) return std::vector<std::string>{};
    return fallo_os(names.error().value);
  }
  std::vector<std::string> out;
  for (auto& name : *names) {
    // Skipping names keeps the order `list_names` gave; nothing is sorted here.
    if (base::is_valid_utf8(name)) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace ormel_cas::fs_backend
