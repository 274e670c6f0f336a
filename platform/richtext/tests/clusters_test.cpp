/*
 * Checks segment_clusters() on the byte range and emoji class of each cluster it returns. A table
 * of short texts fixes expected counts and classes, and a comparison with ICU covers long
 * generated texts. For that comparison expect_as_icu() runs the same bytes through
 * segment_clusters() and through icu_clusters(), then matches the ranges pair by pair. The last
 * test feeds bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <string>
#include <utility>
#include <vector>

#include "richtext/clusters.hpp"

namespace {

using richtext::EmojiPresentation;

TEST(Clusters, SegmentsWithPresentationClass) {
  // `first` is the class of the first cluster only, so the two-flag text (four indicators, 16
  // bytes) checks its second flag by count and end offset alone.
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
    // Stops the test on a wrong count, so got[0] and back() below are reached only when there is a
    // cluster.
    ASSERT_EQ(got.size(), c.clusters) << c.name;
    EXPECT_EQ(got[0].presentation, c.first) << c.name;
    EXPECT_EQ(got.front().start, 0u) << c.name;
    EXPECT_EQ(got.back().end, c.text.size()) << c.name;
  }
  // Stands outside the table because an empty result has no first or last cluster to inspect.
  EXPECT_TRUE(richtext::segment_clusters("").empty());
}

// The clusters as ICU's own segmenter finds them, by byte range.
std::vector<std::pair<std::size_t, std::size_t>> icu_clusters(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  UErrorCode err = U_ZERO_ERROR;
  // Opened over the UTF-8 bytes, so the iterator's boundaries are byte offsets and compare
  // directly with CharCluster's start and end, with no UTF-16 mapping.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
  ubrk_setUText(it, ut, &err);
  // One check covers the three calls above: ICU functions do nothing when handed an error code
  // that already holds a failure.
  EXPECT_TRUE(U_SUCCESS(err));
  int32_t prev = ubrk_first(it);
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
    out.emplace_back(static_cast<std::size_t>(prev), static_cast<std::size_t>(b));
    prev = b;
  }
  ubrk_close(it);
  utext_close(ut);
  return out;
}

// Expects a code point that is not a surrogate. U+0915 takes the three-byte branch and becomes E0
// A4 95.
void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void expect_as_icu(const std::string& text, const std::string& name) {
  const auto got = richtext::segment_clusters(text);
  const auto want = icu_clusters(text);
  // A failed ASSERT leaves only this helper, so the calling loop still goes on to its next text.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].start, want[i].first) << name << ", cluster " << i;
    ASSERT_EQ(got[i].end, want[i].second) << name << ", cluster " << i;
  }
}

// Characters of the cluster-break classes Other, Control and LF never join
// (nor does anything below U+0300 but CR), so texts made of them alone are
// segmented without asking ICU: ICU's segmenter agrees, beside each other,
// for every such character below U+3000 and a sample of the rest.
TEST(Clusters, CharactersThatNeverJoinSegmentAsIcuDoes) {
  std::vector<char32_t> lone;
  for (char32_t c = 0; c < 0x30000; c += c < 0x3000 ? 1 : 7) {
    // CR joins a following LF, and surrogates have no UTF-8 form.
    if (c == '\r' || (c >= 0xD800 && c <= 0xDFFF)) continue;
    const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (c < 0x300 || gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_LF) lone.push_back(c);
  }
  // Partners: letters of several scripts, spaces and breaks, controls,
  // emoji and symbols.
  const char32_t partners[] = {'a', ' ', '\n', '\t', 0x01, 0x85, 0xAD, 0xB7, 0x5D0, 0x627, 0x915, 0xE01,
                               0x3042, 0x4E00, 0x2028, 0x23F0, 0x2764, 0x1F468, 0x1F600, 0xFFFD};
  for (const char32_t a : partners) {
    std::string text;
    for (const char32_t b : lone) {
      // Writing a, b, b in a row puts each b after the partner, beside itself and, through the
      // next round, before the partner.
      append_utf8(a, text);
      append_utf8(b, text);
      append_utf8(b, text);
    }
    expect_as_icu(text, "beside U+" + std::to_string(static_cast<unsigned>(a)));
  }
  // Texts with characters that do join go to the segmenter.
  const char* joined[] = {"a\r\nb", "e\u0301 \u0915\u094D\u0937", "\U0001F468\u200D\U0001F469 \U0001F44D\U0001F3FD",
                          "\U0001F1EA\U0001F1F8\U0001F1EB", "\u1100\u1161\u11A8 \uAC00\u11A8", "\u0600\u0661 \u0915\u0903",
                          "\u23F0\uFE0F x"};
  for (const char* t : joined) expect_as_icu(t, t);
}

TEST(Clusters, InvalidBytesKeepExactOffsets) {
  // The literal is split because "\xfeb" would be read as one hex escape. Neither FF nor FE occurs
  // in valid UTF-8, so each is a one-byte cluster and "b" stays at offset 3.
  const auto got = richtext::segment_clusters("a\xff\xfe" "b");
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].start, i);
    EXPECT_EQ(got[i].end, i + 1);
  }
}

}  // namespace
