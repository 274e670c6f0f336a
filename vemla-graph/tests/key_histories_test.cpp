// Owners' key histories made from a seed, and an intruder holding one key
// its owner rotated away from. An owner rotates along a chain of fresh keys
// as its clock ticks, sends rotations again (the same record, or the same
// keys signed at a later time), sometimes sends a second new key from one
// of its keys by mistake, and revokes its keys for every reason, itself or
// through two of its three guardians, with and without an end, dated now or
// earlier. The intruder adds whatever it can sign: rotations from the key
// to keys of its own, to the key itself, and back to it; revocations of it
// for every reason and window; and records sent again; dated at every edge
// the owner's records have, at 0 and at the last times there are.
//
// Two oracles, neither of them the graph's code:
//  - the plain walk of key_walk_model.hpp over the records added;
//  - what the owner meant, from the history's own bookkeeping: the last key
//    of its chain, unless a compromise revocation of a key on the way is in
//    force at t, one of the owner's rotations lies inside a compromise
//    window of its key, the owner sent two new keys from a key on the way,
//    or the last key is revoked at t. The intruder's records may turn that
//    answer into none, never into another key.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "key_walk_model.hpp"
#include "vemla_graph/trust_graph.hpp"

namespace {

using key_walk_model::applies;
using key_walk_model::compromise;
using key_walk_model::inside_window;
using vemla_core::Keypair;
using vemla_core::lifecycle::RevReason;
using vemla_graph::IdentityId;
using vemla_graph::TrustGraph;
using Revocation = vemla_core::lifecycle::Revocation;
using KeyRotation = vemla_core::lifecycle::KeyRotation;

constexpr std::uint64_t kMax = ~std::uint64_t{0};
constexpr std::size_t kPool = 24;
constexpr std::size_t kGuardians = 3;
constexpr std::size_t kIntruderKeys = 2;

std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a < b ? 0 : a - b; }

const std::vector<Keypair>& pool() {
  static const std::vector<Keypair> out = [] {
    std::vector<Keypair> k;
    for (std::uint32_t i = 0; i < kPool; ++i) {
      vemla_core::Seed seed{};
      seed[0] = static_cast<std::uint8_t>(i);
      seed[31] = 0xA7;
      k.push_back(Keypair::from_seed(seed));
    }
    return k;
  }();
  return out;
}

struct Records {
  std::vector<KeyRotation> rotations;
  std::vector<Revocation> revocations;
};

struct Event {
  std::variant<KeyRotation, Revocation> record;
  bool by_guardians = false;  // a revocation signed by two guardians, else by its target
  bool intruder = false;
};

struct History {
  std::vector<std::size_t> chain;     // pool positions of the owner's keys, in order of use
  std::vector<std::size_t> branches;  // second new keys the owner sends by mistake
  std::vector<std::size_t> guardians;
  std::vector<std::size_t> intruder_keys;
  std::size_t stolen = 0;  // the chain position whose key the intruder holds
  // By chain position: the owner sent a second new key from it; the times
  // of the owner's rotations to the next key; the revocations of it by the
  // owner and the guardians.
  std::vector<bool> forked;
  std::vector<std::vector<std::uint64_t>> rotated_at;
  std::vector<std::vector<Revocation>> revoked;
  std::vector<Event> events;         // in the order they are added
  std::vector<std::uint64_t> times;  // every edge the records have
};

const Keypair& key(std::size_t pool_position) { return pool()[pool_position]; }
IdentityId id_of(std::size_t pool_position) { return key(pool_position).identity_id(); }

// The times of the records' rotations and window edges, and those just
// before and after them.
void add_edges(std::set<std::uint64_t>& edges, const std::vector<Event>& events) {
  auto around = [&](std::uint64_t t) { edges.insert({minus(t, 1), t, plus(t, 1)}); };
  for (const Event& e : events) {
    if (const auto* k = std::get_if<KeyRotation>(&e.record)) around(k->rotated_at);
    if (const auto* r = std::get_if<Revocation>(&e.record)) {
      around(r->effective_at);
      if (r->valid_until) around(*r->valid_until);
    }
  }
}

