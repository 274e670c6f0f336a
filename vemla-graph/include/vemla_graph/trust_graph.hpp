#pragma once
// The trust graph: verified attestations, accepted revocations, verified
// rotations and retractions, and a register of known identities, with the
// questions the system asks of them. It never reads a clock (times are
// passed in), never touches files and has no threads.
//
// Terms, for a stored attestation A and a time t:
//  - A matches (S, P, O) when its claim's subject is S and its predicate
//    and object are P and O byte for byte;
//  - X is revoked at t when a stored revocation targets X with
//    effective_at <= t and no valid_until or t < valid_until, whatever its
//    reason;
//  - A is withdrawn when a stored retraction names stable_hash(A) as its
//    target and A's attester as its retractor, whatever its time;
//  - A is current at t when its attester is not revoked at t and A is not
//    withdrawn (A's own issued_at is not compared with t).
//
// The four sequences keep the order records were added in and never hold
// two identical records; every list a query returns keeps that order.
// Queries never scan a whole sequence: they go through indexes kept beside
// it (attestations by subject, by attester and by claim, revocations by
// target, rotations by old key, retractions as a set of (target, retractor)
// pairs), whose positions are in stored order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hex.hpp"
#include "base/result.hpp"
#include "vemla_core/attest.hpp"
#include "vemla_core/error.hpp"
#include "vemla_core/identity.hpp"
#include "vemla_core/lifecycle.hpp"
#include "vemla_core/multisig.hpp"
#include "vemla_graph/corroboration.hpp"
#include "vemla_graph/policy.hpp"

namespace vemla_graph {

using vemla_core::IdentityId;
using vemla_core::attest::Attestation;
using vemla_core::lifecycle::KeyRotation;
using vemla_core::lifecycle::Retractacion;
using vemla_core::lifecycle::Revocation;

// Stored attestations, in stored order; they point into the graph and are
// valid until it next changes.
using Evidencia = std::vector<const Attestation*>;

// What remove_identity did.
struct Removal {
  bool was_registered = false;
  std::size_t attestations_removed = 0;

  bool operator==(const Removal&) const = default;
};

class TrustGraph {
 public:
  // The empty graph.
  TrustGraph() = default;

  // --- Building ---------------------------------------------------------
  // Adding a record identical to a stored one succeeds and changes nothing;
  // a record that does not verify is dropped and its error returned.

  base::Result<void, vemla_core::VemlaError> add_attestation(Attestation a);
  // Stored when `least` distinct signers of `allowed` passed. A least of 0
  // stores any revocation: the threshold is the caller's choice.
  base::Result<void, vemla_core::multisig::MultiSigError> add_revocation(const Revocation& r, std::size_t least,
                                                                         std::span<const IdentityId> allowed);
  // The entry for revocations that come without a policy: stored only when
  // every signature passes and one of them was made by the revoked key
  // itself, the holder revoking its own key; anything else is
  // InvalidSignature and leaves the graph as it was. (One good signature
  // from anyone would let a fresh key pair revoke any identity, discard its
  // evidence and end its key chain; revocations by a group go through
  // add_revocation with the caller's list.)
  base::Result<void, vemla_core::VemlaError> ingest_revocation(const Revocation& r);
  base::Result<void, vemla_core::VemlaError> add_rotation(const KeyRotation& k);
  // A retraction of a stored attestation made by someone else is refused
  // with AttesterMismatch; one whose target is not stored is kept, so a
  // retraction may arrive before the attestation it withdraws.
  base::Result<void, vemla_core::VemlaError> add_retractacion(const Retractacion& w);
  // Replaces any identity stored under the same id.
  void register_identity(const vemla_core::Identity& identity);
  // Forgets the identity and every attestation by or about it; revocations,
  // rotations and retractions stay.
  Removal remove_identity(const IdentityId& id);

  // --- Queries ------------------------------------------------------------

  const vemla_core::Identity* identity(const IdentityId& id) const;
  const std::map<IdentityId, vemla_core::Identity>& identities() const { return identities_; }

