// Notebook heads: their exact bytes at fixed offsets, lists of heads, cut
// signatures and cut lists, and random or mutated bytes.

#include <gtest/gtest.h>

#include <random>

#include "base/hex.hpp"
#include "hestra_core/tipos.hpp"

namespace {

using format::Bytes;
using format::DecodeError;
using hestra_core::tipos::Cabeza;
using hestra_core::tipos::escribir_cabezas;
using hestra_core::tipos::leer_cabezas;

// An array of one repeated byte, so a field can be recognised by its value in the encoding.
template <std::size_t N>
std::array<std::uint8_t, N> lleno(std::uint8_t b) {
  std::array<std::uint8_t, N> a;
  a.fill(b);
  return a;
}

// A sample head whose byte fields all have different fillers, so two swapped fields would not
// compare equal.
Cabeza cabeza(std::string texto = "acta 3", std::uint64_t a = 300, std::uint64_t b = 5) {
  return {std::move(texto), a, lleno<32>(0xA1), lleno<32>(0xB2), b, lleno<32>(0xC3), lleno<64>(0xD4)};
}

TEST(Cabeza, EmptyHeadIs163BytesAtFixedOffsets) {
  // Empty text and zero numbers take one byte each, the least possible: 1 + 1 + 32 + 32 + 1 + 32 +
  // 64 = 163.
  const Cabeza c{"", 0, lleno<32>(0xA1), lleno<32>(0xB2), 0, lleno<32>(0xC3), lleno<64>(0xD4)};
  const Bytes b = format::encode(c);
  ASSERT_EQ(b.size(), 163u);
  struct Campo {
    const char* nombre;
    std::size_t desde, largo;
    std::uint8_t byte;
  };
  const Campo campos[] = {
      {"texto length", 0, 1, 0x00},  {"numero_a", 1, 1, 0x00},  {"resumen_a", 2, 32, 0xA1},
      {"resumen_b", 34, 32, 0xB2},   {"numero_b", 66, 1, 0x00}, {"clave", 67, 32, 0xC3},
      {"firma", 99, 64, 0xD4},
  };
  for (const auto& f : campos) {
    for (std::size_t k = f.desde; k < f.desde + f.largo; ++k) {
      ASSERT_EQ(b[k], f.byte) << f.nombre << " at " << k;
    }
  }
  auto back = format::decode<Cabeza>(b);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, c);
}

TEST(Cabeza, FieldsAreVarintsTextAndRawBytes) {
  const Bytes b = format::encode(cabeza("ñ", 300, 128));
  // "ñ" is two UTF-8 bytes; 300 is AC 02; 128 is 80 01.
  EXPECT_EQ(base::to_hex(std::span(b).first(5)), "02c3b1ac02");
  // `numero_b` starts at 69: 3 bytes of text with its length, 2 of `numero_a` and 64 for the two
  // digests.
  EXPECT_EQ(base::to_hex(std::span(b).subspan(69, 2)), "8001");
  EXPECT_EQ(b.size(), 3u + 2 + 32 + 32 + 2 + 32 + 64);
}

TEST(Cabeza, DecodeErrors) {
  const Bytes entera = format::encode(cabeza());
  struct Caso {
    const char* nombre;
    Bytes bytes;
    DecodeError error;
  };
  Bytes texto_malo = entera;
  // Byte 0 is the text length, so byte 1 is the first of the text; 0xFF never occurs in UTF-8.
  texto_malo[1] = 0xFF;
  // With an empty text the length is one byte and `numero_a` starts at offset 1; 300 takes the two
  // bytes erased next.
  Bytes varint_malo = format::encode(cabeza(""));
  varint_malo.erase(varint_malo.begin() + 1, varint_malo.begin() + 3);  // numero_a 300 gone
  // Nine bytes of seven bits fill bits 0 to 62, and the tenth has room for bit 63 only. Its value
  // 0x02 would set bit 64.
  varint_malo.insert(varint_malo.begin() + 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02});
  const Caso casos[] = {
      {"63 bytes of firma left", Bytes(entera.begin(), entera.end() - 1), DecodeError::EndOfInput},
      {"no firma at all", Bytes(entera.begin(), entera.end() - 64), DecodeError::EndOfInput},
      {"texto not UTF-8", texto_malo, DecodeError::InvalidText},
      {"numero_a past 64 bits", varint_malo, DecodeError::MalformedVarint},
      {"empty input", {}, DecodeError::EndOfInput},
  };
  for (const auto& c : casos) {
    auto r = format::decode<Cabeza>(c.bytes);
    ASSERT_FALSE(r.ok()) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
  }
}

