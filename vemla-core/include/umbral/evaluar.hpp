#pragma once
// The one counting rule of every threshold: how many signatures over one
// message pass, how many fail, and how many distinct signers passed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vemla_core/single_sig.hpp"

namespace umbral {

struct Veredicto {
  std::size_t validas = 0;    // passing signatures, repeats of a signer included
  std::size_t invalidas = 0;  // failing ones (with a list: of listed signers only)
  std::size_t distintas = 0;  // distinct signers among the passing ones

  bool operator==(const Veredicto&) const = default;
};

// A signature passes when its `signer` is the digest of its key and it
// verifies with that key. With an allow-list a signature whose declared
// signer is not listed is ignored altogether, neither valid nor invalid.
// One secret is one signer: its key plus a point of small order has another
// digest and can carry a signature the plain equation accepts, but the
// strict check refuses every key outside the prime-order subgroup.
Veredicto evaluar(std::span<const vemla_core::multisig::SingleSig> firmas, std::span<const std::uint8_t> mensaje,
                  std::optional<std::span<const vemla_core::IdentityId>> permitidos = std::nullopt);

}  // namespace umbral
