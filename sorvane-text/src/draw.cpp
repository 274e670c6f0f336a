#include "sorvane_text/draw.hpp"

#include <cmath>
#include <map>
#include <mutex>

namespace sorvane_text {
namespace {

// One scene blob per font file for the whole process, so the rasteriser
// loads each face once however many layouts and typesetters draw it. Keyed
// by the font's identity; the blob shares the font's bytes (a mapped file
// stays mapped, never copied) and keeps them alive.
scene::FontData font_data(const richtext::Font& f) {
  static std::mutex m;
  static std::map<std::uint64_t, scene::Blob> blobs;
  if (!f.blob) return {};
  std::lock_guard lock(m);
  auto it = blobs.find(f.blob->id);
  if (it == blobs.end()) it = blobs.emplace(f.blob->id, scene::Blob::share(f.blob, f.blob->bytes)).first;
  return scene::FontData{it->second, f.index};
}

void fill_rect(scene::Scene& s, const scene::Brush& brush, const scene::Affine& xf, double x0, double x1, double y0,
               double y1) {
  if (!(x1 > x0) || !(y1 > y0)) return;
  s.fill(scene::FillRule::NonZero, xf, brush, std::nullopt, scene::Rect{x0, y0, x1, y1});
}

void draw_run(scene::Scene& s, const richtext::GlyphRun& run, const scene::Brush& brush, const scene::Affine& xf,
              std::vector<scene::Glyph>& glyphs) {
  if (!run.glyphs.empty() && run.font.blob) {
    scene::GlyphRun gr;
    gr.font = font_data(run.font);
    gr.font_size = run.font_size;
    gr.transform = xf;
    if (run.synthetic_skew != 0) {
      gr.glyph_transform = scene::Affine::skew(-std::tan(run.synthetic_skew * 3.14159265358979 / 180.0), 0);
    }
    gr.normalized_coords = run.normalized_coords;
    gr.brush = brush;
    gr.style = scene::FillRule::NonZero;
    glyphs.clear();
    for (const auto& g : run.glyphs) glyphs.push_back({g.id, g.x, g.y});
    s.draw_glyphs(gr, glyphs);
  }
  // Over the run's advance less the hanging white space it holds, so a
  // decoration ends where its line's text does.
  const bool rtl = (run.bidi_level & 1) != 0;
  const double x0 = run.offset + (rtl ? run.hanging : 0);
  const double x1 = run.offset + run.advance - (rtl ? 0 : run.hanging);
  if (run.underline) {
    const double top = run.baseline - run.metrics.underline_offset;
    fill_rect(s, brush, xf, x0, x1, top, top + run.metrics.underline_size);
  }
  if (run.strikethrough) {
    const double top = run.baseline - run.metrics.strikethrough_offset;
    fill_rect(s, brush, xf, x0, x1, top, top + run.metrics.strikethrough_size);
  }
}

}  // namespace

void draw_layout_brush_xf(scene::Scene& scene, const Layout& layout, const scene::Brush& brush,
                          const scene::Affine& transform) {
  std::vector<scene::Glyph> glyphs;
  for (const auto& line : layout.lines()) {
    for (const auto& run : line.runs) draw_run(scene, run, brush, transform, glyphs);
  }
}

void draw_layout_xf(scene::Scene& scene, const Layout& layout, const scene::Color& color,
                    const scene::Affine& transform) {
  draw_layout_brush_xf(scene, layout, scene::Brush{color}, transform);
}

void draw_layout(scene::Scene& scene, const Layout& layout, const scene::Color& color, double x, double y) {
  draw_layout_xf(scene, layout, color, scene::Affine::translate(x, y));
}

void draw_layout_runs_xf(scene::Scene& scene, const Layout& layout, const scene::Affine& transform) {
  std::vector<scene::Glyph> glyphs;
  for (const auto& line : layout.lines()) {
    for (const auto& run : line.runs) {
      const richtext::Brush b = run.brush.value_or(richtext::Brush{});
      draw_run(scene, run, scene::Brush{scene::Color{b.r, b.g, b.b, b.a}}, transform, glyphs);
    }
  }
}

void draw_layout_runs(scene::Scene& scene, const Layout& layout, double x, double y) {
  draw_layout_runs_xf(scene, layout, scene::Affine::translate(x, y));
}

}  // namespace sorvane_text
