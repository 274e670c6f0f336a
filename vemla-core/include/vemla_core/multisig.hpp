#pragma once
// Multi-signatures: several keys sign one message, and a threshold asks for
// a least number of distinct valid signers (repeats never count twice).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "umbral/evaluar.hpp"
#include "vemla_core/keypair.hpp"
#include "vemla_core/single_sig.hpp"

namespace vemla_core::multisig {

// Too few distinct valid signers: `valid` found, `required` asked for.
struct MultiSigError {
  std::size_t required = 0;
  std::size_t valid = 0;

  bool operator==(const MultiSigError&) const = default;
};

// "multifirma insuficiente: {valid} firmantes distintos válidos, se requerían {required}"
std::string to_text(const MultiSigError& e);

struct MultiSignature {
  std::vector<SingleSig> signatures;  // in order of creation, never sorted

  // One entry per key pair, in the given order; a pair given twice gives
  // two identical entries.
  static MultiSignature create(std::span<const Keypair> keypairs, std::span<const std::uint8_t> message);

  // The pass rule of umbral::evaluar for one signature.
  static bool firma_valida(const SingleSig& sig, std::span<const std::uint8_t> message);

  umbral::Veredicto verdict(std::span<const std::uint8_t> message) const;
  base::Result<umbral::Veredicto, MultiSigError> verify_threshold(std::span<const std::uint8_t> message,
                                                                  std::size_t least) const;
  base::Result<umbral::Veredicto, MultiSigError> verify_threshold_in(std::span<const std::uint8_t> message,
                                                                     std::size_t least,
                                                                     std::span<const IdentityId> allowed) const;

  bool operator==(const MultiSignature&) const = default;
};

// The verdict when it reaches `least` distinct signers, else the error.
base::Result<umbral::Veredicto, MultiSigError> threshold(const umbral::Veredicto& v, std::size_t least);

}  // namespace vemla_core::multisig
