#pragma once
// The measuring pass of the retained raster: each draw object of an
// encoding read, not painted, into what is known of it (`DrawMark`).

#include <vector>

#include "scene/encoding.hpp"
#include "shift.hpp"

namespace scene::glyphs {
class FontCache;
}

namespace scene::retained {

// The marks of the draws of `e` in a `width` × `height` frame, one per draw
// (those past a break in the stream left empty); true when the stream
// broke, where a replay stops too.
bool measure(const Encoding& e, glyphs::FontCache& fonts, bool glyph_masks, int width, int height,
             std::vector<DrawMark>& out);

}  // namespace scene::retained
