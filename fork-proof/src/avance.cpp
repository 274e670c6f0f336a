/*
 * Converts a spend to and from its fixed 48-byte payload; de_carga reads the same offsets that
 * a_carga writes, so the two have to change together.
 */
#include "fork_proof/monotonico/avance.hpp"

#include <algorithm>

#include "format/message_builder.hpp"

namespace fork_proof::monotonico {

namespace {

std::uint64_t leer_u64(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  // Each byte is widened first because a promoted int is too narrow for shifts up to 56. Bytes 2C
  // 01 and six zeros give 44 + 256 = 300.
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{bytes[i]} << (8 * i);
  return v;
}

}  // namespace

std::array<std::uint8_t, Avance::kLongitudCarga> Avance::a_carga() const {
  return format::MessageBuilder(kLongitudCarga).u64(epoca).u64(monto).raw(referencia).take_fixed<kLongitudCarga>();
}

std::optional<Avance> Avance::de_carga(std::span<const std::uint8_t> carga) {
  if (carga.size() != kLongitudCarga) return std::nullopt;
  Avance a;
  a.epoca = leer_u64(carga.subspan(0, 8));
  a.monto = leer_u64(carga.subspan(8, 8));
  std::copy_n(carga.begin() + 16, a.referencia.size(), a.referencia.begin());
  return a;
}

}  // namespace fork_proof::monotonico
