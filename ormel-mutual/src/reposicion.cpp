#include "ormel_mutual/reposicion.hpp"

#include <map>
#include <optional>

#include "format/etiquetas.hpp"
#include "format/hash.hpp"
#include "format/message_builder.hpp"
#include "vemla_core/keypair.hpp"

namespace ormel_mutual {

std::vector<std::uint8_t> Reposicion::canonico() const {
  return format::MessageBuilder(73 + motivo.size())
      .tag(format::etiquetas::kReposicion)
      .u8(1)
      .raw(objeto.bytes)
      .u64(static_cast<std::uint64_t>(monto))
      .u64(motivo.size())
      .raw(std::string_view(motivo))
      .u64(momento)
      .take();
}

base::Bytes32 Reposicion::id() const { return format::cable::hash(canonico()); }

bool FirmaDirectiva::valida(std::span<const std::uint8_t> canonico) const {
  return vemla_core::identity::verify_signature(clave, canonico, firma).ok();
}

void Propuesta::firmar(const FirmaDirectiva& f) { firmar(std::span(&f, 1)); }

void Propuesta::firmar(std::span<const FirmaDirectiva> nuevas) {
  if (nuevas.empty()) return;
  const auto c = reposicion.canonico();
  // The first approval of each key, as a scan from the front finds it; an
  // ordered index, so no choice of keys makes a lookup slow. Whether an
  // entry verifies is learnt once, when a new approval of its key needs it.
  std::map<ormel_core::Clave, std::size_t> indice;
  std::vector<std::optional<bool>> verifica(firmas.size());
  for (std::size_t i = 0; i < firmas.size(); ++i) indice.try_emplace(firmas[i].clave, i);
  for (const FirmaDirectiva& f : nuevas) {
    const auto it = indice.find(f.clave);
    if (it == indice.end()) {
      if (!f.valida(c)) continue;
      indice.emplace(f.clave, firmas.size());
      firmas.push_back(f);
      verifica.emplace_back(true);
      continue;
    }
    std::optional<bool>& presente = verifica[it->second];
    if (!presente) presente = firmas[it->second].valida(c);
    // A valid approval of the key stays whatever the new one signs.
    if (*presente || !f.valida(c)) continue;
    firmas[it->second] = f;
    presente = true;
  }
}

}  // namespace ormel_mutual
