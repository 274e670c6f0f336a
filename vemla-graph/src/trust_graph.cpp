/*
 * Stores signed records once their checks pass and answers who vouches for what at a given time.
 * Each add verifies the record, lets append_new drop duplicates through a fingerprint multimap,
 * and indexes only what was appended. Indexes hold positions in the record vectors, so a vector,
 * its parallel array and its indexes must change together; removing an identity compacts the
 * attestations and rebuilds theirs. Evidence queries take candidates from an index, filter them,
 * and gather pointers or distinct attesters in stored order. Key lookup walks rotations one key at
 * a time, checking revocations on the way.
 */
#include "vemla_graph/trust_graph.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>

namespace vemla_graph {

namespace {

using vemla_core::VemlaError;

// Compared byte for byte, so a predicate such as "Guardian" names no guardian.
constexpr std::string_view kGuardian = "guardian";
// A chain of rotations is followed at most this many hops minus one.
constexpr std::size_t kMaxHops = 1024;

// std::hash values are not fixed across implementations or runs, so fingerprints serve lookups in
// memory only and must not be stored or sent.
std::size_t huella(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An attestation's stable hash already covers everything but the attester,
// which verify binds to the key.
std::size_t huella(const base::Bytes32& stable_hash) {
  // Takes the leading bytes of the digest, 8 where size_t has 64 bits; they are already well
  // spread. memcpy avoids an unaligned read. Distinct digests can share them, so callers still
  // compare the full value.
  std::size_t h;
  std::memcpy(&h, stable_hash.data(), sizeof h);
  return h;
}

// The signatures are appended in their stored order, so the same revocation signed by other keys
// normally gets another fingerprint and is kept as a separate record.
std::size_t huella(const Revocation& r) {
  format::Bytes bytes = r.canonical_bytes();
  for (const auto& s : r.signatures) bytes.insert(bytes.end(), s.signature.begin(), s.signature.end());
  return huella(bytes);
}

// The shift keeps the two halves from cancelling out when they are equal and makes their order
// count.
std::size_t huella(const KeyRotation& k) { return huella(k.old_signature) ^ (huella(k.new_signature) << 1); }

std::size_t huella(const Retractacion& w) { return huella(w.signature); }

// The key attestations of one claim are filed under; two claims may share
// it.
std::size_t claim_key(const IdentityId& subject, std::string_view predicate, std::string_view object) {
  // Each text is hashed by itself and mixed into the running value, so order and boundaries count:
  // ("ab", "c") and ("a", "bc") feed in different hashes. Collisions remain possible, hence the
  // call to matches on each candidate.
  std::size_t h = huella(subject.bytes);
  for (const std::string_view text : {predicate, object}) {
    h ^= std::hash<std::string_view>{}(text) + 0x9E3779B97F4A7C15u + (h << 6) + (h >> 2);
  }
  return h;
}

// Appends `record` unless an identical one is stored among the positions
// filed under `h`; whether it was appended.
template <class T>
bool append_new(std::vector<T>& records, std::unordered_multimap<std::size_t, std::size_t>& huellas, std::size_t h,
                T record) {
  // Equal fingerprints only nominate candidates; the comparison of whole records decides. A
  // collision therefore costs time but never drops a new record.
  auto [it, end] = huellas.equal_range(h);
  for (; it != end; ++it) {
    if (records[it->second] == record) return false;
  }
  // The size before the push is the position the record is about to take, so this line has to come
  // first.
  huellas.emplace(h, records.size());
  records.push_back(std::move(record));
  return true;
}

// The window is half open: a revocation over [10, 20) applies at 10 and at 19 but not at 20.
// Without valid_until it never ends.
bool applies_at(const Revocation& r, std::uint64_t t) {
  return r.effective_at <= t && (!r.valid_until || t < *r.valid_until);
}

bool contains(std::span<const IdentityId> ids, const IdentityId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Appends `id` unless it is already in `out`; `seen` mirrors `out`.
void append_distinct(std::vector<IdentityId>& out, std::set<IdentityId>& seen, const IdentityId& id) {
  // The set answers whether the id is known without scanning, while the vector keeps the order of
  // first appearance, which the set would lose.
  if (seen.insert(id).second) out.push_back(id);
}

}  // namespace

// --- Building ---------------------------------------------------------------

base::Result<void, VemlaError> TrustGraph::add_attestation(Attestation a) {
  if (auto r = a.verify(); !r) return r;
  // Taken before the record is moved into append_new, and kept so that queries need not compute it
  // again.
  const base::Bytes32 hash = a.stable_hash();
  if (append_new(attestations_, attestation_huellas_, huella(hash), std::move(a))) {
    // Only for a record really appended: the hashes must stay parallel to attestations_, and a
    // duplicate must not be indexed twice.
    attestation_hashes_.push_back(hash);
    index_attestation(attestations_.size() - 1);
  }
  return {};
}

base::Result<void, vemla_core::multisig::MultiSigError> TrustGraph::add_revocation(
    const Revocation& r, std::size_t least, std::span<const IdentityId> allowed) {
  // The threshold and the allowed list are used up here and not stored; later queries treat this
  // revocation like any other.
  if (auto v = r.verify(least, allowed); !v) return base::Err{v.error()};
  store_revocation(r);
  return {};
}

base::Result<void, VemlaError> TrustGraph::ingest_revocation(const Revocation& r) {
  // signatures_valid makes every signature pass, so one carrying the target
  // key was made by that key.
  const bool by_holder = std::any_of(r.signatures.begin(), r.signatures.end(),
                                     [&](const auto& s) { return s.public_key == r.target_key; });
  // Both conditions are needed: the target key in the list proves nothing until its signature
  // passes. A list without that key, an empty one included, is refused before any signature is
  // verified.
  if (!by_holder || !r.signatures_valid()) return base::Err{VemlaError::InvalidSignature};
  store_revocation(r);
  return {};
}

void TrustGraph::store_revocation(const Revocation& r) {
  if (append_new(revocations_, revocation_huellas_, huella(r), r)) {
    // Filed under the target's id, the key that is_revoked_at, compromised_at and successor_of
    // look up.
    revocations_of_[r.target_id()].push_back(revocations_.size() - 1);
  }
}

base::Result<void, VemlaError> TrustGraph::add_rotation(const KeyRotation& k) {
  if (auto r = k.verify(); !r) return r;
  if (append_new(rotations_, rotation_huellas_, huella(k), k)) {
    rotations_from_[k.old_id()].push_back(rotations_.size() - 1);
    // Kept parallel to rotations_, so successor_of reads the new id by position and need not
    // derive it on each walk.
    rotation_new_ids_.push_back(k.new_id());
  }
  return {};
}

base::Result<void, VemlaError> TrustGraph::add_retractacion(const Retractacion& w) {
  if (auto r = w.verify(); !r) return r;
  // Only a stored target can show a mismatch. A stranger's retraction that arrives before its
  // target is kept but has no effect, since withdrawn looks for the pair of hash and attester.
  if (auto target = first_with_hash(w.target); target && attestations_[*target].attester != w.retractor) {
    return base::Err{VemlaError::AttesterMismatch};
  }
  if (append_new(retractions_, retraction_huellas_, huella(w), w)) retiros_.insert(Retiro{w.target, w.retractor});
  return {};
}

void TrustGraph::register_identity(const vemla_core::Identity& identity) {
  identities_.insert_or_assign(identity.id(), identity);
}

// Evidence pointers handed out earlier are invalid after this. Since retractions and revocations
// stay, an attestation added again later is still withdrawn or its attester still revoked.
Removal TrustGraph::remove_identity(const IdentityId& id) {
  Removal out;
  out.was_registered = identities_.erase(id) > 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < attestations_.size(); ++i) {
    const auto& a = attestations_[i];
    if (a.attester == id || a.claim.subject == id) continue;
    // Closes the gaps in place and keeps the order: dropping positions 1 and 3 of five moves 2 to
    // 1 and 4 to 2. The test avoids moving a record onto itself while nothing has been dropped
    // yet.
    if (kept != i) {
      attestations_[kept] = std::move(attestations_[i]);
      attestation_hashes_[kept] = attestation_hashes_[i];
    }
    ++kept;
  }
  out.attestations_removed = attestations_.size() - kept;
  attestations_.resize(kept);
  attestation_hashes_.resize(kept);
  // Every position after the first gap has shifted, so the indexes are rebuilt whole; when nothing
  // was removed they are still right.
  if (out.attestations_removed > 0) reindex_attestations();
  return out;
}

std::optional<std::size_t> TrustGraph::first_with_hash(const base::Bytes32& stable_hash) const {
  std::optional<std::size_t> first;
  auto [it, end] = attestation_huellas_.equal_range(huella(stable_hash));
  for (; it != end; ++it) {
    // The multimap gives equal keys in no useful order, so the lowest position is searched for,
    // and the full hash is compared because the fingerprint is only part of it.
    if (attestation_hashes_[it->second] == stable_hash && (!first || it->second < *first)) first = it->second;
  }
  return first;
}

void TrustGraph::reindex_attestations() {
  attestation_huellas_.clear();
  attestations_about_.clear();
  attestations_by_.clear();
  attestations_of_claim_.clear();
  // Going through positions in ascending order is what keeps each rebuilt list in stored order.
  for (std::size_t i = 0; i < attestation_hashes_.size(); ++i) {
    attestation_huellas_.emplace(huella(attestation_hashes_[i]), i);
    index_attestation(i);
  }
}

// Expects the record at i to be in place already. Calls must come with rising i, because the lists
// are only appended to and queries return them as they stand.
void TrustGraph::index_attestation(std::size_t i) {
  const Attestation& a = attestations_[i];
  attestations_about_[a.claim.subject].push_back(i);
  attestations_by_[a.attester].push_back(i);
  attestations_of_claim_[claim_key(a.claim.subject, a.claim.predicate, a.claim.object)].push_back(i);
}

// --- Indexes ----------------------------------------------------------------

std::size_t TrustGraph::HuellaId::operator()(const IdentityId& id) const noexcept { return huella(id.bytes); }

// The hash only chooses the bucket; the equality of Retiro decides whether a pair is present.
std::size_t TrustGraph::HuellaRetiro::operator()(const Retiro& r) const noexcept {
  return huella(r.target) ^ (huella(r.retractor.bytes) << 1);
}

const TrustGraph::Posiciones& TrustGraph::positions(const PorId& index, const IdentityId& id) {
  // One shared empty list lets an unknown id return a reference that stays valid. Using find
  // instead of operator[] keeps a query from adding entries.
  static const Posiciones none;
  auto it = index.find(id);
  return it == index.end() ? none : it->second;
}

const TrustGraph::Posiciones& TrustGraph::claim_candidates(const IdentityId& subject, std::string_view predicate,
                                                           std::string_view object) const {
  static const Posiciones none;
  auto it = attestations_of_claim_.find(claim_key(subject, predicate, object));
  return it == attestations_of_claim_.end() ? none : it->second;
}

// --- Terms ------------------------------------------------------------------

bool TrustGraph::matches(std::size_t i, const IdentityId& subject, std::string_view predicate,
                         std::string_view object) const {
  // Settles what claim_candidates leaves open, since claims with colliding keys are filed
  // together.
  const auto& c = attestations_[i].claim;
  return c.subject == subject && c.predicate == predicate && c.object == object;
}

bool TrustGraph::withdrawn(const base::Bytes32& stable_hash, const IdentityId& attester) const {
  return retiros_.contains(Retiro{stable_hash, attester});
}

// The reason is ignored, and one applicable revocation is enough even if others for the same id
// have ended.
bool TrustGraph::is_revoked_at(const IdentityId& id, std::uint64_t t) const {
  const Posiciones& of = positions(revocations_of_, id);
  return std::any_of(of.begin(), of.end(), [&](std::size_t i) { return applies_at(revocations_[i], t); });
}

// Revocation is judged against the attester at t, while withdrawal has no time: a retraction also
// hides the attestation for times before it was made.
bool TrustGraph::current_at(std::size_t i, std::uint64_t t) const {
  return !is_revoked_at(attestations_[i].attester, t) &&
         !withdrawn(attestation_hashes_[i], attestations_[i].attester);
}

template <class Keep>
Evidencia TrustGraph::collect(const Posiciones& candidates, Keep keep) const {
  Evidencia out;
  for (const std::size_t i : candidates) {
    // Hands out addresses inside attestations_, which an append or a removal can invalidate.
    if (keep(i)) out.push_back(&attestations_[i]);
  }
  return out;
}

template <class Keep>
Corroboration TrustGraph::corroborate(const IdentityId& subject, const Posiciones& candidates, Keep keep) const {
  Corroboration c;
  std::set<IdentityId> seen;
  for (const std::size_t i : candidates) {
    if (!keep(i)) continue;
    const IdentityId& attester = attestations_[i].attester;
    // An attester with several matching attestations counts once. As the subject too appears at
    // most once, independientes can subtract exactly 1 when self_attested is set.
    append_distinct(c.attesters, seen, attester);
    if (attester == subject) c.self_attested = true;
  }
  return c;
}

// --- Queries ----------------------------------------------------------------

const vemla_core::Identity* TrustGraph::identity(const IdentityId& id) const {
  // The pointer is into a map node, so registering other identities leaves it valid; removing this
  // one does not.
  auto it = identities_.find(id);
  return it == identities_.end() ? nullptr : &it->second;
}

Evidencia TrustGraph::attestations_by(const IdentityId& attester) const {
  return collect(positions(attestations_by_, attester), [](std::size_t) { return true; });
}

Evidencia TrustGraph::attestations_about(const IdentityId& subject) const {
  return collect(positions(attestations_about_, subject), [](std::size_t) { return true; });
}

Evidencia TrustGraph::palabra_vigente_de(const IdentityId& attester) const {
  // Revocations are not consulted, so the unretracted words of a revoked key are still listed.
  return collect(positions(attestations_by_, attester),
                 [&](std::size_t i) { return !withdrawn(attestation_hashes_[i], attester); });
}

// Hashes the argument itself, so it also answers for an attestation that is not stored.
bool TrustGraph::esta_retirada(const Attestation& a) const { return withdrawn(a.stable_hash(), a.attester); }

Evidencia TrustGraph::evidence_for(const IdentityId& subject, std::string_view predicate,
                                   std::string_view object) const {
  return collect(claim_candidates(subject, predicate, object),
                 [&](std::size_t i) { return matches(i, subject, predicate, object); });
}

Evidencia TrustGraph::evidence_for_at(const IdentityId& subject, std::string_view predicate,
                                      std::string_view object, std::uint64_t t) const {
  return collect(claim_candidates(subject, predicate, object),
                 [&](std::size_t i) { return matches(i, subject, predicate, object) && current_at(i, t); });
}

Corroboration TrustGraph::corroboration(const IdentityId& subject, std::string_view predicate,
                                        std::string_view object) const {
  return corroborate(subject, claim_candidates(subject, predicate, object),
                     [&](std::size_t i) { return matches(i, subject, predicate, object); });
}

Corroboration TrustGraph::corroboration_at(const IdentityId& subject, std::string_view predicate,
                                           std::string_view object, std::uint64_t t) const {
  return corroborate(subject, claim_candidates(subject, predicate, object),
                     [&](std::size_t i) { return matches(i, subject, predicate, object) && current_at(i, t); });
}

Corroboration TrustGraph::corroboration_of_at(const IdentityId& subject, std::uint64_t t) const {
  return corroborate(subject, positions(attestations_about_, subject),
                     [&](std::size_t i) { return current_at(i, t); });
}

bool TrustGraph::is_accepted(const IdentityId& subject, std::string_view predicate, std::string_view object,
                             const TrustPolicy& policy) const {
  return enough_independent(corroboration(subject, predicate, object), policy);
}

bool TrustGraph::is_accepted_at(const IdentityId& subject, std::string_view predicate, std::string_view object,
                                const TrustPolicy& policy, std::uint64_t t) const {
  // Revoked attesters and withdrawn attestations are already gone from this count, so the first
  // two tests share it; the age test gathers the evidence again for its dates.
  const Corroboration c = corroboration_at(subject, predicate, object, t);
  return enough_independent(c, policy) && enough_of_kind(c, policy) &&
         young_enough(subject, predicate, object, policy, t);
}

bool TrustGraph::enough_independent(const Corroboration& c, const TrustPolicy& policy) const {
  // With min_attesters 0 this holds even when there is no evidence at all.
  return c.independientes() >= policy.min_attesters;
}

bool TrustGraph::enough_of_kind(const Corroboration& c, const TrustPolicy& policy) const {
  if (!policy.required_kind) return true;
  const std::size_t of_kind =
      static_cast<std::size_t>(std::count_if(c.attesters.begin(), c.attesters.end(), [&](const IdentityId& id) {
        // The kind comes from the register, so an attester nobody registered counts for no kind.
        // The subject may count here, although it never counts as independent.
        const vemla_core::Identity* who = identity(id);
        return who != nullptr && who->kind == *policy.required_kind;
      }));
  return of_kind >= policy.min_of_kind;
}

bool TrustGraph::young_enough(const IdentityId& subject, std::string_view predicate, std::string_view object,
                              const TrustPolicy& policy, std::uint64_t t) const {
  if (!policy.max_age) return true;
  std::optional<std::uint64_t> newest;
  for (const Attestation* a : evidence_for_at(subject, predicate, object, t)) {
    // value_or(0) lets the first attestation set the value, even one issued at 0.
    newest = std::max(newest.value_or(0), a->claim.issued_at);
  }
  // No current evidence: the age is t itself. Evidence from after t is of
  // age 0.
  const std::uint64_t age = !newest ? t : (*newest > t ? 0 : t - *newest);
  return age <= *policy.max_age;
}

Creencia TrustGraph::le_creo(const IdentityId& subject, std::string_view predicate, std::string_view object,
                             std::span<const IdentityId> trusted, std::size_t required, std::uint64_t t) const {
  std::vector<IdentityId> supporters;
  std::set<IdentityId> seen;
  for (const std::size_t i : claim_candidates(subject, predicate, object)) {
    if (!matches(i, subject, predicate, object)) continue;
    const IdentityId& attester = attestations_[i].attester;
    // The subject gets no special treatment: if it is on the trusted list, its own attestation
    // counts as support.
    if (!contains(trusted, attester) || !current_at(i, t)) continue;
    append_distinct(supporters, seen, attester);
  }
  // A required count of 0 is met without any evidence.
  return Creencia{supporters.size(), required, supporters.size() >= required};
}

// Narrower than is_revoked_at: only a compromise stops the walk at a key on the way, so a retired
// or superseded key can still be passed through.
bool TrustGraph::compromised_at(const IdentityId& key, std::uint64_t t) const {
  const Posiciones& of = positions(revocations_of_, key);
  return std::any_of(of.begin(), of.end(), [&](std::size_t i) {
    const Revocation& r = revocations_[i];
    return r.reason == vemla_core::lifecycle::RevReason::Compromised && applies_at(r, t);
  });
}

bool TrustGraph::signed_while_compromised(std::span<const std::size_t> revocations,
                                          std::span<const std::uint64_t> sorted_times) const {
  for (const std::size_t i : revocations) {
    const Revocation& r = revocations_[i];
    // Any other reason says what the owner did with the key, and their
    // rotation after it is how they carry on; only a compromise says that
    // someone else may have signed.
    if (r.reason != vemla_core::lifecycle::RevReason::Compromised) continue;
    // The key counts as revoked from effective_at itself: the first time at
    // or after it, and whether it comes before the window's end.
    const auto first = std::lower_bound(sorted_times.begin(), sorted_times.end(), r.effective_at);
    if (first != sorted_times.end() && (!r.valid_until || *first < *r.valid_until)) return true;
  }
  return false;
}

TrustGraph::Successor TrustGraph::successor_of(const IdentityId& key) const {
  const Posiciones& revocations = positions(revocations_of_, key);
  Successor out;
  std::vector<std::uint64_t> times;  // of the rotations to out.key, when the key was ever revoked
  for (const std::size_t i : positions(rotations_from_, key)) {
    const IdentityId& next = rotation_new_ids_[i];
    // A rotation to itself moves nothing: were it to end the walk there,
    // whoever holds an old key could pin the identity to it.
    if (next == key) continue;
    // Followed or not: whoever holds an old key could otherwise set the
    // owner's rotation aside and leave its own as the only one.
    if (out.key && *out.key != next) return Successor{std::nullopt, true};
    out.key = next;
    // Times matter only against revocations, so a key without any skips the sort and the window
    // test. They all belong to the same new key, as a second one has already returned.
    if (!revocations.empty()) times.push_back(rotations_[i].rotated_at);
  }
  if (times.empty()) return out;
  std::sort(times.begin(), times.end());
  // Signed while the key was in a thief's hands as well: never followed.
  if (signed_while_compromised(revocations, times)) return Successor{std::nullopt, true};
  return out;
}

std::optional<IdentityId> TrustGraph::current_key_at(const IdentityId& id, std::uint64_t t) const {
  IdentityId key = id;
  std::size_t hops = 0;
  for (;;) {
    // Checked before following, for the starting key and for each one reached, so a compromise
    // that applies at t anywhere on the way gives none.
    if (compromised_at(key, t)) return std::nullopt;
    ++hops;
    const Successor next = successor_of(key);
    if (next.ends_walk) return std::nullopt;
    if (!next.key) break;
    key = *next.key;
    // The 1023rd rotation leaves hops at 1023 and the walk continues; a 1024th ends it with none.
    // This bound is also what ends a cycle such as A -> B -> A, since visited keys are not
    // remembered.
    if (hops >= kMaxHops) return std::nullopt;
  }
  // The final key must be free of any revocation at t, whatever its reason, because it is the one
  // to be used.
  if (is_revoked_at(key, t)) return std::nullopt;
  return key;
}

std::vector<IdentityId> TrustGraph::guardians_of(const IdentityId& id) const {
  std::vector<IdentityId> out;
  std::set<IdentityId> seen;
  for (const std::size_t i : positions(attestations_about_, id)) {
    const Attestation& a = attestations_[i];
    // Only what the identity says about itself counts; otherwise anyone could name guardians for
    // it.
    if (a.attester != id || a.claim.predicate != kGuardian) continue;
    // Exactly 64 bytes, so the reader's trimming can never shorten an
    // accepted object: any byte that is not a hex digit refuses it.
    if (a.claim.object.size() != 64) continue;
    // Duplicates are found after decoding, so the same id in upper and lower case is listed once.
    if (auto guardian = base::hex32(a.claim.object)) append_distinct(out, seen, IdentityId{*guardian});
  }
  return out;
}

}  // namespace vemla_graph