  Evidencia attestations_by(const IdentityId& attester) const;
  Evidencia attestations_about(const IdentityId& subject) const;
  // The attestations by X that X has not withdrawn.
  Evidencia palabra_vigente_de(const IdentityId& attester) const;
  bool esta_retirada(const Attestation& a) const;
  bool is_revoked_at(const IdentityId& id, std::uint64_t t) const;

  Evidencia evidence_for(const IdentityId& subject, std::string_view predicate, std::string_view object) const;
  Evidencia evidence_for_at(const IdentityId& subject, std::string_view predicate, std::string_view object,
                            std::uint64_t t) const;

  Corroboration corroboration(const IdentityId& subject, std::string_view predicate,
                              std::string_view object) const;
  Corroboration corroboration_at(const IdentityId& subject, std::string_view predicate, std::string_view object,
                                 std::uint64_t t) const;
  // Over every attestation about the subject current at t, whatever its
  // predicate and object.
  Corroboration corroboration_of_at(const IdentityId& subject, std::uint64_t t) const;

  // Applies min_attesters only, over all matching evidence: neither
  // max_age, the kind, revocations nor retractions are looked at.
  bool is_accepted(const IdentityId& subject, std::string_view predicate, std::string_view object,
                   const TrustPolicy& policy) const;
  // The independent attesters current at t, then the attesters of the
  // required kind, then the age of the newest current evidence.
  bool is_accepted_at(const IdentityId& subject, std::string_view predicate, std::string_view object,
                      const TrustPolicy& policy, std::uint64_t t) const;

  // The distinct attesters of `trusted` whose matching evidence is current
  // at t, against the count required.
  Creencia le_creo(const IdentityId& subject, std::string_view predicate, std::string_view object,
                   std::span<const IdentityId> trusted, std::size_t required, std::uint64_t t) const;

  // The key the identity uses at t after following its rotations (at most
  // 1023; rotation times are not compared with t), or none when a
  // compromise revocation applies at t anywhere on the way, the key it
  // stops at is revoked at t for any reason, the chain is longer or it runs
  // in a cycle. A revocation for any other reason than compromise leaves a
  // key's rotations as they are: the owner who retired or superseded a key
  // and then rotated from it is followed.
  // Two rules keep a key that left its owner's hands from redirecting the
  // identity, so that whoever holds it can deny the identity but never take
  // it:
  //  - every stored rotation from K to another key counts, followed or not:
  //    two or more different new keys are an equivocation and end the walk
  //    with none, as a fork ends a log, whatever their times and whatever
  //    the revocations of K say (were the latest to win, or a revocation to
  //    set the owner's rotation aside, the holder of an old key could
  //    always leave its own rotation as the one followed);
  //  - the one new key is not followed when a rotation to it is dated inside
  //    the window of a stored compromise revocation of K (after its
  //    effective_at, before its valid_until): signed while a thief held K as
  //    well, it cannot be told from the thief's, so the walk ends with none,
  //    whatever t, also once the window has ended.
  // A rotation from K to K moves nothing, so the holder of an old key
  // cannot pin the identity to it.
  // What the rules cannot stop: rotation and revocation times are the
  // signer's word, and a key whose owner never rotated away from it has no
  // rotation of the owner's to contradict a stranger's. Whoever finds such a
  // key can rotate it to a key of their own, dated as they like, and where
  // no compromise revocation of it applies, the identity follows (K revoked
  // as lost over [10, 20) and the finder's K -> M dated 10 give M, at 15 and
  // at 25). The owner cannot rotate a key they lost; the remedy is a
  // compromise revocation of it with no end (signed by guardians, through
  // add_revocation, or by the owner where a copy of the key is left), which
  // ends the walk from its effective_at on.
  std::optional<IdentityId> current_key_at(const IdentityId& id, std::uint64_t t) const;

  // The distinct identities X named in its own "guardian" claims whose
  // object is 64 hex digits (either case), in order of first appearance.
  // Retractions, revocations and times are not considered.
  std::vector<IdentityId> guardians_of(const IdentityId& id) const;

  // The stored records, in stored order.
  const std::vector<Attestation>& attestations() const { return attestations_; }
  const std::vector<Revocation>& revocations() const { return revocations_; }
  const std::vector<KeyRotation>& rotations() const { return rotations_; }
  const std::vector<Retractacion>& retractions() const { return retractions_; }

