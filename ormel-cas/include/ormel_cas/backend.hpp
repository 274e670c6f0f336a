#pragma once
// What the blob store asks of a back end: bytes under text keys. Every
// operation may fail with a `CasError`; none of them knows about digests.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ormel_cas/error.hpp"

namespace ormel_cas {

using Bytes = std::vector<std::uint8_t>;

template <class B>
concept BlobBackend = requires(const B& b, std::string_view key, std::span<const std::uint8_t> bytes) {
  // None when the key is absent.
  { b.leer(key) } -> std::same_as<Result<std::optional<Bytes>>>;
  // Stores the bytes under the key, replacing any earlier value.
  { b.escribir(key, bytes) } -> std::same_as<Result<void>>;
  { b.existe(key) } -> std::same_as<Result<bool>>;
  // Removing an absent key is no error.
  { b.borrar(key) } -> std::same_as<Result<void>>;
  { b.claves() } -> std::same_as<Result<std::vector<std::string>>>;
};

}  // namespace ormel_cas
