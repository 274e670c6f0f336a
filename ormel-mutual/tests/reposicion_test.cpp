// The repayment's canonical bytes and id, approvals, and the records' codecs.

#include <gtest/gtest.h>

#include <random>

#include "b3sum.hpp"
#include "format/codec.hpp"
#include "muestras.hpp"
#include "casos.hpp"
#include "offsets.hpp"

namespace {

using ormel_mutual::FirmaDirectiva;
using ormel_mutual::Fondo;
using ormel_mutual::Propuesta;
using ormel_mutual::Reposicion;
using offsets::le;

Reposicion base_reposicion() {
  ormel_core::IdObjeto objeto{casos::b32(0x33)};
  return {objeto, -2, "rueda", 0x0102030405060708};
}

TEST(Reposicion, CanonicalBytesAtFixedOffsets) {
  const Reposicion r = base_reposicion();
  const auto c = r.canonico();
  ASSERT_EQ(c.size(), 73u + 5);
  offsets::comprobar<Reposicion>(
      r, [](const Reposicion& x) { return x.canonico(); },
      {
          {"tag", 0, offsets::ascii("ormel.reposicion"), nullptr},
          {"version", 16, {0x01}, nullptr},
          {"objeto", 17, offsets::de(casos::b32(0x33)),
           [](Reposicion& x) { x.objeto.bytes[31] ^= 1; }},
          {"monto, two's complement", 49, le(static_cast<std::uint64_t>(-2), 8),
           [](Reposicion& x) { x.monto = 7; }},
          {"length of motivo", 57, le(5, 8), nullptr},
          {"motivo", 65, offsets::ascii("rueda"), [](Reposicion& x) { x.motivo = "ruedo"; }},
          {"momento", 70, le(0x0102030405060708, 8), [](Reposicion& x) { x.momento = 9; }},
      });
  Reposicion vacia = r;
  vacia.motivo.clear();
  EXPECT_EQ(vacia.canonico().size(), 73u);
}

TEST(Reposicion, IdIsTheB3sumOfTheCanonicalBytesAndEveryFieldChangesIt) {
  const Reposicion r = base_reposicion();
  EXPECT_EQ(base::to_hex(r.id()), b3sum::de(r.canonico()));
  struct Case {
    const char* name;
    void (*change)(Reposicion&);
  } cases[] = {
      {"objeto", [](Reposicion& x) { x.objeto.bytes[0] ^= 0x80; }},
      {"monto", [](Reposicion& x) { x.monto = -3; }},
      {"motivo", [](Reposicion& x) { x.motivo += " "; }},
      {"motivo emptied", [](Reposicion& x) { x.motivo.clear(); }},
      {"momento", [](Reposicion& x) { x.momento += 1; }},
  };
  for (const auto& c : cases) {
    Reposicion otra = r;
    c.change(otra);
    EXPECT_NE(otra.id(), r.id()) << c.name;
  }
}

TEST(Propuesta, FirmarKeepsOneValidApprovalPerKey) {
  const auto ana = muestras::par(1), beto = muestras::par(2);
  const Reposicion r = base_reposicion();
  Propuesta p{r, {}};
  const FirmaDirectiva de_ana = muestras::aprobar(ana, r);
  FirmaDirectiva forjada{ana.public_key(), {}};
  forjada.firma.fill(0x5a);

  p.firmar(forjada);  // fails its check: dropped
  EXPECT_TRUE(p.firmas.empty());
  // A forged entry that came in some other way (a decoded file) no longer
  // blocks the real approval: the valid one replaces it.
  p.firmas.push_back(forjada);
  p.firmar(de_ana);
  EXPECT_EQ(p.firmas, std::vector<FirmaDirectiva>{de_ana});
  // A second approval of the same key changes nothing, whatever it signs.
  Reposicion otra = r;
  otra.monto = 1;
  p.firmar(FirmaDirectiva{ana.public_key(), ana.sign(otra.canonico())});
  p.firmar(de_ana);
  EXPECT_EQ(p.firmas, std::vector<FirmaDirectiva>{de_ana});
  // An approval of another repayment is not one of this.
  p.firmar(FirmaDirectiva{beto.public_key(), beto.sign(otra.canonico())});
  EXPECT_EQ(p.firmas.size(), 1u);
  p.firmar(muestras::aprobar(beto, r));
  EXPECT_EQ(p.firmas.size(), 2u);
}

// The rule one approval at a time, as a scan of the list from the front:
// the reference the one-pass merge must agree with.
void firmar_uno_a_uno(Propuesta& p, const FirmaDirectiva& f) {
  const auto c = p.reposicion.canonico();
  if (!f.valida(c)) return;
  for (auto& g : p.firmas) {
    if (g.clave != f.clave) continue;
    if (!g.valida(c)) g = f;
    return;
  }
  p.firmas.push_back(f);
}

TEST(Propuesta, MergingManyApprovalsAgreesWithOneAtATime) {
  const Reposicion r = base_reposicion();
  Reposicion otra = r;
  otra.motivo = "otra";
  std::vector<vemla_core::Keypair> pares;
  for (std::uint8_t n = 1; n <= 6; ++n) pares.push_back(muestras::par(n));
  // Per key: its valid approval, one of another repayment, and a forgery.
  const auto aprobacion = [&](std::mt19937& rng) {
    const auto& k = pares[rng() % pares.size()];
    switch (rng() % 3) {
      case 0: return muestras::aprobar(k, r);
      case 1: return muestras::aprobar(k, otra);
      default: {
        FirmaDirectiva f{k.public_key(), {}};
        f.firma.fill(static_cast<std::uint8_t>(rng()));
        return f;
      }
    }
  };
  std::mt19937 rng(38);
  for (int ronda = 0; ronda < 300; ++ronda) {
    // What the caller holds came in unchecked (a decoded file): duplicates
    // and forgeries included.
    Propuesta p{r, {}};
    for (std::size_t i = rng() % 6; i > 0; --i) p.firmas.push_back(aprobacion(rng));
    std::vector<FirmaDirectiva> guardadas;
    for (std::size_t i = rng() % 12; i > 0; --i) guardadas.push_back(aprobacion(rng));
    Propuesta esperada = p;
    for (const auto& f : guardadas) firmar_uno_a_uno(esperada, f);
    p.firmar(guardadas);
    ASSERT_EQ(p.firmas, esperada.firmas) << "ronda " << ronda;
  }
}

TEST(Codecs, RoundTripsAndLayout) {
  const auto ana = muestras::par(1);
  const Reposicion r = base_reposicion();
  const FirmaDirectiva f = muestras::aprobar(ana, r);
  const Propuesta p{r, {f, f}};
  Fondo fondo = Fondo::nuevo(500, 2);
  ASSERT_TRUE(fondo.escrow.spend(0, 20));

  // An approval is its 32 + 64 bytes with no length.
  const auto fb = format::encode(f);
  ASSERT_EQ(fb.size(), 96u);
  EXPECT_EQ(format::Bytes(fb.begin(), fb.begin() + 32), offsets::de(ana.public_key()));
  EXPECT_EQ(format::Bytes(fb.begin() + 32, fb.end()), offsets::de(f.firma));
  // A proposal: the repayment's fields (monto -2 zigzags to 3), then a
  // count and the approvals.
  const auto pb = format::encode(p);
  EXPECT_EQ(pb[32], 3);
  EXPECT_EQ(pb.size(), 32 + 1 + 6 + 9 + 1 + 2 * 96u);

  EXPECT_EQ(*format::decode<FirmaDirectiva>(fb), f);
  EXPECT_EQ(*format::decode<Propuesta>(pb), p);
  EXPECT_EQ(*format::decode<Fondo>(format::encode(fondo)), fondo);
  const std::vector<FirmaDirectiva> seq{f, f, f};
  EXPECT_EQ(*format::decode<std::vector<FirmaDirectiva>>(format::encode(seq)), seq);
  // A signature cut short is a truncated input.
  auto corta = format::decode<FirmaDirectiva>(std::span(fb).first(95));
  ASSERT_FALSE(corta);
  EXPECT_EQ(corta.error(), format::DecodeError::EndOfInput);
  // A fund whose escrow is mis-shaped is refused.
  Fondo torcido = fondo;
  torcido.escrow.spent.push_back(0);
  auto t = format::decode<Fondo>(format::encode(torcido));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), format::DecodeError::InvalidValue);
}

TEST(Fondo, NuevoAndDisponible) {
  EXPECT_EQ(Fondo::nuevo(-5, 2).disponible(), 0);
  EXPECT_EQ(Fondo::nuevo(-5, 2).firmas_requeridas, 2u);
  EXPECT_EQ(Fondo::nuevo(100, 0).disponible(), 100);
  EXPECT_EQ(Fondo::nuevo(100, 0).escrow.replicas(), 1u);
}

}  // namespace
