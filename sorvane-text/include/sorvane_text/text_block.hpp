#pragma once
// One-call text: a plain block laid out, drawn or measured, and text widths.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "scene/color.hpp"
#include "scene/scene.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_text {

struct TextBlock {
  std::optional<std::string> family;
  std::optional<float> max_width;
  std::string text;
  scene::Color color;
  double x = 0;  // top-left of the layout in scene coordinates
  double y = 0;
  float size = 16;
  float line_height = 1.2f;
  bool italic = false;
  std::uint8_t align = 0;
};

// Weight 400, no decorations, spacing, features or variations, width 100.
Layout layout_block(Typesetter& ts, const TextBlock& block);
void draw_block(scene::Scene& scene, Typesetter& ts, const TextBlock& block);
// (width without trailing white space, height).
std::pair<float, float> measure(Typesetter& ts, const TextBlock& block);

// Width of the text on one line (no maximum width, alignment 0, line height
// 1.2, weight 400, no family), without trailing white space; 0 for an empty
// text without laying anything out.
float text_width_with(Typesetter& ts, std::string_view text, float size);
// The same with the calling thread's own typesetter, built on first use.
float text_width(std::string_view text, float size);

}  // namespace sorvane_text
