#pragma once
// What the store's record files share: their mode, the decoder under a
// context, a kind's reader and its save, the reading rule of seeds, entry
// names as text, and the locks in the private directory.

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/archivo.hpp"
#include "base/directorio.hpp"
#include "format/codec.hpp"
#include "ormel_store/almacen.hpp"
#include "ormel_store/registro.hpp"

namespace ormel_store {

namespace fs = base::fs;

inline constexpr unsigned kModoRegistro = 0666;  // under the umask

inline StoreError io(const fs::Errno& e) { return StoreError::io(e.value); }

template <class T>
Result<T> decodificar(std::span<const std::uint8_t> bytes, std::string_view contexto) {
  auto r = format::decode<T>(bytes);
  if (!r) return base::Err{StoreError::decode(r.error()).context(std::string(contexto))};
  return std::move(r).value();
}

// The refusal of the bytes of a file at `path` by `r`'s reader when their
// leading count of entries passes its bound: "demasiadas entradas en …".
std::optional<StoreError> entradas_de_mas(const Registro& r, const Path& path,
                                          std::span<const std::uint8_t> bytes);

// What `r`'s reader makes of the bytes of the file at `path`, past its
// size bound: the count of entries checked, then the decoder's value or
// its error under the kind's context.
template <class T>
Result<T> decodificar_registro(const Registro& r, const Path& path, std::span<const std::uint8_t> bytes) {
  if (auto de_mas = entradas_de_mas(r, path, bytes)) return base::Err{std::move(*de_mas)};
  return decodificar<T>(bytes, r.deserializando);
}

// The bytes a save of `valor` may write to the file at `path`: its
// encoding, when `r`'s reader would take it back. Otherwise the reader's
// own refusal (the size bound's text, the count's, the decoder's), and
// nothing may be written: the file that is there stays readable.
template <class T>
Result<std::vector<std::uint8_t>> a_guardar(const Registro& r, const Path& path, const T& valor) {
  std::vector<std::uint8_t> bytes = format::encode(valor);
  if (bytes.size() > r.limite) {
    return base::Err{StoreError::read(path, base::ReadError{EFBIG, bytes.size(), r.limite})};
  }
  if (auto leido = decodificar_registro<T>(r, path, bytes); !leido) return base::Err{std::move(leido).error()};
  return bytes;
}

// Saves `valor` as the record `id` of the kind `r`, a file named by its id.
// Bytes the reader would refuse are never written: the save fails with the
// reader's own text and the file that was there stays as it was, still
// readable.
template <class T>
Result<void> escribir(const Registro& r, const Path& raiz, const Id& id, const T& valor) {
  const Path path = r.ruta(raiz, id);
  auto bytes = a_guardar(r, path, valor);
  if (!bytes) return base::Err{std::move(bytes).error()};
  if (auto w = fs::write_atomic(path.parent_path(), path.filename().string(), *bytes, kModoRegistro); !w) {
    return base::Err{io(w.error())};
  }
  return {};
}

// A record file of the kind `r` that may be absent: none then; any other
// read failure, or too many entries, is the refusal under `leyendo`, a
// decode failure the decoder's error under the kind's context.
template <class T>
Result<std::optional<T>> cargar_opcional(const Registro& r, const Path& path, const char* leyendo) {
  auto bytes = base::read_regular_file(path, r.limite);
  if (!bytes) {
    if (bytes.error().errnum == ENOENT) return std::optional<T>{};
    return base::Err{StoreError::read(path, bytes.error()).context(leyendo)};
  }
  if (auto de_mas = entradas_de_mas(r, path, *bytes)) return base::Err{std::move(*de_mas).context(leyendo)};
  auto valor = decodificar<T>(*bytes, r.deserializando);
  if (!valor) return base::Err{std::move(valor).error()};
  return std::optional<T>{std::move(*valor)};
}

// A seed (an identity's private key, the minutes' secret) is read only
// when it is ours alone: the name itself is no link (never followed), and
// the file is the current user's and not writable by others. The error is
// the read failure, or none when the seed is refused (its bytes are wiped).
base::Result<std::vector<std::uint8_t>, std::optional<base::ReadError>> leer_semilla(
    const Path& path, std::uint64_t limite);

// The refusal of such a file: "{sujeto}: el archivo {path} no es solo tuyo".
StoreError no_es_solo_tuyo(std::string_view sujeto, const Path& path);

// Directory entry names as text; invalid UTF-8 bytes become U+FFFD.
std::string nombre_de_entrada(std::string_view raw);

// The id of the entry `raw` of a kind's directory when its name is one the
// kind's files take, "<hex><extension>" (white space around the hex
// allowed); none for any other entry, which is not the store's.
std::optional<Id> id_de_archivo(const Registro& r, std::string_view raw);

// The failure to read a file of the store's own name, naming it.
StoreError no_pude_leer(const Path& path, const base::ReadError& e);

// The exclusive lock `nombre` in the private directory of the store at
// `raiz`, made on the first write; neither the directory nor the lock file
// is ever reached through a link.
Result<fs::ExclusiveLock> bloquear(const Path& raiz, const std::string& nombre);

}  // namespace ormel_store
