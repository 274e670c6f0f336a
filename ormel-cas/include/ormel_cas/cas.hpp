#pragma once
// The content-addressed blob store: blobs under the digest of their bytes.
// A blob is written once (content already present is not written again,
// nor compared), and what is read back is re-hashed and compared with the
// identifier asked for.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "format/hash.hpp"
#include "ormel_cas/backend.hpp"

namespace ormel_cas {

// The key of an identifier: 64 lower-case hex digits.
inline std::string hex(const base::Bytes32& id) { return base::to_hex(id); }
// Trimmed of white space, exactly 64 digits of either case.
inline std::optional<base::Bytes32> deshex(std::string_view text) { return base::hex32(text); }

template <BlobBackend B>
struct Cas {
  B backend;

  Result<base::Bytes32> put(std::span<const std::uint8_t> bytes) const {
    const base::Bytes32 id = format::cable::hash(bytes);
    const std::string key = hex(id);
    auto present = backend.existe(key);
    if (!present) return base::Err{std::move(present).error()};
    if (!*present) {
      if (auto w = backend.escribir(key, bytes); !w) return base::Err{std::move(w).error()};
    }
    return id;
  }

  Result<std::optional<Bytes>> get(const base::Bytes32& id) const {
    auto read = backend.leer(hex(id));
    if (!read || !read->has_value()) return read;
    const base::Bytes32 digest = format::cable::hash(**read);
    if (digest != id) return base::Err{CasError{Corrupto{id, digest}}};
    return read;
  }
};

}  // namespace ormel_cas