History make_history(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  History h;
  std::vector<std::size_t> keys(kPool);
  for (std::size_t i = 0; i < kPool; ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), rng);
  const std::size_t length = 2 + pick(7);  // keys on the chain
  auto take = [&](std::vector<std::size_t>& into, std::size_t n) {
    into.assign(keys.end() - static_cast<std::ptrdiff_t>(n), keys.end());
    keys.resize(keys.size() - n);
  };
  take(h.chain, length);
  take(h.guardians, kGuardians);
  take(h.intruder_keys, kIntruderKeys);
  take(h.branches, 2);
  h.forked.assign(length, false);
  h.rotated_at.assign(length, {});
  h.revoked.assign(length, {});
  h.stolen = pick(length - 1);

  // How often each thing happens differs from history to history.
  enum Kind { Rotate, SendAgain, SignAgain, Revoke, Fork };
  const std::vector<std::uint64_t> weights = {4, 1 + pick(3), 1 + pick(3), 2 + pick(5), pick(3) == 0 ? 1u : 0u};
  std::discrete_distribution<int> kinds(weights.begin(), weights.end());
  const std::uint64_t compromise_odds = 2 + pick(6);  // one revocation in so many is a compromise

  std::uint64_t now = pick(4) == 0 ? kMax - pick(24) : pick(20);
  std::size_t at = 0;  // the owner's current chain position
  std::size_t branches_left = h.branches.size();
  const std::size_t extra = pick(6);
  for (std::size_t step = 0; at + 1 < length || step < length + extra; ++step) {
    const std::uint64_t tick = pick(4);
    now = plus(now, tick);
    switch (kinds(rng)) {
      case Rotate:
        if (at + 1 < length) {
          h.events.push_back({KeyRotation::create(key(h.chain[at]), key(h.chain[at + 1]), now)});
          h.rotated_at[at].push_back(now);
          ++at;
        }
        break;
      case SendAgain:
        if (!h.events.empty()) h.events.push_back(h.events[pick(h.events.size())]);
        break;
      case SignAgain:
        if (at > 0) {
          const std::size_t i = pick(at);
          h.events.push_back({KeyRotation::create(key(h.chain[i]), key(h.chain[i + 1]), now)});
          h.rotated_at[i].push_back(now);
        }
        break;
      case Revoke: {
        const std::size_t i = pick(at + 1);
        const auto reason = pick(compromise_odds) == 0 ? RevReason::Compromised : static_cast<RevReason>(1 + pick(3));
        const std::uint64_t from = pick(2) == 0 ? now : minus(now, pick(12));
        std::optional<std::uint64_t> until;
        if (pick(2) == 0) until = plus(from, 1 + pick(12));
        Event e;
        if (pick(3) == 0) {
          std::vector<Keypair> signers;
          const std::size_t left_out = pick(kGuardians);
          for (std::size_t g = 0; g < kGuardians; ++g) {
            if (g != left_out) signers.push_back(key(h.guardians[g]));
          }
          e.record = Revocation::create(key(h.chain[i]).public_key(), reason, from, until, signers);
          e.by_guardians = true;
        } else {
          e.record =
              Revocation::create(key(h.chain[i]).public_key(), reason, from, until, std::span(&key(h.chain[i]), 1));
        }
        h.revoked[i].push_back(std::get<Revocation>(e.record));
        h.events.push_back(std::move(e));
        break;
      }
      case Fork:
        if (branches_left > 0) {
          const std::size_t i = pick(std::min(at + 1, length - 1));
          h.events.push_back({KeyRotation::create(key(h.chain[i]), key(h.branches[--branches_left]), now)});
          h.forked[i] = true;
        }
        break;
    }
  }

  // Every edge of the owner's records, and the times around them.
  std::set<std::uint64_t> edges = {0, 1, kMax - 1, kMax};
  add_edges(edges, h.events);
  const std::vector<std::uint64_t> honest_edges(edges.begin(), edges.end());
  auto any_time = [&] { return honest_edges[pick(honest_edges.size())]; };

  // The intruder, with the stolen key and keys of its own.
  const Keypair& stolen = key(h.chain[h.stolen]);
  const std::size_t moves = 1 + pick(6);
  for (std::size_t m = 0; m < moves; ++m) {
    Event e;
    e.intruder = true;
    const Keypair& own = key(h.intruder_keys[pick(kIntruderKeys)]);
    switch (pick(6)) {
      case 0:
      case 1:
        e.record = KeyRotation::create(stolen, own, any_time());
        break;
      case 2: {
        const std::uint64_t from = any_time();
        std::optional<std::uint64_t> until;
        if (pick(2) == 0) until = any_time();
        e.record = Revocation::create(stolen.public_key(), static_cast<RevReason>(pick(4)), from, until,
                                      std::span(&stolen, 1));
        break;
      }
      case 3:
        e.record = KeyRotation::create(stolen, stolen, any_time());
        break;
      case 4:
        e.record = pick(2) == 0 ? KeyRotation::create(own, stolen, any_time())
                                : KeyRotation::create(key(h.intruder_keys[0]), key(h.intruder_keys[1]), any_time());
        break;
      default: {
        std::vector<const Event*> its;
        for (const Event& x : h.events) {
          if (x.intruder) its.push_back(&x);
        }
        if (its.empty()) continue;
        e = *its[pick(its.size())];
        break;
      }
    }
    const auto where = static_cast<std::ptrdiff_t>(pick(h.events.size() + 1));
    h.events.insert(h.events.begin() + where, std::move(e));
  }
  add_edges(edges, h.events);
  h.times.assign(edges.begin(), edges.end());
  return h;
}

