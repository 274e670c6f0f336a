/*
 * Checks `cono` with a table of small graphs: each case gives edges, a start node and a direction,
 * and one loop compares the returned ids with the expected list, order included.
 */
#include <gtest/gtest.h>

#include "grafo_nav/cono.hpp"

namespace {

using grafo_nav::Arista;
using Ids = std::vector<std::uint64_t>;

struct Case {
  const char* name;
  std::vector<Arista> aristas;
  std::uint64_t desde;
  bool descendente;
  Ids expected;
};

TEST(Cono, ReachesAlongOrAgainstTheEdges) {
  // Node 0 leads to 1 and 3, and 1 leads to 2, so climbing from 2 must leave out 3.
  const std::vector<Arista> tree = {{0, 1}, {1, 2}, {0, 3}};
  const Case cases[] = {
      {"downstream stops at leaves", tree, 1, true, {1, 2}},
      {"upstream climbs to the root", tree, 2, false, {0, 1, 2}},
      {"downstream from the root is everything", tree, 0, true, {0, 1, 2, 3}},
      {"a node no edge touches is alone", tree, 9, true, {9}},
      {"no edges", {}, 4, false, {4}},
      {"cycles end", {{0, 1}, {1, 2}, {2, 0}}, 1, true, {0, 1, 2}},
      {"result is ascending, not in walk order", {{5, 3}, {3, 1}, {5, 0}}, 5, true, {0, 1, 3, 5}},
      {"repeated edges count once", {{0, 1}, {0, 1}}, 0, true, {0, 1}},
      {"large ids", {{~0ull, 1}}, ~0ull, true, {1, ~0ull}},
  };
  for (const auto& c : cases) EXPECT_EQ(grafo_nav::cono(c.aristas, c.desde, c.descendente), c.expected) << c.name;
}

}  // namespace
