/*
 * Builds one fixed scene from five separately laid out texts and rasterises it, so that the golden
 * test and the tool that writes the image get their pixels from the same code. paragraph_pixels
 * calls paragraph_scene, which lays the texts out with the caller's Typesetter and puts them at
 * fixed coordinates. A change to a text, size or position here changes the pixels compared with
 * the kept image.
 */
#pragma once
// The paragraph of the golden image: the shapes of text the program shows
// (accents, a bold and a coloured span, an underline, an emoji, a CJK word,
// Arabic, a clamped line) drawn on white.

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "scene/raster.hpp"
#include "scene/scene.hpp"
#include "sorvane_text/draw.hpp"
#include "sorvane_text/text_block.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_text_test {

constexpr std::uint32_t kGoldenWidth = 480;
constexpr std::uint32_t kGoldenHeight = 240;

inline scene::Scene paragraph_scene(sorvane_text::Typesetter& ts) {
  scene::Scene s;
  const scene::Color ink{0.1f, 0.1f, 0.12f, 1};
  sorvane_text::TextBlock title;
  title.text = "ormel · el común del barrio";
  title.size = 22;
  title.x = 12;
  title.y = 10;
  title.color = ink;
  sorvane_text::draw_block(s, ts, title);

  const std::string body =
      "Cada objeto cambia de manos con una firma: la taladradora está disponible, la escalera en mano de "
      "otro y el proyector \u23F0 vencido. Añade tu nombre, pequeña ñandú.";
  sorvane_text::TextSpan bold{};
  bold.weight = 700;
  // Span ends are byte offsets: the search steps over the two-byte accented letters before the
  // word, and its ten ASCII letters take ten bytes.
  bold.start = body.find("disponible");
  bold.end = bold.start + 10;
  sorvane_text::TextSpan red{};
  red.color = sorvane_text::RunBrush{0.75f, 0.1f, 0.1f, 1};
  red.underline = true;
  red.start = body.find("vencido");
  red.end = red.start + 7;
  const std::vector<sorvane_text::TextSpan> spans{bold, red};
  // The width of 456 is the image's 480 less a margin of 12 on each side.
  const auto rich = ts.layout_spans(body, 15, {0.1f, 0.1f, 0.12f, 1}, 400, 1.3f, false, std::nullopt, false, false,
                                    spans, 456, 0);
  sorvane_text::draw_layout_runs(s, rich, 12, 44);

  const auto mixed = ts.layout("Hola 你好 مرحبا — Ünïcödé", 16, std::nullopt, 1, 1.2f, false, std::nullopt, 400, false,
                               false, 0, 0);
  // With no maximum width, alignment code 1 has nothing to centre in, so the centring is done
  // here: a width of 256 would start at 12 + 100 = 112.
  sorvane_text::draw_layout(s, mixed, ink, 12 + (456 - mixed.width()) / 2, 140);

  const auto mono = ts.layout("Liberation Mono 0123456789", 14, std::nullopt, 0, 1.2f, false, "Liberation Mono", 400,
                              false, true, 0, 0);
  sorvane_text::draw_layout(s, mono, scene::Color{0.2f, 0.3f, 0.6f, 1}, 12, 172);

  // The long body at a width of 300 needs more than one line, so the limit of one forces the cut
  // and its ellipsis.
  const auto clamped = ts.layout_clamped(body, 13, 300, 0, 1.2f, true, std::nullopt, 400, 1u, true, false, false, 0,
                                         0, false, "", "", 100);
  sorvane_text::draw_layout(s, clamped, ink, 12, 204);
  return s;
}

// Straight-alpha RGBA pixels of the paragraph on white.
inline base::Result<std::vector<std::uint8_t>, scene::SceneError> paragraph_pixels(sorvane_text::Typesetter& ts) {
  std::vector<std::uint8_t> px(std::size_t(kGoldenWidth) * kGoldenHeight * 4);
  auto r = scene::rasterize(paragraph_scene(ts), kGoldenWidth, kGoldenHeight, scene::colors::kWhite, px,
                            scene::PixelLayout::RgbaStraight);
  if (!r) return base::Err{r.error()};
  return px;
}

}  // namespace sorvane_text_test
