#pragma once
// Pins a fixed-offset message layout: each field is found at its offset with
// its bytes, and changing the field changes only those bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace offsets {

using Bytes = std::vector<std::uint8_t>;

template <class Campos>
struct Campo {
  const char* nombre;
  std::size_t offset;
  Bytes esperado;                         // the field's bytes in the base message
  std::function<void(Campos&)> cambiar;  // changes this field only
};

template <class Campos>
void comprobar(const Campos& base, const std::function<Bytes(const Campos&)>& construir,
               const std::vector<Campo<Campos>>& campos) {
  const Bytes m = construir(base);
  for (const auto& c : campos) {
    SCOPED_TRACE(c.nombre);
    ASSERT_LE(c.offset + c.esperado.size(), m.size());
    EXPECT_EQ(Bytes(m.begin() + static_cast<long>(c.offset),
                    m.begin() + static_cast<long>(c.offset + c.esperado.size())),
              c.esperado);
    if (!c.cambiar) continue;
    Campos otro = base;
    c.cambiar(otro);
    const Bytes n = construir(otro);
    ASSERT_EQ(n.size(), m.size());
    bool cambio = false;
    for (std::size_t i = 0; i < m.size(); ++i) {
      const bool dentro = i >= c.offset && i < c.offset + c.esperado.size();
      if (m[i] != n[i]) {
        EXPECT_TRUE(dentro) << "byte " << i << " changed outside the field";
        cambio = true;
      }
    }
    EXPECT_TRUE(cambio) << "changing the field changed no byte";
  }
}

inline Bytes le(std::uint64_t v, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

inline Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

template <std::size_t N>
Bytes de(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

}  // namespace offsets
