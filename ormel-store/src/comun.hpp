#pragma once
// What the store's record files share: their mode, the decoder under a
// context, entry names as text, and the locks in the private directory.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Directory entry names as text; invalid UTF-8 bytes become U+FFFD.
std::string nombre_de_entrada(std::string_view raw);

// The exclusive lock `nombre` in the private directory of the store at
// `raiz`, made on the first write; neither the directory nor the lock file
// is ever reached through a link.
Result<fs::ExclusiveLock> bloquear(const Path& raiz, const std::string& nombre);

}  // namespace ormel_store
