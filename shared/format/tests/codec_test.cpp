// The compact encoding: the exact bytes of each kind of field, every decode
// error, truncation, trailing bytes and non-minimal varints.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "base/hex.hpp"
#include "format/codec.hpp"
#include "format/hash.hpp"
#include "sample.hpp"

namespace {

using format::Bytes;
using format::DecodeError;

// A mistyped literal fails the test and is printed, so it isn't mistaken for a codec error.
Bytes unhex(std::string_view h) {
  auto s = base::hex_bytes(h);
  EXPECT_TRUE(s.has_value()) << h;
  return Bytes(s->begin(), s->end());
}

template <class T>
std::string hex_of(const T& v) {
  return base::to_hex(format::encode(v));
}

// The encoding is held as a function because each row encodes a value of a different type, while
// the table needs one row type.
struct Golden {
  const char* name;
  std::function<std::string()> encoded;
  const char* hex;
};

// Varints carry seven bits a byte, lowest group first, with the top bit set on every byte but the
// last: 300 is 2 * 128 + 44, so 0x2c | 0x80 = ac, then 02. Signed values are zigzag mapped first,
// -1 to 1, 1 to 2, -2 to 3, which is why the lowest i64 has the same bytes as the highest u64. A
// u8 is raw, so 0xFF stays one byte.
TEST(Codec, EachKindIsWrittenAsStated) {
  const Golden cases[] = {
      {"u64 zero", [] { return hex_of(std::uint64_t{0}); }, "00"},
      {"u64 127", [] { return hex_of(std::uint64_t{127}); }, "7f"},
      {"u64 128", [] { return hex_of(std::uint64_t{128}); }, "8001"},
      {"u64 300", [] { return hex_of(std::uint64_t{300}); }, "ac02"},
      {"u64 max", [] { return hex_of(std::numeric_limits<std::uint64_t>::max()); },
       "ffffffffffffffffff01"},
      {"u16 max", [] { return hex_of(std::uint16_t{0xFFFF}); }, "ffff03"},
      {"u32 max", [] { return hex_of(std::uint32_t{0xFFFFFFFF}); }, "ffffffff0f"},
      {"u8 raw", [] { return hex_of(std::uint8_t{0xFF}); }, "ff"},
      {"bool true", [] { return hex_of(true); }, "01"},
      {"i64 -1", [] { return hex_of(std::int64_t{-1}); }, "01"},
      {"i64 1", [] { return hex_of(std::int64_t{1}); }, "02"},
      {"i64 -2", [] { return hex_of(std::int64_t{-2}); }, "03"},
      {"i64 min", [] { return hex_of(std::numeric_limits<std::int64_t>::min()); },
       "ffffffffffffffffff01"},
      {"i32 min", [] { return hex_of(std::numeric_limits<std::int32_t>::min()); }, "ffffffff0f"},
      {"f32 1.0 little-endian", [] { return hex_of(1.0f); }, "0000803f"},
      {"fixed array raw", [] { return hex_of(std::array<std::uint8_t, 3>{9, 8, 7}); }, "090807"},
      {"text abc", [] { return hex_of(std::string("abc")); }, "03616263"},
      {"empty text", [] { return hex_of(std::string()); }, "00"},
      {"empty sequence", [] { return hex_of(std::vector<std::uint32_t>{}); }, "00"},
      {"sequence", [] { return hex_of(std::vector<std::uint32_t>{1, 300}); }, "0201ac02"},
      {"byte string", [] { return hex_of(Bytes{0xAA, 0xBB}); }, "02aabb"},
      {"absent optional", [] { return hex_of(std::optional<std::uint64_t>{}); }, "00"},
      {"present optional 5", [] { return hex_of(std::optional<std::uint64_t>{5}); }, "0105"},
      {"variant without fields", [] { return hex_of(sample::Choice{sample::Empty{}}); }, "00"},
      {"variant with fields", [] { return hex_of(sample::Choice{sample::Note{"a", 2}}); },
       "0101610102"},
      {"enum", [] { return hex_of(sample::Color::Blue); }, "02"},
  };
  // EXPECT and not ASSERT, so one wrong row doesn't hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(c.encoded(), c.hex) << c.name;
}

template <class T>
DecodeError error_of(std::string_view h) {
  // Decodes input that must be refused and returns the error.
  auto r = format::decode<T>(unhex(h));
  EXPECT_FALSE(r.ok()) << h;
  // The fallback only avoids reading an error that isn't there. A decode that succeeds has already
  // failed the test above, even in a row that expects InvalidValue.
  return r.ok() ? DecodeError::InvalidValue : r.error();
}

struct Refused {
  const char* name;
  std::function<DecodeError()> decode;
  DecodeError expected;
};

// The last byte of a full-width varint has few usable bits: one for u64 (64 - 63), four for u32
// (32 - 28), two for u16 (16 - 14). So 02, 10 and 04 are the first values that overflow there. In
// the text rows, c3 opens a two-byte sequence that 28 can't continue, and eda080 would be U+D800.
// In the last row five elements are announced and the second is bad, so its own error must win
// over the missing ones.
TEST(Codec, RefusesBadInputWithItsKind) {
  const Refused cases[] = {
      {"empty input", [] { return error_of<std::uint64_t>(""); }, DecodeError::EndOfInput},
      {"varint without its last byte", [] { return error_of<std::uint64_t>("8080"); },
       DecodeError::EndOfInput},
      {"u64 tenth byte 0x02", [] { return error_of<std::uint64_t>("ffffffffffffffffff02"); },
       DecodeError::MalformedVarint},
      {"u64 continuation on tenth byte",
       [] { return error_of<std::uint64_t>("ffffffffffffffffff81"); },
       DecodeError::MalformedVarint},
      {"u32 fifth byte 0x10", [] { return error_of<std::uint32_t>("ffffffff10"); },
       DecodeError::MalformedVarint},
      {"u16 third byte 0x04", [] { return error_of<std::uint16_t>("ffff04"); },
       DecodeError::MalformedVarint},
      {"i32 fifth byte 0x10", [] { return error_of<std::int32_t>("8080808010"); },
       DecodeError::MalformedVarint},
      {"boolean 0x02", [] { return error_of<bool>("02"); }, DecodeError::InvalidBool},
      {"optional tag 0x02", [] { return error_of<std::optional<std::uint8_t>>("0201"); },
       DecodeError::InvalidOptionalTag},
      {"text length past the end", [] { return error_of<std::string>("0561"); },
       DecodeError::EndOfInput},
      {"text not UTF-8", [] { return error_of<std::string>("02c328"); }, DecodeError::InvalidText},
      {"text with a lone surrogate", [] { return error_of<std::string>("03eda080"); },
       DecodeError::InvalidText},
      {"byte string past the end", [] { return error_of<Bytes>("0301"); }, DecodeError::EndOfInput},
      {"fixed array cut short", [] { return error_of<std::array<std::uint8_t, 4>>("010203"); },
       DecodeError::EndOfInput},
      {"f32 cut short", [] { return error_of<float>("000080"); }, DecodeError::EndOfInput},
      {"variant index one past the last", [] { return error_of<sample::Choice>("03"); },
       DecodeError::InvalidValue},
      {"variant index huge", [] { return error_of<sample::Choice>("ffffffff0f"); },
       DecodeError::InvalidValue},
      {"enum index one past the last", [] { return error_of<sample::Color>("03"); },
       DecodeError::InvalidValue},
      {"missing optional tag", [] { return error_of<std::optional<std::uint8_t>>(""); },
       DecodeError::EndOfInput},
      // 10^12 elements announced, two bytes present: fails as the third
      // element is missing, without reserving memory for the count.
      {"huge sequence count", [] { return error_of<std::vector<std::uint64_t>>("80a094a58d1d" "0101"); },
       DecodeError::EndOfInput},
      {"huge byte-string length", [] { return error_of<Bytes>("80a094a58d1d0101"); },
       DecodeError::EndOfInput},
      {"element error keeps its kind", [] { return error_of<std::vector<bool>>("050102"); },
       DecodeError::InvalidBool},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(), c.expected) << c.name;
}

// These are the accepted neighbours of the overflow rows above: a last byte of 0f, 03 or 01 is the
// largest each width can hold.
TEST(Codec, LimitsOfEachVarintWidthAreAccepted) {
  EXPECT_EQ(*format::decode<std::uint32_t>(unhex("ffffffff0f")), 0xFFFFFFFFu);
  EXPECT_EQ(*format::decode<std::uint16_t>(unhex("ffff03")), 0xFFFF);
  EXPECT_EQ(*format::decode<std::uint64_t>(unhex("ffffffffffffffffff01")),
            std::numeric_limits<std::uint64_t>::max());
}

// Padding groups of zero bits are accepted as long as the width allows them: 8180808000 is 1
// followed by four empty groups, the full five bytes of a u32. Different inputs can therefore
// decode to one value, and re-encoding need not give back the bytes that were read.
TEST(Codec, NonMinimalVarintsReadAndReencodeCanonically) {
  EXPECT_EQ(*format::decode<std::uint64_t>(unhex("8000")), 0u);
  EXPECT_EQ(*format::decode<std::uint32_t>(unhex("8180808000")), 1u);
  auto text = format::decode<std::string>(unhex("83800061626300"));  // length 3 in three bytes
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "abc");
  EXPECT_EQ(hex_of(*text), "03616263");
}

