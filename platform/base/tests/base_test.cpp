#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/hex.hpp"
#include "base/num.hpp"
#include "base/result.hpp"
#include "base/text.hpp"

namespace {

TEST(Hex, ReadsTrimmedEitherCaseExactly64Digits) {
  const std::string lower(64, 'a');
  const std::string upper(64, 'A');
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"lower", lower, true},
      {"upper", upper, true},
      {"ascii spaces", "  \t" + lower + "\n", true},
      {"no-break and ideographic spaces", "\u00a0" + lower + "\u3000", true},
      {"63 digits", lower.substr(1), false},
      {"65 digits", lower + "a", false},
      {"inner space", lower.substr(0, 32) + " " + lower.substr(32, 31), false},
      {"non-hex", std::string(63, 'a') + "g", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::hex32(c.text).has_value(), c.ok) << c.name;
  }
  const auto v = base::hex32(upper);
  ASSERT_TRUE(v);
  EXPECT_EQ(base::to_hex(*v), lower);
}

TEST(Text, TrimLeavesInvalidUtf8Alone) {
  EXPECT_EQ(base::trim_unicode("\xff "), "\xff");
  EXPECT_EQ(base::trim_unicode(" \u2003x\u2003 "), "x");
  EXPECT_FALSE(base::is_valid_utf8("\xc0\x80"));   // overlong
  EXPECT_FALSE(base::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_TRUE(base::is_valid_utf8("ñandú ⏰"));
}

TEST(Num, MaxMinIgnoreNaNAndCastsSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(base::max_f(nan, 2.0f), 2.0f);
  EXPECT_EQ(base::min_f(3.0f, nan), 3.0f);
  EXPECT_EQ(base::clamp_f(nan, 1.0f, 5.0f), 1.0f);
  EXPECT_EQ(base::sat_cast<std::int32_t>(nan), 0);
  EXPECT_EQ(base::sat_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(base::sat_cast<std::int32_t>(-3e9f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(base::sat_cast<std::uint32_t>(-1.5f), 0u);
  EXPECT_EQ(base::sat_cast<std::uint8_t>(255.9f), 255);
  EXPECT_EQ(base::sat_cast<std::int64_t>(-2.7), -2);
  EXPECT_EQ(base::sat_cast<std::uint32_t>(std::numeric_limits<float>::infinity()),
            std::numeric_limits<std::uint32_t>::max());
}

TEST(ResultValue, CarriesValueOrError) {
  base::Result<int, std::string> ok = 3;
  base::Result<int, std::string> bad = base::Err{std::string("no")};
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 3);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no");
  base::Result<void, std::string> done;
  base::Result<void, std::string> failed = base::Err{"x"};
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(failed.error(), "x");
}

}  // namespace

#include "base/box.hpp"

namespace {

TEST(BoxValue, CopiesDeeply) {
  base::Box<std::string> a(std::string("uno"));
  base::Box<std::string> b = a;
  *b += " dos";
  EXPECT_EQ(*a, "uno");
  EXPECT_EQ(*b, "uno dos");
  a = b;
  EXPECT_EQ(*a, "uno dos");
  EXPECT_NE(&*a, &*b);
  EXPECT_TRUE(a == b);
}

}  // namespace
