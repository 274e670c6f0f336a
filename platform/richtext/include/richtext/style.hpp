#pragma once
// Style properties of the layout engine: what a ranged builder can set as a
// default or push on a byte range, and the resolved style of one range.

#include <optional>
#include <string>
#include <variant>

namespace richtext {

// A colour carried through layout untouched: the engine never reads it, it
// only hands it back on the glyph runs it styled.
struct Brush {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Brush&) const = default;
};

enum class FontStyle : unsigned char { Normal, Italic, Oblique };
enum class OverflowWrap : unsigned char { Normal, Anywhere };
enum class Alignment : unsigned char { Start, Middle, End, Justified };

struct FontSize { float px; };
struct LineHeight { float factor; };  // a multiple of the font size
struct FontWeight { float value; };   // 100..900, 400 normal
// A CSS-style family list: names, quoted or not, and generic keywords
// (serif, sans-serif, monospace, emoji, ...), separated by commas.
struct FontFamily { std::string list; };
struct Underline { bool on; };
struct Strikethrough { bool on; };
struct LetterSpacing { float px; };
struct WordSpacing { float px; };
// CSS font-feature-settings text, e.g. "\"tnum\", \"liga\" 0".
struct FontFeatures { std::string css; };
// CSS font-variation-settings text, e.g. "\"wght\" 650".
struct FontVariations { std::string css; };
// Font stretch as a ratio (1 normal, 0.75 condensed).
struct FontWidth { float ratio; };
// The text's language as a BCP 47 tag ("ja", "zh-Hant", "ar-EG"): it picks
// the fallback fonts of a script (the Han forms of Chinese, Japanese and
// Korean differ) and the shaper's language. Empty: the system's locale.
struct Locale { std::string tag; };

using StyleProperty =
    std::variant<FontSize, LineHeight, FontWeight, FontStyle, FontFamily, Brush, Underline,
                 Strikethrough, LetterSpacing, WordSpacing, OverflowWrap, FontFeatures,
                 FontVariations, FontWidth, Locale>;

struct Style {
  float font_size = 16;
  float line_height = 1.2f;
  float weight = 400;
  FontStyle style = FontStyle::Normal;
  std::string family = "sans-serif";
  std::optional<Brush> brush;
  bool underline = false;
  bool strikethrough = false;
  float letter_spacing = 0;
  float word_spacing = 0;
  OverflowWrap wrap = OverflowWrap::Normal;
  std::string features;
  std::string variations;
  float width = 1;
  std::string locale;

  void apply(const StyleProperty& p);
  bool operator==(const Style&) const = default;
};

}  // namespace richtext
