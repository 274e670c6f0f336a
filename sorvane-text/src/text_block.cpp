/*
 * Lays out, draws and measures text blocks, and finds the width of bare strings, all through
 * Typesetter::layout_inner. Its cache lets a block measured and then drawn reuse one layout.
 */
#include "sorvane_text/text_block.hpp"

#include <memory>

#include "sorvane_text/draw.hpp"

namespace sorvane_text {

Layout layout_block(Typesetter& ts, const TextBlock& block) {
  std::optional<std::string_view> family;
  if (block.family) family = *block.family;
  return ts.layout_inner(block.text, block.size, block.max_width, block.align, block.line_height, block.italic,
                         family, 400, false, false, 0, 0, false, "", "", 100);
}

void draw_block(scene::Scene& scene, Typesetter& ts, const TextBlock& block) {
  draw_layout(scene, layout_block(ts, block), block.color, block.x, block.y);
}

// Uses the same layout_block call as draw_block, so the size returned is that of the layout drawn.
std::pair<float, float> measure(Typesetter& ts, const TextBlock& block) {
  const Layout l = layout_block(ts, block);
  return {l.width(), l.height()};
}

float text_width_with(Typesetter& ts, std::string_view text, float size) {
  if (text.empty()) return 0;
  return ts.layout_inner(text, size, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0, false, "",
                         "", 100)
      .width();
}

float text_width(std::string_view text, float size) {
  // Each thread builds its own typesetter on first use: they are never shared.
  thread_local std::unique_ptr<Typesetter> MEASURE_TS;
  // Empty text returns before the typesetter exists, so it never costs a thread the font
  // registration done in the constructor.
  if (text.empty()) return 0;
  if (!MEASURE_TS) MEASURE_TS = std::make_unique<Typesetter>();
  return text_width_with(*MEASURE_TS, text, size);
}

}  // namespace sorvane_text
