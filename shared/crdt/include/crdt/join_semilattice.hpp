#pragma once
// Mergeable replicated states: `join` gives the least upper bound of two
// states as a new state and changes neither.

#include <concepts>

namespace crdt {

template <class T>
concept JoinSemilattice = requires(const T& a, const T& b) {
  { a.join(b) } -> std::same_as<T>;
};

}  // namespace crdt
