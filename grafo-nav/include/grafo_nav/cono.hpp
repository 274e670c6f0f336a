#pragma once
// The cone of a node: every node reachable from it along the edges
// (downstream) or against them (upstream), itself included.

#include <cstdint>
#include <span>
#include <vector>

#include "grafo_nav/grafo_navegable.hpp"

namespace grafo_nav {

// Ascending node ids; `desde` is always in it, also when no edge touches it.
std::vector<std::uint64_t> cono(std::span<const Arista> aristas, std::uint64_t desde, bool descendente);

}  // namespace grafo_nav
