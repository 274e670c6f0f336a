#pragma once
// What the store's record files share: their mode, the decoder under a
// context, the reading rule of seeds, entry names as text, and the locks in
// the private directory.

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

namespace ormel_store {

namespace fs = base::fs;

inline constexpr unsigned kModoRegistro = 0666;  // under the umask

inline StoreError io(const fs::Errno& e) { return StoreError::io(e.value); }

template <class T>
Result<T> decodificar(std::span<const std::uint8_t> bytes, const char* contexto) {
  auto r = format::decode<T>(bytes);
  if (!r) return base::Err{StoreError::decode(r.error()).context(contexto)};
  return std::move(r).value();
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

// The exclusive lock `nombre` in the private directory of the store at
// `raiz`, made on the first write; neither the directory nor the lock file
// is ever reached through a link.
Result<fs::ExclusiveLock> bloquear(const Path& raiz, const std::string& nombre);

}  // namespace ormel_store