// Covers the default value, with whatever is empty in it, as well as the rich sample, and compares
// both values and bytes.
TEST(Codec, EveryKindRoundTrips) {
  const sample::Everything values[] = {sample::Everything{}, sample::rich()};
  for (const auto& v : values) {
    Bytes bytes = format::encode(v);
    auto back = format::decode<sample::Everything>(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, v);
    EXPECT_EQ(format::encode(*back), bytes);
  }
  // Signed extremes and floats that are not plain numbers.
  for (std::int64_t i : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                         std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(*format::decode<std::int64_t>(format::encode(i)), i);
  }
  for (std::int32_t i : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(*format::decode<std::int32_t>(format::encode(i)), i);
  }
  float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(*format::decode<float>(format::encode(-inf)), -inf);
  // Compared as hex because a NaN is unequal to itself, so a comparison of values would fail even
  // when every bit is kept.
  EXPECT_EQ(hex_of(*format::decode<float>(unhex("0100c07f"))), "0100c07f");  // NaN payload kept
}

// Decoding stops after the last field and doesn't require the input to end there. A caller that
// needs an exact length has to check it separately, for instance by encoding again and comparing.
TEST(Codec, TrailingBytesAreIgnored) {
  Bytes bytes = format::encode(sample::rich());
  Bytes longer = bytes;
  longer.insert(longer.end(), {0xFF, 0x00, 0x13});
  auto back = format::decode<sample::Everything>(longer);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, sample::rich());
}

