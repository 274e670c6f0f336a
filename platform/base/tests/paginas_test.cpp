#include "base/paginas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// Same size keeps the bytes, another size starts from zeros, a move hands
// the mapping over, and zero bytes map nothing.
TEST(PageBuffer, SizesBytesAndMoves) {
  base::PageBuffer b;
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.data(), nullptr);
  b.resize(3 * 4096 + 5);
  ASSERT_NE(b.data(), nullptr);
  EXPECT_TRUE(std::all_of(b.data(), b.data() + b.size(), [](std::uint8_t v) { return v == 0; }));
  std::fill(b.data(), b.data() + b.size(), std::uint8_t{7});
  b.resize(3 * 4096 + 5);
  EXPECT_EQ(b.data()[3 * 4096 + 4], 7);
  b.resize(2 * 4096);
  EXPECT_TRUE(std::all_of(b.data(), b.data() + b.size(), [](std::uint8_t v) { return v == 0; }));
  b.data()[0] = 9;
  base::PageBuffer c = std::move(b);
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(c.size(), 2u * 4096);
  EXPECT_EQ(c.data()[0], 9);
  c = base::PageBuffer{};
  EXPECT_EQ(c.size(), 0u);
  c.resize(0);
  EXPECT_EQ(c.data(), nullptr);
}

}  // namespace
