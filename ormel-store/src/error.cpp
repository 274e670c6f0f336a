/*
 * Builds errors as a list of messages, outermost first: each factory starts a list of one, and
 * context puts a new message in front.
 */
#include "ormel_store/error.hpp"


namespace ormel_store {

StoreError StoreError::plain(std::string message) { return StoreError(std::move(message)); }

StoreError StoreError::io(int errnum) { return StoreError(base::error_text(errnum)); }

StoreError StoreError::decode(format::DecodeError e) {
  return StoreError(std::string(format::to_text(e)));
}

StoreError StoreError::read(const std::filesystem::path& path, const base::ReadError& e) {
  return StoreError(base::read_error_text(path, e));
}

StoreError StoreError::context(std::string message) && {
  // Context "b" on error "a" makes message() return "b" and full() return "b: a".
  chain_.insert(chain_.begin(), std::move(message));
  return std::move(*this);
}

std::string StoreError::full() const {
  std::string out;
  for (const auto& m : chain_) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

}  // namespace ormel_store
