// Channels, manifests, superblocks, configurations, the epoch seal's signed
// bytes and digest, and the service classes: byte goldens and the checks
// that run on writing and on reading.

#include <gtest/gtest.h>

#include "b3sum.hpp"
#include "base/hex.hpp"
#include "casos.hpp"
#include "format/clase_servicio.hpp"
#include "format/hash.hpp"
#include "format/tipos.hpp"
#include "offsets.hpp"

namespace {

using format::Bytes;
using format::ErrorCodec;
using format::tipos::Canal;
using format::tipos::Manifiesto;
using format::tipos::SelloEpoca;

// Reports malformed hex and carries on with empty bytes, so the calling test still runs to its
// end.
Bytes unhex(std::string_view h) {
  auto s = base::hex_bytes(h);
  EXPECT_TRUE(s.has_value()) << h;
  return s ? Bytes(s->begin(), s->end()) : Bytes{};
}

// `n` counts repeats of the whole string, so `rep("11", 32)` is 32 bytes, or 64 hex digits.
std::string rep(std::string_view hex, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += hex;
  return s;
}

TEST(Manifiesto, EmptyIsTheVersionAndFourZeroBytes) {
  auto b = Manifiesto{}.serializar();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(base::to_hex(*b), "0700000000");
  EXPECT_TRUE(Manifiesto::deserializar(*b).ok());
}

TEST(Manifiesto, AnotherVersionIsWrittenButRefusedOnReading) {
  // Writers carry what the record holds; only readers judge the version.
  auto b = Manifiesto{.version = 6}.serializar();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(base::to_hex(*b), "0600000000");
  EXPECT_EQ(Manifiesto::deserializar(*b).error(), ErrorCodec::ManifiestoVersion);
  // A second lower version, so that the refusal does not rest on 6 alone.
  EXPECT_EQ(Manifiesto::deserializar(unhex("0100000000")).error(), ErrorCodec::ManifiestoVersion);
}

TEST(Canal, TheNameLimitCountsBytesOnWritingAndReading) {
  struct Caso {
    const char* nombre;
    std::string texto;
    bool cabe;
  };
  // "ñ" takes two bytes in UTF-8. 32 of them fill the 64-byte limit exactly, while 33 make 66
  // bytes and must be refused although they are far fewer than 64 characters.
  std::string dos_bytes_32, dos_bytes_33;
  for (int i = 0; i < 32; ++i) dos_bytes_32 += "ñ";
  dos_bytes_33 = dos_bytes_32 + "ñ";
  const Caso casos[] = {
      {"64 ASCII bytes", std::string(64, 'a'), true},
      {"65 ASCII bytes", std::string(65, 'a'), false},
      {"32 two-byte characters", dos_bytes_32, true},
      {"33 two-byte characters", dos_bytes_33, false},
      {"empty", "", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Canal canal{.version = 1, .nombre = c.texto, .resumen = casos::b32(1), .raices = {}};
    auto escrito = canal.serializar();
    // Bytes as another writer, without the check, would make them.
    const Bytes ajenos = format::encode(canal);
    if (c.cabe) {
      ASSERT_TRUE(escrito.ok());
      // For a lawful name the check leaves no trace in the output: the checked writer and the
      // plain encoder agree byte for byte.
      EXPECT_EQ(*escrito, ajenos);
      auto leido = Canal::deserializar(ajenos);
      ASSERT_TRUE(leido.ok());
      EXPECT_EQ(*leido, canal);
    } else {
      // The same long name gives one error on writing and another on reading, so callers can tell
      // which side refused it.
      ASSERT_FALSE(escrito.ok());
      EXPECT_EQ(escrito.error(), ErrorCodec::CanalNombreDemasiadoLargo);
      EXPECT_EQ(Canal::deserializar(ajenos).error(), ErrorCodec::CanalNombreExcedeTecho);
    }
  }
}

TEST(Canal, TheVersionIsJudgedBeforeTheName) {
  // This channel breaks both rules at once, so the error that comes back shows which check runs
  // first.
  const Canal canal{.version = 2, .nombre = std::string(65, 'x'), .resumen = {}, .raices = {}};
  EXPECT_EQ(Canal::deserializar(format::encode(canal)).error(), ErrorCodec::CanalVersion);
  // A version-2 channel with a lawful name is written without complaint.
  const Canal v2{.version = 2, .nombre = "n", .resumen = {}, .raices = {}};
  auto b = v2.serializar();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(Canal::deserializar(*b).error(), ErrorCodec::CanalVersion);
}

TEST(Canal, Golden) {
  const Canal canal{.version = 1,
                    .nombre = "ab",
                    .resumen = casos::b32(0x11),
                    .raices = {{.numero = 300, .raiz = casos::b32(0x22), .firma = casos::b64(0x33)}}};
  // The name and the list each carry a count before their contents. `ac02` is 300 as a varint, low
  // seven bits first: 300 = 2 * 128 + 44, so 44 with the continuation bit gives `ac`, then `02`.
  EXPECT_EQ(base::to_hex(*canal.serializar()),
            "01" "026162" + rep("11", 32) + "01" "ac02" + rep("22", 32) + rep("33", 64));
}

TEST(SuperBloque, ArbitraryTagBytesAndAnAbsentSealAsOneZero) {
  format::tipos::SuperBloque s{};
  // The tag holds zero bytes and bytes that are not valid UTF-8, and is expected as eight raw
  // bytes with no length before them.
  s.etiqueta = {0xFF, 0x00, 0x80, 'x', 0x01, 0xFE, 0x7F, 0x00};
  auto b = s.serializar();
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(base::to_hex(*b), "ff00807801fe7f00" "00000000000000" "00");
}

TEST(SuperBloque, APresentSealSitsInPlaceAfterTheByteOne) {
  auto s = casos::SuperBloque::muestra();
  const Bytes b = *s.serializar();
  const Bytes sello = format::encode(*s.sello);
  // Guards the unsigned subtraction below, which would wrap to a huge index if the block were no
  // longer than its seal.
  ASSERT_GT(b.size(), sello.size());
  EXPECT_EQ(b[b.size() - sello.size() - 1], 0x01);
  EXPECT_TRUE(std::equal(sello.begin(), sello.end(), b.end() - static_cast<long>(sello.size())));
}

TEST(FixedLayouts, SignedManifestIs128BytesAndConfigurationGolden) {
  EXPECT_EQ(casos::ManifiestoFirmado::muestra().serializar()->size(), 128u);
  // `ffff03` is 65535, the largest 16-bit number: 127 + 127 * 128 + 3 * 16384.
  EXPECT_EQ(base::to_hex(*casos::Configuracion::muestra().serializar()),
            "01" "ffff03" + rep("d0", 20));
  // `numero` is 16 bits: a fourth varint byte does not fit.
  EXPECT_EQ(format::tipos::Configuracion::deserializar(unhex("01ffff83" + rep("00", 21))).error(),
            ErrorCodec::ConfiguracionDeserializacion);
}

// The integers are made of differing bytes and each array has its own fill, so swapped fields or a
// reversed byte order change the message.
SelloEpoca sello_base() {
  return {.epoca = 0x0102030405060708,
          .gastado = 0x1112131415161718,
          .cabeza = casos::b32(0xCA),
          .entradas = 0x2122232425262728,
          .sello_previo = casos::b32(0x5E),
          .clave = casos::b32(0xC1),
          .firma = casos::b64(0xF1)};
}

TEST(SelloEpoca, MessageFieldsAtFixedOffsets) {
  using offsets::le;
  const auto construir = [](const SelloEpoca& s) { return offsets::de(s.mensaje()); };
  EXPECT_EQ(construir(sello_base()).size(), 139u);
  // The offsets leave no gap: 17 for the tag, 2 for the version, then 8, 8, 32, 8, 32 and 32 add
  // up to the 139 bytes checked above. Tag and version have no function to alter them, since
  // `sello_base` sets neither. Adding or resizing a field moves every offset after it.
  offsets::comprobar<SelloEpoca>(
      sello_base(), construir,
      {
          {"tag", 0, offsets::ascii("fork.account.seal"), nullptr},
          {"version", 17, {0x01, 0x00}, nullptr},
          {"epoca", 19, le(0x0102030405060708, 8), [](SelloEpoca& s) { s.epoca = 0; }},
          {"gastado", 27, le(0x1112131415161718, 8), [](SelloEpoca& s) { s.gastado += 1; }},
          {"cabeza", 35, offsets::de(casos::b32(0xCA)), [](SelloEpoca& s) { s.cabeza[9] = 0; }},
          {"entradas", 67, le(0x2122232425262728, 8), [](SelloEpoca& s) { s.entradas = 1; }},
          {"sello_previo", 75, offsets::de(casos::b32(0x5E)),
           [](SelloEpoca& s) { s.sello_previo[0] = 0; }},
          {"clave", 107, offsets::de(casos::b32(0xC1)), [](SelloEpoca& s) { s.clave[31] = 0; }},
      });
}

TEST(SelloEpoca, TheSignatureIsOutsideTheMessageAndTheHash) {
  SelloEpoca otro = sello_base();
  otro.firma.fill(0);
  EXPECT_EQ(otro.mensaje(), sello_base().mensaje());
  EXPECT_EQ(otro.hash(), sello_base().hash());
  // Shows that the hash does react to a signed field, so the equalities above are not those of a
  // constant.
  otro.epoca += 1;
  EXPECT_NE(otro.hash(), sello_base().hash());
}

TEST(SelloEpoca, HashIsTheDigestOfTheMessageAsB3sumComputesIt) {
  const auto m = sello_base().mensaje();
  EXPECT_EQ(base::to_hex(sello_base().hash()), b3sum::de(m));
  // Hashing the message directly must give the same result, so `hash()` mixes in nothing beyond
  // those bytes.
  EXPECT_EQ(sello_base().hash(), format::cable::hash(m));
}

TEST(ClaseServicio, TheTableBothWays) {
  using format::tipos::clase_servicio_desde_nombre;
  using format::tipos::nombre_de_clase_servicio;
  // Only a single listed bit has a name. 0x300 joins the bits of "dns" and "tls-certs" and gets
  // none, and 0x80 and 0x2000 lie just outside the range.
  const std::pair<std::uint32_t, std::optional<std::string_view>> mascaras[] = {
      {0x100, "dns"},       {0x200, "tls-certs"}, {0x400, "random"}, {0x800, "tz"},
      {0x1000, "syslog"},   {0x300, std::nullopt}, {0x80, std::nullopt}, {0, std::nullopt},
      {0x2000, std::nullopt}, {0xFFFFFFFF, std::nullopt},
  };
  for (auto [mascara, nombre] : mascaras) {
    EXPECT_EQ(nombre_de_clase_servicio(mascara), nombre) << mascara;
    if (nombre) {
      EXPECT_EQ(clase_servicio_desde_nombre(*nombre), mascara);
    }
  }
  // Names must match exactly: no case folding, no trimming, no prefixes.
  for (std::string_view ajeno : {"TZ", " tz", "tz ", "", "dn", "dnss"}) {
    EXPECT_EQ(clase_servicio_desde_nombre(ajeno), std::nullopt) << ajeno;
  }
}

}  // namespace
