#pragma once
// TextSpec: the text of a view, drawn in its node and measured for layout.
// TextMeasure: what the layout's measure callback needs of it (everything
// but the colour and the colour runs), copied at mounting so that measuring
// does not need the mounted list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/color.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor {

// Alignment codes.
inline constexpr std::uint8_t kAlignStart = 0;
inline constexpr std::uint8_t kAlignCenter = 1;  // also centred vertically by the painter
inline constexpr std::uint8_t kAlignEnd = 2;
inline constexpr std::uint8_t kAlignJustify = 3;

struct TextSpec {
  std::string text;
  std::optional<std::string> family;  // absent: the typesetter's default
  std::optional<std::vector<sorvane_text::ColorRun>> runs;
  std::optional<std::vector<sorvane_text::TextSpan>> spans;
  std::string features;
  std::string variations;
  std::optional<std::uint64_t> max_lines;
  scene::Color color;
  float size = 0;
  float weight = 400;
  float line_height = 1.2f;  // a factor of the size
  float letter_spacing = 0;
  float word_spacing = 0;
  float width = 100;  // font width, percent of normal
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool break_anywhere = false;
  std::uint8_t align = kAlignCenter;

  // The text the text builders make: every other field at its default.
  static TextSpec plain(std::string text, float size, scene::Color color, std::uint8_t align) {
    TextSpec t;
    t.text = std::move(text);
    t.size = size;
    t.color = color;
    t.align = align;
    return t;
  }
};

struct TextMeasure {
  std::string text;
  std::optional<std::string> family;
  std::optional<std::vector<sorvane_text::TextSpan>> spans;
  std::string features;
  std::string variations;
  std::optional<std::uint64_t> max_lines;
  float size = 0;
  float weight = 400;
  float line_height = 1.2f;
  float letter_spacing = 0;
  float word_spacing = 0;
  float width = 100;
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool break_anywhere = false;
  std::uint8_t align = kAlignCenter;

  static TextMeasure of(const TextSpec& t) {
    return TextMeasure{t.text,       t.family,   t.spans,         t.features,    t.variations, t.max_lines,
                       t.size,       t.weight,   t.line_height,   t.letter_spacing, t.word_spacing, t.width,
                       t.italic,     t.ellipsis, t.underline,     t.strikethrough, t.no_wrap,   t.break_anywhere,
                       t.align};
  }
};

}  // namespace sorvane_compositor
