#pragma once
// A back end in memory, ordered by the keys' bytes. Its operations are
// const and change the map all the same, as a store shared by reference
// expects; it is for one thread at a time (nothing is locked).

#include <map>

#include "ormel_cas/backend.hpp"

namespace ormel_cas {

class MemBackend {
 public:
  Result<std::optional<Bytes>> leer(std::string_view key) const {
    const auto it = blobs_.find(key);
    if (it == blobs_.end()) return std::optional<Bytes>{};
    return std::optional<Bytes>{it->second};
  }
  Result<void> escribir(std::string_view key, std::span<const std::uint8_t> bytes) const {
    blobs_.insert_or_assign(std::string(key), Bytes(bytes.begin(), bytes.end()));
    return {};
  }
  Result<bool> existe(std::string_view key) const { return blobs_.contains(key); }
  Result<void> borrar(std::string_view key) const {
    if (const auto it = blobs_.find(key); it != blobs_.end()) blobs_.erase(it);
    return {};
  }
  Result<std::vector<std::string>> claves() const {
    std::vector<std::string> out;
    out.reserve(blobs_.size());
    for (const auto& [key, bytes] : blobs_) out.push_back(key);
    return out;
  }

 private:
  // std::less<> compares std::string by its bytes and finds by string_view.
  mutable std::map<std::string, Bytes, std::less<>> blobs_;
};

static_assert(BlobBackend<MemBackend>);

}  // namespace ormel_cas
