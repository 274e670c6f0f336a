// The advisor's knots and the transport error's texts.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "crdt/advisor.hpp"
#include "crdt/wire.hpp"

namespace {

using namespace crdt::advisor;

// A knot needs two or more entries in its id list and no exemption flag. In the mixed case b is
// dropped by its flag and c by its single id, which leaves a alone. {5, 5} passes because entries
// are counted, not distinct ids.
TEST(Advisor, KnotsAreTheUnexemptConstraintsOverTwoOrMoreIds) {
  struct Caso {
    const char* nombre;
    std::vector<Restriccion> entrada;
    std::optional<std::vector<Knot>> nudos;
  };
  const Caso casos[] = {
      {"mixed: only a is a knot",
       {{"a", {1, 2}, false}, {"b", {1, 2, 3}, true}, {"c", {7}, false}},
       std::vector<Knot>{{"a", {1, 2}}}},
      {"a repeated id counts twice", {{"d", {5, 5}, false}}, std::vector<Knot>{{"d", {5, 5}}}},
      {"knots keep input order",
       {{"z", {1, 2}, false}, {"e", {}, false}, {"y", {3, 4, 5}, false}},
       std::vector<Knot>{{"z", {1, 2}}, {"y", {3, 4, 5}}}},
      {"no knot is none, not an empty list", {{"e", {}, false}, {"x", {1, 2}, true}}, std::nullopt},
      {"empty input", {}, std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(analyze(c.entrada), c.nudos) << c.nombre;
    // Ties the two functions together: an input is coordination free exactly when analyze returns
    // nullopt, so an empty vector in its place would break this check too.
    EXPECT_EQ(is_coordination_free(c.entrada), !c.nudos.has_value()) << c.nombre;
  }
}

TEST(Wire, ErrorsDisplayTheirCause) {
  using namespace crdt::wire;
  EXPECT_EQ(to_text(WireError{Codificar{"sin memoria"}}), "codificar estado CRDT: sin memoria");
  EXPECT_EQ(to_text(WireError{Decodificar{"fin de entrada"}}),
            "decodificar estado CRDT: fin de entrada");
  EXPECT_EQ(to_text(WireError{Decodificar{""}}), "decodificar estado CRDT: ");
}

}  // namespace
