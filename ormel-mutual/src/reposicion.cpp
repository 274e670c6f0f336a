#include "ormel_mutual/reposicion.hpp"

#include <algorithm>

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

void Propuesta::firmar(const FirmaDirectiva& f) {
  const auto c = reposicion.canonico();
  if (!f.valida(c)) return;
  const auto misma = std::find_if(firmas.begin(), firmas.end(),
                                  [&](const FirmaDirectiva& g) { return g.clave == f.clave; });
  if (misma == firmas.end()) {
    firmas.push_back(f);
  } else if (!misma->valida(c)) {
    *misma = f;
  }
}

}  // namespace ormel_mutual
