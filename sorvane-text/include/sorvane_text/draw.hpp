#pragma once
// Drawing laid-out text into a scene.

#include "scene/brush.hpp"
#include "scene/geometry.hpp"
#include "scene/scene.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_text {

// Every glyph run with `brush` under `transform`, filled with the non-zero
// rule, plus underline and strikethrough rectangles from the run metrics.
void draw_layout_brush_xf(scene::Scene& scene, const Layout& layout, const scene::Brush& brush,
                          const scene::Affine& transform);
void draw_layout_xf(scene::Scene& scene, const Layout& layout, const scene::Color& color,
                    const scene::Affine& transform);
void draw_layout(scene::Scene& scene, const Layout& layout, const scene::Color& color, double x, double y);

// Each run in its own brush (opaque black for a run without one).
void draw_layout_runs_xf(scene::Scene& scene, const Layout& layout, const scene::Affine& transform);
void draw_layout_runs(scene::Scene& scene, const Layout& layout, double x, double y);

}  // namespace sorvane_text
