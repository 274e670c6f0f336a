#pragma once
// The blob store's error: the back end's own failure, or content that no
// longer hashes to the identifier it was asked for.

#include <string>
#include <variant>

#include "base/hex.hpp"
#include "base/result.hpp"

namespace ormel_cas {

struct Backend {
  std::string texto;  // the back end's description of the failure
  bool operator==(const Backend&) const = default;
};

struct Corrupto {
  base::Bytes32 pedido{};    // the identifier asked for
  base::Bytes32 obtenido{};  // the digest of what was read
  bool operator==(const Corrupto&) const = default;
};

using CasError = std::variant<Backend, Corrupto>;

// "backend de CAS: {}" and "blob corrupto: pedí {} y el contenido hashea a {}".
std::string to_text(const CasError& e);

template <class T>
using Result = base::Result<T, CasError>;

}  // namespace ormel_cas
