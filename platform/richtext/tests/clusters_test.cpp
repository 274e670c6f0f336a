#include <gtest/gtest.h>

#include <string>

#include "richtext/clusters.hpp"

namespace {

using richtext::EmojiPresentation;

TEST(Clusters, SegmentsWithPresentationClass) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t clusters;
    EmojiPresentation first;
  } cases[] = {
      {"letters", "ab", 2, EmojiPresentation::None},
      {"combining mark joins its base", "e\u0301", 1, EmojiPresentation::None},
      {"emoji property, no selector", "\u263A", 1, EmojiPresentation::Default},
      {"digit has the emoji property", "1", 1, EmojiPresentation::Default},
      {"emoji selector", "\u263A\uFE0F", 1, EmojiPresentation::Emoji},
      {"text selector", "\u231A\uFE0E", 1, EmojiPresentation::Text},
      {"keycap", "1\uFE0F\u20E3", 1, EmojiPresentation::Emoji},
      {"ZWJ sequence is one cluster", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, EmojiPresentation::Emoji},
      {"modifier", "\U0001F44D\U0001F3FD", 1, EmojiPresentation::Emoji},
      {"regional indicator pair", "\U0001F1EA\U0001F1F8", 1, EmojiPresentation::Emoji},
      {"two flags are two clusters", "\U0001F1EA\U0001F1F8\U0001F1EB\U0001F1F7", 2, EmojiPresentation::Emoji},
      {"ZWJ inside Devanagari is not emoji", "\u0915\u094D\u200D\u0937", 1, EmojiPresentation::None},
  };
  for (const auto& c : cases) {
    const auto got = richtext::segment_clusters(c.text);
    ASSERT_EQ(got.size(), c.clusters) << c.name;
    EXPECT_EQ(got[0].presentation, c.first) << c.name;
    EXPECT_EQ(got.front().start, 0u) << c.name;
    EXPECT_EQ(got.back().end, c.text.size()) << c.name;
  }
  EXPECT_TRUE(richtext::segment_clusters("").empty());
}

// The layout builder takes every character below U+0300 but CR for a
// cluster of its own without asking the segmenter: beside every such
// character, each of them starts a cluster of its own.
TEST(Clusters, EveryCharacterBelowTheCombiningMarksButCrIsACluster) {
  const auto utf8 = [](char32_t c, std::string& out) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (char32_t a = 0; a < 0x300; ++a) {
    if (a == '\r') continue;
    std::string text;
    for (char32_t b = 0; b < 0x300; ++b) {
      if (b == '\r') continue;
      utf8(a, text);
      utf8(b, text);
    }
    const auto got = richtext::segment_clusters(text);
    std::size_t at = 0;
    for (const auto& c : got) {
      const std::size_t len = c.end - c.start;
      ASSERT_TRUE(c.start == at && len >= 1 && len <= 2 && (len == 1 || static_cast<unsigned char>(text[at]) >= 0xC0))
          << "U+" << std::hex << static_cast<unsigned>(a) << " at byte " << std::dec << at;
      at = c.end;
    }
    EXPECT_EQ(at, text.size());
  }
}

TEST(Clusters, InvalidBytesKeepExactOffsets) {
  const auto got = richtext::segment_clusters("a\xff\xfe" "b");
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].start, i);
    EXPECT_EQ(got[i].end, i + 1);
  }
}

}  // namespace
