#pragma once
// The store's error: an ordered chain of messages, outermost first. The
// outermost is the store's own text (a context around a cause, or a plain
// message); the innermost may be the operating system's error or the
// record decoder's.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/archivo.hpp"
#include "format/decode_error.hpp"

namespace ormel_store {

class StoreError {
 public:
  // A message with no cause.
  static StoreError plain(std::string message);
  // The operating system's error for errno value `errnum`, as the only message.
  static StoreError io(int errnum);
  static StoreError decode(format::DecodeError e);
  // A failed read of `path`: the operating system's error, or for a file
  // over the reader's limit the plain "archivo demasiado grande: …".
  static StoreError read(const std::filesystem::path& path, const base::ReadError& e);

  // This error as the cause of a new outermost message.
  StoreError context(std::string message) &&;

  // The outermost message: what the application shows.
  const std::string& message() const { return chain_.front(); }
  const std::vector<std::string>& chain() const { return chain_; }
  // Every message, outermost first, joined by ": ".
  std::string full() const;

  bool operator==(const StoreError&) const = default;

 private:
  explicit StoreError(std::string message) : chain_{std::move(message)} {}
  std::vector<std::string> chain_;
};

}  // namespace ormel_store
