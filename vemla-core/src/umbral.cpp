#include "umbral/evaluar.hpp"

#include <algorithm>
#include <set>

#include "vemla_core/multisig.hpp"

namespace umbral {

Veredicto evaluar(std::span<const vemla_core::multisig::SingleSig> firmas, std::span<const std::uint8_t> mensaje,
                  std::optional<std::span<const vemla_core::IdentityId>> permitidos) {
  Veredicto v;
  std::set<vemla_core::IdentityId> firmantes;
  for (const auto& f : firmas) {
    // The list is compared with the declared signer; since a passing
    // signature's signer is its key's digest, only listed keys can count.
    if (permitidos && std::find(permitidos->begin(), permitidos->end(), f.signer) == permitidos->end()) continue;
    if (vemla_core::multisig::MultiSignature::firma_valida(f, mensaje)) {
      ++v.validas;
      firmantes.insert(f.signer);
    } else {
      ++v.invalidas;
    }
  }
  v.distintas = firmantes.size();
  return v;
}

}  // namespace umbral
