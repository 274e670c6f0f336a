#pragma once
// The error of a replicated state that cannot be encoded or decoded for
// transport, with the encoder's or decoder's cause. No operation of the
// library produces it yet; it is the type such operations report.

#include <string>
#include <variant>

namespace crdt::wire {

struct Codificar {
  std::string causa;
  bool operator==(const Codificar&) const = default;
};
struct Decodificar {
  std::string causa;
  bool operator==(const Decodificar&) const = default;
};

using WireError = std::variant<Codificar, Decodificar>;

// "codificar estado CRDT: {causa}" / "decodificar estado CRDT: {causa}".
std::string to_text(const WireError& e);

}  // namespace crdt::wire
