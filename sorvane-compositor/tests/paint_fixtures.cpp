/*
 * Turns a recorded scene back into a flat list of Op values that tests can compare. decode walks
 * the encoding's parallel streams once, with one cursor each for path tags, path data and draw
 * data, and the word-count helpers tell it how far to move them; a wrong count would shift the
 * data of the ops that follow. only and trace then filter or summarise that list, while
 * solid_image makes pixel input for the painter.
 */
#include "paint_fixtures.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace sorvane_compositor::testing {

using namespace scene::draw_tag;

float Op::word_f(std::size_t k) const { return std::bit_cast<float>(words.at(k)); }

namespace {

std::size_t brush_words(std::uint32_t brush) {
  switch (brush) {
    case kBrushColor: return 4;
    case kBrushLinear: return 13;
    case kBrushRadial: return 15;
    case kBrushSweep: return 13;
    case kBrushImage: return 10;
    default: return 0;
  }
}

// Counts coordinates, two per point, so that decode can read them in x, y pairs. A tag that
// carries no points gives 0 and moves only the tag cursor.
std::size_t path_words(std::uint8_t tag) {
  switch (tag) {
    case scene::path_tag::kMoveTo:
    case scene::path_tag::kLineTo: return 2;
    case scene::path_tag::kQuadTo: return 4;
    case scene::path_tag::kCurveTo: return 6;
    default: return 0;
  }
}

}  // namespace

std::vector<Op> decode(const scene::Scene& s) {
  const scene::Encoding& e = s.encoding();
  std::vector<Op> out;
  std::size_t pt = 0, pd = 0, dd = 0;
  for (std::size_t i = 0; i < e.draw_tags.size(); ++i) {
    Op op;
    op.op = op_of(e.draw_tags[i]);
    op.brush = brush_of(e.draw_tags[i]);
    if (i < e.transforms.size()) op.xf = e.transforms[i];
    bool first = true;
    while (pt < e.path_tags.size() && e.path_tags[pt] != scene::path_tag::kPathEnd) {
      const std::size_t n = path_words(e.path_tags[pt]);
      for (std::size_t k = 0; k < n; k += 2) {
        const double x = std::bit_cast<float>(e.path_data[pd + k]);
        const double y = std::bit_cast<float>(e.path_data[pd + k + 1]);
        // The first point sets all four edges; merging it into the default rectangle instead would
        // let a corner that is not on the path widen the box.
        if (first) {
          op.bbox = {x, y, x, y};
          first = false;
        } else {
          op.bbox = {std::min(op.bbox.x0, x), std::min(op.bbox.y0, y), std::max(op.bbox.x1, x),
                     std::max(op.bbox.y1, y)};
        }
      }
      pd += n;
      ++pt;
    }
    ++pt;  // the path's end marker
    const scene::Style style = i < e.styles.size() ? e.styles[i] : scene::Style{};
    op.stroke = (style.flags & scene::style_flag::kStroke) != 0;
    op.line_width = std::bit_cast<float>(style.line_width);
    std::size_t own = 0;
    // Stroke extras come before the brush: three words, then as many more as the third one says.
    // With 2 in that word, dd moves on by 5 and lands on the brush's first word.
    if ((op.op == kOpPaint || op.op == kOpGlyphRun) && op.stroke) dd += 3 + e.draw_data.at(dd + 2);
    if (op.op == kOpPaint || op.op == kOpGlyphRun) own = brush_words(op.brush);
    if (op.op == kOpBlurRect) own = 10;
    if (op.op == kOpBeginLayer) own = 4;
    op.words.assign(e.draw_data.begin() + static_cast<std::ptrdiff_t>(dd),
                    e.draw_data.begin() + static_cast<std::ptrdiff_t>(dd + own));
    dd += own;
    out.push_back(std::move(op));
  }
  return out;
}

std::vector<Op> only(const std::vector<Op>& ops, std::uint32_t op) {
  std::vector<Op> out;
  for (const Op& o : ops)
    if (o.op == op) out.push_back(o);
  return out;
}

std::string trace(const std::vector<Op>& ops) {
  std::string t;
  for (const Op& o : ops) {
    switch (o.op) {
      case kOpBeginLayer: t += 'L'; break;
      case kOpEndLayer: t += 'E'; break;
      case kOpBlurRect: t += 'B'; break;
      case kOpGlyphRun: t += 'G'; break;
      default: t += o.stroke ? 'S' : (o.brush == kBrushImage ? 'I' : 'F'); break;
    }
  }
  return t;
}

scene::ImageBrush solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                              std::uint8_t a) {
  std::vector<std::uint8_t> px;
  px.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t k = 0; k < w * h; ++k) {
    px.push_back(r);
    px.push_back(g);
    px.push_back(b);
    px.push_back(a);
  }
  scene::ImageBrush brush;
  brush.image = scene::ImageData::make(std::move(px), scene::ImageFormat::Rgba8, scene::ImageAlphaType::Alpha, w, h);
  return brush;
}

}  // namespace sorvane_compositor::testing