// Cuts the sample at every length from 0 to one byte short. The kind matters: a text cut inside
// its bytes has to be reported as missing input, not as invalid text, so the length is judged
// before the content.
TEST(Codec, EveryTruncationIsEndOfInput) {
  Bytes bytes = format::encode(sample::rich());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto r = format::decode<sample::Everything>(std::span(bytes).first(n));
    ASSERT_FALSE(r.ok()) << "prefix " << n;
    EXPECT_EQ(r.error(), DecodeError::EndOfInput) << "prefix " << n;
  }
}

// A record with a rule across its fields. Decoding consults valid() once the fields are read;
// fields() takes auto& so that one function serves both const and mutable records.
struct Even {
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  static auto fields(auto& r) { return std::tie(r.a, r.b); }
  bool valid() const { return a.size() == b.size(); }
};

struct Holder {
  std::vector<Even> items;
  static auto fields(auto& r) { return std::tie(r.items); }
};

TEST(Codec, RecordCheckRefusesADecodedValue) {
  EXPECT_TRUE(format::decode<Even>(unhex("01aa01bb")).ok());
  // 01aa gives a one byte and 00 leaves b empty, so the sizes are 1 and 0. In the nested input
  // below, 02 announces two items: the first is balanced, the second repeats this mismatch.
  EXPECT_EQ(error_of<Even>("01aa00"), DecodeError::InvalidValue);
  // Also when the record is nested inside another.
  EXPECT_EQ(error_of<Holder>("0201aa01bb01aa00"), DecodeError::InvalidValue);
}

// A record that contains itself, so the depth of the recursion is set by the input and not by the
// type.
struct Tree {
  std::vector<Tree> children;
  static auto fields(auto& r) { return std::tie(r.children); }
};

TEST(Codec, DeepNestingOfARecursiveTypeIsRefusedNotOverflowed) {
  Bytes deep(100000, 0x01);  // each level: one child, forever
  // InvalidValue and not EndOfInput shows that a depth limit stopped the decoder before the bytes
  // ran out.
  EXPECT_EQ(format::decode<Tree>(deep).error(), DecodeError::InvalidValue);
  // Three levels: a root with one child, which has one child, which has none.
  Bytes shallow = {0x01, 0x01, 0x00};
  EXPECT_TRUE(format::decode<Tree>(shallow).ok());
}

// Pins the hash to a fixed constant. A changed algorithm or an added prefix would still pass any
// test that only compares the function with itself.
TEST(Codec, DigestOfTheEmptyInputIsTheStandardOne) {
  EXPECT_EQ(base::to_hex(format::cable::hash(std::string_view{})),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

}  // namespace