TEST(Cabezas, ListsAppendACountAndTheHeads) {
  // The byte already there must survive, which shows that writing a list appends and does not
  // clear `out`.
  Bytes out{0xEE};  // what the caller wrote before
  escribir_cabezas(out, {});
  EXPECT_EQ(out, (Bytes{0xEE, 0x00}));

  const std::vector<Cabeza> dos{cabeza("uno"), cabeza("dos", 0, 1)};
  Bytes lista;
  escribir_cabezas(lista, dos);
  // One byte of count and then the heads back to back, with nothing between them.
  ASSERT_EQ(lista.size(), 1 + format::encode(dos[0]).size() + format::encode(dos[1]).size());
  EXPECT_EQ(lista[0], 2);
  auto back = leer_cabezas(lista);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, dos);
  auto cero = leer_cabezas(Bytes{0x00});
  ASSERT_TRUE(cero.ok());
  EXPECT_TRUE(cero->empty());

  // A list whose second head is cut inside its texto, and one cut in its firma.
  const std::size_t fin_primera = 1 + format::encode(dos[0]).size();
  // The first cut keeps the length of "dos" and its first letter; the second leaves 54 of the 64
  // signature bytes. The complete first head does not save the list: the whole result is an error.
  for (std::size_t corte : {fin_primera + 2, lista.size() - 10}) {
    auto r = leer_cabezas(std::span(lista).first(corte));
    ASSERT_FALSE(r.ok()) << corte;
    EXPECT_EQ(r.error(), DecodeError::EndOfInput) << corte;
  }
  Bytes segunda_mala = lista;
  segunda_mala[fin_primera + 1] = 0xC0;  // an invalid UTF-8 lead byte in the second texto
  auto r = leer_cabezas(segunda_mala);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), DecodeError::InvalidText);
}

TEST(Cabezas, RandomAndMutatedBytesNeverCrash) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937_64 rng(131);
  Bytes lista;
  escribir_cabezas(lista, {cabeza("uno"), cabeza("", 0, 0), cabeza("tres", 1 << 20)});
  const Bytes una = format::encode(cabeza());
  for (int ronda = 0; ronda < 20000; ++ronda) {
    Bytes entrada;
    // Three kinds of input take turns: up to 399 random bytes, a valid encoding with one to three
    // bytes overwritten, and a list cut short.
    switch (ronda % 3) {
      case 0:
        entrada.resize(rng() % 400);
        for (auto& b : entrada) b = static_cast<std::uint8_t>(rng());
        break;
      case 1:
        // Rounds 1, 7, 13 take the list and rounds 4, 10, 16 the single head, so both decoders get
        // inputs close to valid.
        entrada = ronda % 2 ? lista : una;
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
          entrada[rng() % entrada.size()] = static_cast<std::uint8_t>(rng());
        }
        break;
      default:
        entrada = lista;
        // The remainder is below the full size, so at least one byte is always cut, and the input
        // may end up empty.
        entrada.resize(rng() % entrada.size());
        break;
    }
    // Each input goes to both decoders. Failing is allowed; a value that does decode must come
    // back equal after being encoded and decoded again.
    if (auto c = format::decode<Cabeza>(entrada); c.ok()) {
      ASSERT_EQ(format::decode<Cabeza>(format::encode(*c)).value(), *c);
    }
    if (auto l = leer_cabezas(entrada); l.ok()) {
      Bytes otra;
      escribir_cabezas(otra, *l);
      ASSERT_EQ(leer_cabezas(otra).value(), *l);
    }
  }
}

}  // namespace
