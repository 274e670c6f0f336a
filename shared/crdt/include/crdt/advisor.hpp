#pragma once
// The advisor: which constraints cannot be kept without coordination between
// replicas (the knots). A constraint needs coordination when it is not
// exempt and spans two or more ids; a repeated id counts each time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace crdt::advisor {

struct Restriccion {
  std::string nombre;
  std::vector<std::uint64_t> alcance;
  bool exenta = false;
};

struct Knot {
  std::string nombre;
  std::vector<std::uint64_t> alcance;
  bool operator==(const Knot&) const = default;
};

// The knots in input order; none (not an empty list) when there is no knot.
std::optional<std::vector<Knot>> analyze(std::span<const Restriccion> restricciones);

bool is_coordination_free(std::span<const Restriccion> restricciones);

}  // namespace crdt::advisor
