#pragma once
// Checking epoch seals: one seal on its own, one against what it should
// state, and an earlier seal against a later one of the same key.

#include <cstdint>
#include <string>
#include <variant>

#include "base/hex.hpp"
#include "format/sello_epoca.hpp"
#include "vemla_core/identity.hpp"

namespace fork_proof::monotonico {

using format::tipos::SelloEpoca;

// `clave` is accepted as a key and `firma` verifies over the seal's message
// under it (the strict Ed25519 check).
bool verificar_sello(const SelloEpoca& sello);

// The seal is by `clave`, states `epoca` and `gastado`, and verifies.
bool sello_concuerda(const SelloEpoca& sello, std::uint64_t epoca, std::uint64_t gastado,
                     const vemla_core::PublicKey& clave);

// What an earlier seal A and a later seal B of one key say about each
// other, in the order the checks are made.
struct CotejoSello {
  struct OtraClave {  // one of the seals is not by the given key
    bool operator==(const OtraClave&) const = default;
  };
  struct FirmaInvalida {  // one of the seals does not verify
    bool operator==(const FirmaInvalida&) const = default;
  };
  struct Coherente {  // B can lawfully follow A
    bool operator==(const Coherente&) const = default;
  };
  struct Retroceso {  // a value went backwards: A's and B's value of it
    std::uint64_t antes = 0;
    std::uint64_t despues = 0;
    bool operator==(const Retroceso&) const = default;
  };
  struct Bifurcacion {  // same epoch, but B does not extend A
    bool operator==(const Bifurcacion&) const = default;
  };
  struct EnlaceRoto {  // B is the next epoch but does not name A as its previous seal
    bool operator==(const EnlaceRoto&) const = default;
  };

  std::variant<OtraClave, FirmaInvalida, Coherente, Retroceso, Bifurcacion, EnlaceRoto> valor;

  bool operator==(const CotejoSello&) const = default;
};

// In this order: another key (A's, then B's `clave`), a failing signature
// (A's, then B's), a lower total, then by epochs:
//  - the same epoch: fewer entries is a regression; another previous seal,
//    or the same count with another head, a fork; otherwise coherent. A seal
//    with more entries is coherent without any head comparison: a seal
//    states only its last head, so a later seal of the epoch cannot be
//    linked to an earlier one;
//  - the next epoch: coherent when B names A's digest, else a broken link;
//  - a later epoch: coherent, since the seals of the skipped epochs are not
//    at hand to check the links;
//  - an earlier epoch: a regression of the epochs.
CotejoSello cotejar_sello(const SelloEpoca& a, const SelloEpoca& b, const vemla_core::PublicKey& clave);

// A failed publication of a seal, with its cause. Nothing here publishes
// seals; the error is for the programs that do.
struct ErrorPublicacion {
  std::string causa;
  bool operator==(const ErrorPublicacion&) const = default;
};

// "no se pudo publicar el sello: {causa}"
std::string to_text(const ErrorPublicacion& e);

}  // namespace fork_proof::monotonico
