/*
 * Turns each wire error into a prefixed message, with std::visit choosing the con_causa overload
 * for the alternative held.
 */
#include "crdt/wire.hpp"

namespace crdt::wire {

namespace {

std::string con_causa(const Codificar& e) { return "codificar estado CRDT: " + e.causa; }
std::string con_causa(const Decodificar& e) { return "decodificar estado CRDT: " + e.causa; }

}  // namespace

std::string to_text(const WireError& e) {
  return std::visit([](const auto& v) { return con_causa(v); }, e);
}

}  // namespace crdt::wire