// What the owner meant from chain position j at t.
std::optional<IdentityId> meant(const History& h, std::size_t j, std::uint64_t t) {
  const std::size_t last = h.chain.size() - 1;
  for (std::size_t i = j; i <= last; ++i) {
    for (const Revocation& r : h.revoked[i]) {
      if (compromise(r) && applies(r, t)) return std::nullopt;
      if (i == last && applies(r, t)) return std::nullopt;
    }
    if (i == last) break;
    if (h.forked[i]) return std::nullopt;
    for (const std::uint64_t at : h.rotated_at[i]) {
      for (const Revocation& r : h.revoked[i]) {
        if (compromise(r) && inside_window(r, at)) return std::nullopt;
      }
    }
  }
  return id_of(h.chain[last]);
}

struct Built {
  TrustGraph graph;
  Records records;
};

Built build(const History& h, bool with_intruder) {
  Built out;
  std::vector<IdentityId> guardians;
  for (const std::size_t g : h.guardians) guardians.push_back(id_of(g));
  for (const Event& e : h.events) {
    if (e.intruder && !with_intruder) continue;
    if (const auto* k = std::get_if<KeyRotation>(&e.record)) {
      EXPECT_TRUE(out.graph.add_rotation(*k).ok());
      out.records.rotations.push_back(*k);
    } else {
      const Revocation& r = std::get<Revocation>(e.record);
      if (e.by_guardians) {
        EXPECT_TRUE(out.graph.add_revocation(r, 2, guardians).ok());
      } else {
        EXPECT_TRUE(out.graph.ingest_revocation(r).ok());
      }
      out.records.revocations.push_back(r);
    }
  }
  return out;
}

std::optional<IdentityId> walk(const Records& records, const IdentityId& start, std::uint64_t t) {
  return key_walk_model::walk(records.rotations, records.revocations, start, t);
}

std::string text(const std::optional<IdentityId>& id) { return id ? vemla_core::to_text(*id) : "none"; }

// Checks one history; false at its first failure, so that a long run
// reports the seed and stops.
bool check(std::uint64_t seed) {
  const History h = make_history(seed);
  const Built honest = build(h, false);
  const Built all = build(h, true);
  std::vector<IdentityId> starts;
  for (const auto* keys : {&h.chain, &h.branches, &h.intruder_keys}) {
    for (const std::size_t k : *keys) starts.push_back(id_of(k));
  }
  for (const std::uint64_t t : h.times) {
    for (const IdentityId& start : starts) {
      const std::string where =
          "seed " + std::to_string(seed) + ", from " + vemla_core::to_text(start) + ", t " + std::to_string(t);
      const auto h_got = honest.graph.current_key_at(start, t);
      const auto a_got = all.graph.current_key_at(start, t);
      EXPECT_EQ(text(h_got), text(walk(honest.records, start, t))) << where << ", the owner's records";
      EXPECT_EQ(text(a_got), text(walk(all.records, start, t))) << where << ", with the intruder's";
      if (::testing::Test::HasFailure()) return false;
    }
    for (std::size_t j = 0; j < h.chain.size(); ++j) {
      const std::string where = "seed " + std::to_string(seed) + ", from chain key " + std::to_string(j) + " of " +
                                std::to_string(h.chain.size()) + ", t " + std::to_string(t) + ", intruder at key " +
                                std::to_string(h.stolen);
      const auto want = meant(h, j, t);
      const auto h_got = honest.graph.current_key_at(id_of(h.chain[j]), t);
      const auto a_got = all.graph.current_key_at(id_of(h.chain[j]), t);
      EXPECT_EQ(text(h_got), text(want)) << where << ", the owner's records";
      if (h.stolen < j) {
        EXPECT_EQ(text(a_got), text(want)) << where << ", the intruder's key is behind";
      } else {
        EXPECT_TRUE(!a_got || a_got == want)
            << where << ": the intruder's records gave " << text(a_got) << ", the owner meant " << text(want);
      }
      if (::testing::Test::HasFailure()) return false;
    }
  }
  return true;
}

void run(std::uint64_t first, std::uint64_t count) {
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    if (!check(seed)) return;
  }
}

TEST(KeyHistories, OwnersKeepTheirKeysAndIntrudersTakeNone) { run(1, 300); }

// The same at many times the count (KEY_HISTORIES, 30,000 by default).
TEST(KeyHistories, DISABLED_ManyHistories) {
  const char* count = std::getenv("KEY_HISTORIES");
  run(1, count != nullptr ? std::strtoull(count, nullptr, 10) : 30000);
}

}  // namespace