 private:
  // Positions of stored records by a hash of their bytes, to find an
  // identical record without scanning; queries never look at it.
  using Huellas = std::unordered_multimap<std::size_t, std::size_t>;

  // Positions of stored records, ascending, under the key a query asks
  // with. Every byte of an id is hashed: a subject is whatever 32 bytes an
  // attester names.
  using Posiciones = std::vector<std::size_t>;
  struct HuellaId {
    std::size_t operator()(const IdentityId& id) const noexcept;
  };
  using PorId = std::unordered_map<IdentityId, Posiciones, HuellaId>;
  // A retraction as what withdrawal asks of it.
  struct Retiro {
    base::Bytes32 target;
    IdentityId retractor;
    bool operator==(const Retiro&) const = default;
  };
  struct HuellaRetiro {
    std::size_t operator()(const Retiro& r) const noexcept;
  };

  static const Posiciones& positions(const PorId& index, const IdentityId& id);
  // The attestations that may match (S, P, O): filed under a hash of the
  // claim, so a caller still compares with matches.
  const Posiciones& claim_candidates(const IdentityId& subject, std::string_view predicate,
                                     std::string_view object) const;
  void index_attestation(std::size_t i);

  bool matches(std::size_t i, const IdentityId& subject, std::string_view predicate,
               std::string_view object) const;
  bool withdrawn(const base::Bytes32& stable_hash, const IdentityId& attester) const;
  bool current_at(std::size_t i, std::uint64_t t) const;
  template <class Keep>
  Evidencia collect(const Posiciones& candidates, Keep keep) const;
  template <class Keep>
  Corroboration corroborate(const IdentityId& subject, const Posiciones& candidates, Keep keep) const;

  // The steps of is_accepted_at.
  bool enough_independent(const Corroboration& c, const TrustPolicy& policy) const;
  bool enough_of_kind(const Corroboration& c, const TrustPolicy& policy) const;
  bool young_enough(const IdentityId& subject, std::string_view predicate, std::string_view object,
                    const TrustPolicy& policy, std::uint64_t t) const;

  // The steps of current_key_at.
  bool compromised_at(const IdentityId& key, std::uint64_t t) const;
  // Where the rotations from a key lead, whatever t: nowhere, to one new
  // key, or nowhere the walk may go on from (two or more new keys, or a
  // rotation signed while the key was compromised).
  struct Successor {
    std::optional<IdentityId> key;
    bool ends_walk = false;
  };
  Successor successor_of(const IdentityId& key) const;
  // Whether one of the times (ascending) lies inside the window of one of
  // the compromise revocations among `revocations` (positions of a key's):
  // after its effective_at, before its valid_until.
  bool signed_while_compromised(std::span<const std::size_t> revocations,
                                std::span<const std::uint64_t> sorted_times) const;

  // Appends a revocation that passed its entry's check, unless stored.
  void store_revocation(const Revocation& r);
  // The position of the first stored attestation with this stable hash.
  std::optional<std::size_t> first_with_hash(const base::Bytes32& stable_hash) const;
  void reindex_attestations();

  std::vector<Attestation> attestations_;
  std::vector<base::Bytes32> attestation_hashes_;  // stable_hash, by position
  Huellas attestation_huellas_;
  PorId attestations_about_;  // by claim subject
  PorId attestations_by_;     // by attester
  // By a hash of (subject, predicate, object).
  std::unordered_map<std::size_t, Posiciones> attestations_of_claim_;

  std::vector<Revocation> revocations_;
  Huellas revocation_huellas_;
  PorId revocations_of_;  // by target_id

  std::vector<KeyRotation> rotations_;
  std::vector<IdentityId> rotation_new_ids_;  // new_id, by position
  Huellas rotation_huellas_;
  PorId rotations_from_;  // by old_id

  std::vector<Retractacion> retractions_;
  Huellas retraction_huellas_;
  std::unordered_set<Retiro, HuellaRetiro> retiros_;

  std::map<IdentityId, vemla_core::Identity> identities_;
};

}  // namespace vemla_graph
