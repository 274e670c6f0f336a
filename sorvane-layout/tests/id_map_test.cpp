/*
 * Checks IdMap from outside, through its public calls: agreement with a standard map over a long
 * mixed run, storage kept across clear, selective removal, and keys at both ends of the 64-bit
 * range.
 */
#include "sorvane_layout/id_map.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace sorvane_layout {
namespace {

// The map against std::unordered_map over a long random sequence of
// inserts, replacements, removals and clears, with colliding keys (small
// range) so that probe chains and backward-shift deletion are exercised.
TEST(IdMap, AgreesWithUnorderedMapUnderRandomOperations) {
  // The fixed seed makes each run draw the same sequence, so a step number in a failure message
  // can be reproduced.
  std::mt19937_64 rng(7);
  IdMap<std::string> map;
  std::unordered_map<std::uint64_t, std::string> model;
  for (int step = 0; step < 20000; ++step) {
    std::uint64_t key = rng() % 200;
    switch (rng() % 10) {
      case 0: case 1: case 2: case 3: {
        std::string v = std::to_string(step);
        map.insert_or_assign(key, v);
        model[key] = v;
        break;
      }
      case 4: case 5: case 6: {
        auto got = map.take(key);
        auto it = model.find(key);
        // Asserted, not merely expected, because the lines below dereference both sides.
        ASSERT_EQ(got.has_value(), it != model.end()) << "step " << step;
        if (got) {
          EXPECT_EQ(*got, it->second);
          model.erase(it);
        }
        break;
      }
      case 7:
        // One step in ten lands here and one in fifty of those clears, about 40 clears in 20000
        // steps, which leaves the map time to fill up in between.
        if (rng() % 50 == 0) {
          map.clear();
          model.clear();
        }
        break;
      default: {
        const std::string* v = map.find(key);
        auto it = model.find(key);
        ASSERT_EQ(v != nullptr, it != model.end()) << "step " << step;
        if (v) {
          EXPECT_EQ(*v, it->second);
        }
      }
    }
    ASSERT_EQ(map.size(), model.size());
  }
  std::size_t visited = 0;
  map.for_each([&](std::uint64_t k, const std::string& v) {
    ++visited;
    // at throws for a key the model lacks, and the count after the loop catches entries the walk
    // skipped.
    EXPECT_EQ(model.at(k), v);
  });
  EXPECT_EQ(visited, model.size());
}

TEST(IdMap, ClearKeepsStorageAndRefillingDoesNotGrow) {
  IdMap<int> map;
  for (std::uint64_t k = 0; k < 100; ++k) map.insert_or_assign(k * 977, 1);
  std::size_t cap = map.capacity();
  ASSERT_GE(cap, 100u);
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.capacity(), cap);
  // None of these keys, 5 to 104, was in the first set, so all 100 are fresh inserts into the
  // emptied storage.
  for (std::uint64_t k = 0; k < 100; ++k) map.insert_or_assign(k + 5, 2);
  EXPECT_EQ(map.capacity(), cap);
}

TEST(IdMap, RetainDropsExactlyTheRefusedEntries) {
  IdMap<int> map;
  for (std::uint64_t k = 0; k < 64; ++k) map.insert_or_assign(k, static_cast<int>(k));
  map.retain([](std::uint64_t k, int) { return k % 3 == 0; });
  // The multiples of 3 from 0 to 63 are 22 keys.
  EXPECT_EQ(map.size(), 22u);
  for (std::uint64_t k = 0; k < 64; ++k) EXPECT_EQ(map.contains(k), k % 3 == 0) << k;
}

// Fails for a map that reserves a key value as its mark for an empty slot. Spliced layout nodes
// count down from the largest 64-bit value, so such keys do occur.
TEST(IdMap, ExtremeKeysAreOrdinaryKeys) {
  IdMap<int> map;
  map.insert_or_assign(0, 1);
  map.insert_or_assign(~std::uint64_t{0}, 2);
  map.insert_or_assign(~std::uint64_t{0} - 1, 3);
  EXPECT_EQ(*map.find(0), 1);
  EXPECT_EQ(*map.find(~std::uint64_t{0}), 2);
  EXPECT_EQ(*map.find(~std::uint64_t{0} - 1), 3);
}

}  // namespace
}  // namespace sorvane_layout
