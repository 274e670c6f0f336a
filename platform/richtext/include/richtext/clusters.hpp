#pragma once
// Character clusters (extended grapheme clusters, ZWJ sequences included)
// with the emoji presentation class of each.

#include <cstddef>
#include <string_view>
#include <vector>

namespace richtext {

enum class EmojiPresentation : unsigned char {
  None,     // no emoji
  Default,  // starts with an Emoji character, no presentation asked
  Text,     // asks for text presentation (U+FE0E)
  Emoji,    // asks for, or implies, colour presentation
};

struct CharCluster {
  std::size_t start;  // byte offsets into the UTF-8 text, end exclusive
  std::size_t end;
  EmojiPresentation presentation;
};

// Segments UTF-8 text into clusters in text order. Invalid bytes each form
// a cluster of their own.
std::vector<CharCluster> segment_clusters(std::string_view text);

}  // namespace richtext
