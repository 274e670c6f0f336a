// The custody records: exact bytes, object ids against b3sum, signatures,
// and that every signed field is covered.

#include <gtest/gtest.h>

#include <functional>

#include "b3sum.hpp"
#include "base/hex.hpp"
#include "fixture.hpp"
#include "format/codec.hpp"
#include "format/hash.hpp"

namespace {

using namespace ormel_core;
using fixture::bytes;

Firma bytes64(std::uint8_t b) {
  Firma f;
  f.fill(b);
  return f;
}
template <class T>
std::string enc(const T& v) {
  return base::to_hex(format::encode(v));
}
// `byte_hex` is one byte as two hex digits, so rep("ab", 32) gives the 64 digits of a 32-byte key.
std::string rep(const char* byte_hex, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += byte_hex;
  return s;
}

// `encoded` is a function, so a row that captures the test's locals by reference must be called
// while those locals still live.
struct Golden {
  const char* name;
  std::function<std::string()> encoded;
  std::string hex;
};

// Each 32-byte field has its own fill value, so two of them written in the wrong order show up in
// the hex. Ids and signatures are computed over core encodings, so a changed core row means those
// change too.
TEST(Registros, GoldenEncodings) {
  const Clave k = bytes(0xAB);
  const std::string K = rep("ab", 32);

  MovimientoCore m;
  m.objeto = IdObjeto{bytes(0x11)};
  m.previo = bytes(0x22);
  // 300 is 2 * 128 + 44, so its varint is ac 02: the low seven bits with the continuation bit set,
  // then the rest. In 0001ac02 the variant index 00 and the present mark 01 come before it.
  m.accion = Tomo{300};
  m.actor = Persona{bytes(0x33)};
  m.punto = IdPunto{bytes(0x44)};
  m.evidencia = bytes(0x55);
  m.momento = 1700000000;  // varint 80 e2 cf aa 06
  m.firmante = bytes(0x66);

  NacimientoCore n;
  n.creador = bytes(0x01);
  n.titulo = PrestamoPermanente{bytes(0x02)};
  n.regimen = Regimen::Segundo;
  // The length prefix counts UTF-8 bytes, not characters: ñ takes two, so the expected text is 03
  // c3 b1 75.
  n.nombre = "ñu";
  n.adjuntos = {bytes(0x03)};
  n.texto = "t";
  n.origen = IdPunto{bytes(0x04)};
  n.texto_extra = "";
  n.numero = 128;
  n.bandera = true;
  n.creado = 1;

  PuntoCore p;
  p.id = IdPunto{bytes(0x07)};
  p.nombre = "P";
  p.anfitrion = bytes(0x08);
  p.miembros = {bytes(0x09), bytes(0x0A)};
  p.texto = "";
  p.creado = 2;
  // An absent optional is the single byte 00, as is the empty `texto` above; only the position in
  // the record tells them apart.
  p.referencia = std::nullopt;

  CadenaCustodia vacia{Nacimiento{n, {}}, {}};

  // Variants start with the index of their alternative, lists with their count. The rows for
  // Movimiento and for the chain build their expectation with `enc`, so they pin only what is
  // added after the inner record.
  const Golden cases[] = {
      {"Tomo without due time", [] { return enc(Accion{Tomo{}}); }, "0000"},
      {"Tomo due at 5", [] { return enc(Accion{Tomo{5}}); }, "000105"},
      {"Devolvio", [] { return enc(Accion{Devolvio{}}); }, "01"},
      {"FaltaObservada", [] { return enc(Accion{FaltaObservada{"ab"}}); }, "02026162"},
      {"Retiro", [] { return enc(Accion{Retiro{}}); }, "03"},
      {"Persona", [&] { return enc(Actor{Persona{k}}); }, "00" + K},
      {"Tercero", [&] { return enc(Actor{Tercero{k}}); }, "01" + K},
      {"Testimonio", [&] { return enc(Actor{Testimonio{k, "vi"}}); }, "02" + K + "027669"},
      {"Comun", [] { return enc(Titulo{Comun{}}); }, "00"},
      {"PrestamoPermanente", [&] { return enc(Titulo{PrestamoPermanente{k}}); }, "01" + K},
      {"Regimen Primero", [] { return enc(Regimen::Primero); }, "00"},
      {"Regimen Segundo", [] { return enc(Regimen::Segundo); }, "01"},
      {"IdPunto", [&] { return enc(IdPunto{k}); }, K},
      {"MovimientoCore", [&] { return enc(m); },
       rep("11", 32) + rep("22", 32) + "0001ac02" + "00" + rep("33", 32) + rep("44", 32) + "01" +
           rep("55", 32) + "80e2cfaa06" + rep("66", 32)},
      {"Movimiento is core then signature", [&] { return enc(Movimiento{m, bytes64(0x77)}); },
       enc(m) + rep("77", 64)},
      {"NacimientoCore", [&] { return enc(n); },
       rep("01", 32) + "01" + rep("02", 32) + "01" + "03c3b175" + "01" + rep("03", 32) + "0174" +
           rep("04", 32) + "00" + "8001" + "01" + "01"},
      {"PuntoCore", [&] { return enc(p); },
       rep("07", 32) + "0150" + rep("08", 32) + "02" + rep("09", 32) + rep("0a", 32) + "00" + "02" + "00"},
      {"chain without movements", [&] { return enc(vacia); }, enc(vacia.nacimiento) + "00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded(), c.hex) << c.name;
}

TEST(Registros, ObjectIdIsTheDigestOfTheEncodedCore) {
  const NacimientoCore cores[] = {
      fixture::nacimiento_core(),
      fixture::nacimiento_core("", PrestamoPermanente{bytes(9)}),
      fixture::nacimiento_core(std::string(3000, 'x')),  // past one BLAKE3 chunk
  };
  for (const auto& core : cores) {
    auto birth = Nacimiento::firmar(fixture::par(1), core);
    // The digest is taken over `birth.core`, not `core`, because `firmar` replaces `creador` with
    // the signer's key and the id covers that field.
    EXPECT_EQ(base::to_hex(birth.id().bytes), b3sum::de(format::encode(birth.core)));
  }
}

// `firmar` must write the signer's key into the core before it signs, because the signature covers
// that field; written afterwards, it would make `verificar_firma` fail.
TEST(Registros, FirmarSetsTheSignerAndTheSignatureVerifies) {
  auto ana = fixture::par(1);
  MovimientoCore m;
  m.firmante = fixture::par(2).public_key();  // someone else's key, overwritten
  auto mov = Movimiento::firmar(ana, m);
  EXPECT_EQ(mov.core.firmante, ana.public_key());
  EXPECT_TRUE(mov.verificar_firma());

  NacimientoCore n = fixture::nacimiento_core();
  n.creador = bytes(0xEE);
  auto birth = Nacimiento::firmar(ana, n);
  EXPECT_EQ(birth.core.creador, ana.public_key());
  EXPECT_TRUE(birth.verificar_firma());
}

template <class Core>
struct Mutation {
  const char* field;
  std::function<void(Core&)> change;
};

// Each change must give a value other than the fixture's; one that matched it would leave the
// encoding as it was and fail both checks. A field added to the core needs its own row here.
TEST(Registros, EveryBirthFieldIsCoveredByIdAndSignature) {
  const Mutation<NacimientoCore> cases[] = {
      {"creador", [](auto& c) { c.creador[0] ^= 1; }},
      {"titulo", [](auto& c) { c.titulo = PrestamoPermanente{}; }},
      {"regimen", [](auto& c) { c.regimen = Regimen::Segundo; }},
      {"nombre", [](auto& c) { c.nombre += "!"; }},
      {"adjuntos", [](auto& c) { c.adjuntos.push_back({}); }},
      {"texto", [](auto& c) { c.texto = "x"; }},
      {"origen", [](auto& c) { c.origen.bytes[5] ^= 1; }},
      {"texto_extra", [](auto& c) { c.texto_extra = "x"; }},
      {"numero", [](auto& c) { c.numero = 1; }},
      {"bandera", [](auto& c) { c.bandera = true; }},
      {"creado", [](auto& c) { c.creado += 1; }},
  };
  const auto birth = Nacimiento::firmar(fixture::par(1), fixture::nacimiento_core());
  for (const auto& c : cases) {
    Nacimiento changed = birth;
    c.change(changed.core);
    EXPECT_NE(changed.id(), birth.id()) << c.field;
    EXPECT_FALSE(changed.verificar_firma()) << c.field;
  }
}

TEST(Registros, EveryMovementFieldIsCoveredByHashAndSignature) {
  // The actor row keeps the signer's key and switches only the alternative, from Persona to
  // Tercero, which shows that the variant index is covered too.
  const Mutation<MovimientoCore> cases[] = {
      {"objeto", [](auto& c) { c.objeto.bytes[0] ^= 1; }},
      {"previo", [](auto& c) { c.previo[31] ^= 1; }},
      {"accion", [](auto& c) { c.accion = Tomo{1}; }},
      {"actor", [](auto& c) { c.actor = Tercero{c.firmante}; }},
      {"punto", [](auto& c) { c.punto.bytes[0] ^= 1; }},
      {"evidencia", [](auto& c) { c.evidencia = Hash{}; }},
      {"momento", [](auto& c) { c.momento += 1; }},
      {"firmante", [](auto& c) { c.firmante = fixture::par(3).public_key(); }},
  };
  fixture::Cadena k(fixture::par(1), fixture::nacimiento_core());
  k.mover(fixture::par(2), Tomo{});
  const Movimiento mov = k.cadena.movimientos[0];
  for (const auto& c : cases) {
    Movimiento changed = mov;
    c.change(changed.core);
    EXPECT_NE(changed.hash(), mov.hash()) << c.field;
    EXPECT_FALSE(changed.verificar_firma()) << c.field;
  }
}

// Signs the encoded core by hand, which pins what `Punto::verificar_firma` has to check: the
// host's signature over `format::encode` of the core. All fields must be set before encoding.
Punto punto_firmado(const vemla_core::Keypair& host) {
  PuntoCore c;
  c.id = IdPunto::desde_nombre("plaza");
  c.nombre = "Plaza";
  c.anfitrion = host.public_key();
  c.miembros = {fixture::par(2).public_key()};
  Firma f = host.sign(format::encode(c));
  return Punto{c, f};
}

TEST(Registros, EveryPointFieldIsCoveredBySignature) {
  // The miembros row repeats a member already listed. `roster()` would return the same set, yet
  // the signature must fail because it covers the list as written.
  const Mutation<PuntoCore> cases[] = {
      {"id", [](auto& c) { c.id.bytes[0] ^= 1; }},
      {"nombre", [](auto& c) { c.nombre = "plaza"; }},
      {"anfitrion", [](auto& c) { c.anfitrion = fixture::par(3).public_key(); }},
      {"miembros", [](auto& c) { c.miembros.push_back(c.miembros[0]); }},
      {"texto", [](auto& c) { c.texto = "x"; }},
      {"creado", [](auto& c) { c.creado = 9; }},
      {"referencia", [](auto& c) { c.referencia = Hash{}; }},
  };
  const Punto punto = punto_firmado(fixture::par(1));
  // Without this check the loop could pass for a point whose signature was bad from the start.
  ASSERT_TRUE(punto.verificar_firma());
  for (const auto& c : cases) {
    Punto changed = punto;
    c.change(changed.core);
    EXPECT_FALSE(changed.verificar_firma()) << c.field;
  }
  Punto host_not_a_point = punto;
  host_not_a_point.core.anfitrion = fixture::no_es_punto();
  EXPECT_FALSE(host_not_a_point.verificar_firma());
}

// Ids and hashes cover the core alone, so `previo` links still match when a signature is damaged;
// `verificar_firma` is what notices.
TEST(Registros, ChangingOnlyTheSignatureKeepsIdAndHash) {
  fixture::Cadena k(fixture::par(1), fixture::nacimiento_core());
  k.mover(fixture::par(2), Tomo{});
  for (std::size_t at : {0u, 63u}) {
    Nacimiento birth = k.cadena.nacimiento;
    birth.firma[at] ^= 1;
    EXPECT_EQ(birth.id(), k.cadena.nacimiento.id());
    EXPECT_FALSE(birth.verificar_firma());
    Movimiento mov = k.cadena.movimientos[0];
    mov.firma[at] ^= 1;
    EXPECT_EQ(mov.hash(), k.hash(0));
    EXPECT_FALSE(mov.verificar_firma());
  }
}

TEST(Registros, RosterIsTheOrderedSetOfMembers) {
  Punto p;
  EXPECT_TRUE(p.roster().empty());
  p.core.miembros = {bytes(3), bytes(1), bytes(3)};
  EXPECT_EQ(p.roster(), (std::set<Clave>{bytes(1), bytes(3)}));
  Clave high = bytes(0), low = bytes(0);
  high[0] = 0x80;  // unsigned order: 0x80 after 0x01
  low[0] = 0x01;
  // `high` is listed first, so `low` coming out first is due to the comparison. With signed bytes
  // 0x80 would be -128 and sort before 0x01.
  p.core.miembros = {high, low};
  EXPECT_EQ(*p.roster().begin(), low);
}

// Names are hashed without trimming or case folding, so a caller must pass exactly the same
// spelling to reach the same point.
TEST(Registros, PointIdFromNameIsTheDigestOfItsExactBytes) {
  EXPECT_EQ(IdPunto::desde_nombre("Plaza").bytes, format::cable::hash(std::string_view("Plaza")));
  EXPECT_NE(IdPunto::desde_nombre("Plaza"), IdPunto::desde_nombre("plaza"));
  EXPECT_NE(IdPunto::desde_nombre("Plaza"), IdPunto::desde_nombre(" Plaza "));
  const std::uint8_t uid[] = {0x04, 0xA2, 0x2B};
  EXPECT_EQ(id_tarjeta_nfc(uid), format::cable::hash(uid));
}

TEST(Registros, DecodingRefusesUnknownVariantsAndRoundTripsAChain) {
  fixture::Cadena k(fixture::par(1), fixture::nacimiento_core("Sierra", PrestamoPermanente{bytes(1)}));
  k.mover(fixture::par(2), Tomo{99}).mover(fixture::par(2), FaltaObservada{"roto"}, Testimonio{fixture::par(2).public_key(), "yo"});
  auto bytes_ = format::encode(k.cadena);
  auto back = format::decode<CadenaCustodia>(bytes_);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, k.cadena);
  EXPECT_TRUE(back->movimientos[1].verificar_firma());

  using format::DecodeError;
  // Each byte is the first index past the last alternative: Titulo and Regimen end at 1, Accion at
  // 3 and Actor at 2.
  EXPECT_EQ(format::decode<Titulo>(format::Bytes{0x02}).error(), DecodeError::InvalidValue);
  EXPECT_EQ(format::decode<Regimen>(format::Bytes{0x02}).error(), DecodeError::InvalidValue);
  EXPECT_EQ(format::decode<Accion>(format::Bytes{0x04}).error(), DecodeError::InvalidValue);
  EXPECT_EQ(format::decode<Actor>(format::Bytes{0x03}).error(), DecodeError::InvalidValue);
  // Every strict prefix must be refused, from the empty input at n = 0 to one byte short, so
  // truncated data cannot pass for a shorter chain.
  for (std::size_t n = 0; n < bytes_.size(); ++n) {
    EXPECT_FALSE(format::decode<CadenaCustodia>(std::span(bytes_).first(n)).ok()) << n;
  }
}

// Decoding accepts the longer varint, while hashing and verifying work from the decoded fields,
// encoded again in minimal form. The bytes as received therefore affect neither the hash nor the
// signature check.
TEST(Registros, ARecordReadWithNonMinimalBytesStillVerifiesAsItsCanonicalForm) {
  fixture::Cadena k(fixture::par(1), fixture::nacimiento_core());
  k.mover(fixture::par(2), Devolvio{});
  const Movimiento& mov = k.cadena.movimientos[0];
  // Re-write the momento varint in a longer form: same value, other bytes.
  format::Bytes wire = format::encode(mov);
  format::Bytes core = format::encode(mov.core);
  format::Bytes momento = format::encode(mov.core.momento);
  // This takes the first match, so the momento's bytes must not occur earlier in the record;
  // otherwise the edit below would land in another field.
  auto at = std::search(wire.begin(), wire.end(), momento.begin(), momento.end()) - wire.begin();
  // Setting the continuation bit on the last byte and adding 00 after it appends seven zero high
  // bits. For example 05 becomes 85 00, which is 5 + 0 * 128, still 5.
  wire[static_cast<std::size_t>(at) + momento.size() - 1] |= 0x80;
  wire.insert(wire.begin() + at + static_cast<long>(momento.size()), 0x00);
  auto back = format::decode<Movimiento>(wire);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, mov);
  EXPECT_EQ(back->hash(), mov.hash());
  EXPECT_TRUE(back->verificar_firma());
}

}  // namespace
