#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "sorvane_raster/huella.hpp"

namespace {

using namespace scene;
using sorvane_raster::huella::coords_de_paths;
using sorvane_raster::huella::Hasher;
using sorvane_raster::huella::huella_escena;
using sorvane_raster::huella::huella_por_tramo;

ImageData image_of(std::uint8_t v) {
  return ImageData::make(std::vector<std::uint8_t>(16, v), ImageFormat::Rgba8, ImageAlphaType::Alpha, 2, 2);
}

// A small view: a card with a shadow, a border, an image, a gradient,
// a clip layer and a line of text.
void paint_view(Scene& s, const ImageData& image, double x = 10.0) {
  s.draw_blurred_rounded_rect(Affine::identity(), Rect{10, 10, 110, 60}, Color{0, 0, 0, 0.3f}, 6, 4);
  s.fill(FillRule::NonZero, Affine::identity(), Color{1, 1, 1, 1}, std::nullopt, RoundedRect{{x, 10, 110, 60}, {6, 6, 6, 6}});
  s.stroke(Stroke{}.with_width(2), Affine::identity(), Color{0.2f, 0.2f, 0.2f, 1}, std::nullopt,
           RoundedRect{{11, 11, 109, 59}, {5, 5, 5, 5}});
  s.push_layer({}, 1.0f, Affine::identity(), Rect{12, 12, 40, 40});
  s.draw_image(ImageBrush{image}, Affine::translate(12, 12) * Affine::scale(14));
  s.pop_layer();
  s.fill(FillRule::NonZero, Affine::identity(),
         Gradient::linear({0, 0}, {1, 0}).with_stops({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}),
         Affine{{50, 0, 0, 20, 50, 20}}, Rect{50, 20, 100, 40});
  static const FontData font = FontData::make({0, 1, 0, 0});
  GlyphRun run;
  run.font = font;
  run.transform = Affine::translate(14, 55);
  const Glyph glyphs[] = {{40, 0, 0}, {41, 9, 0}};
  s.draw_glyphs(run, glyphs);
}

std::set<std::string> changed_streams(const Scene& a, const Scene& b) {
  std::set<std::string> out;
  const auto ta = huella_por_tramo(a), tb = huella_por_tramo(b);
  for (std::size_t i = 0; i < ta.size(); ++i) {
    EXPECT_EQ(ta[i].first, tb[i].first);
    if (ta[i].second != tb[i].second) out.insert(std::string(ta[i].first));
  }
  return out;
}

TEST(Huella, EdgeCases) {
  const ImageData image = image_of(200);
  const ImageData same_pixels = image_of(200);
  struct Case {
    const char* name;
    std::function<void(Scene&)> a, b;
    bool equal;
    std::set<std::string> streams;  // breakdown entries expected to differ
  };
  const Case cases[] = {
      {"same view twice", [&](Scene& s) { paint_view(s, image); }, [&](Scene& s) { paint_view(s, image); }, true, {}},
      {"one coordinate moved", [&](Scene& s) { paint_view(s, image); },
       [&](Scene& s) { paint_view(s, image, 10.5); }, false, {"path_data"}},
      {"equal pixels, new identity", [&](Scene& s) { paint_view(s, image); },
       [&](Scene& s) { paint_view(s, same_pixels); }, false, {"resources"}},
      {"transform only",
       [&](Scene& s) { s.fill(FillRule::NonZero, Affine::identity(), Color{}, std::nullopt, Rect{0, 0, 1, 1}); },
       [&](Scene& s) { s.fill(FillRule::NonZero, Affine::translate(1, 0), Color{}, std::nullopt, Rect{0, 0, 1, 1}); },
       false, {"transforms"}},
      {"fill rule only (a style)",
       [&](Scene& s) { s.fill(FillRule::NonZero, Affine::identity(), Color{}, std::nullopt, Rect{0, 0, 1, 1}); },
       [&](Scene& s) { s.fill(FillRule::EvenOdd, Affine::identity(), Color{}, std::nullopt, Rect{0, 0, 1, 1}); },
       false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene a, b;
    c.a(a);
    c.b(b);
    ASSERT_TRUE(huella_escena(a).has_value());
    EXPECT_EQ(huella_escena(a) == huella_escena(b), c.equal);
    EXPECT_EQ(changed_streams(a, b), c.streams);
  }
}

TEST(Huella, ElementsMovedBetweenStreamsDiffer) {
  // The same words, one moved from the end of path data to the start of
  // draw data: only the counts tell them apart.
  Encoding a;
  a.path_data = {1, 2, 3};
  a.draw_data = {4};
  Encoding b;
  b.path_data = {1, 2};
  b.draw_data = {3, 4};
  EXPECT_NE(huella_escena(a), huella_escena(b));
  Encoding c;
  c.path_tags = {1, 2};
  c.draw_tags = {};
  Encoding d;
  d.path_tags = {1};
  d.draw_tags = {2};
  EXPECT_NE(huella_escena(c), huella_escena(d));
}

TEST(Huella, EmptySceneHasAStableFingerprint) {
  Scene s;
  const auto empty = huella_escena(s);
  ASSERT_TRUE(empty.has_value());
  s.fill(FillRule::NonZero, Affine::identity(), Color{}, std::nullopt, Rect{0, 0, 1, 1});
  EXPECT_NE(huella_escena(s), empty);
  s.reset();
  EXPECT_EQ(huella_escena(s), empty);
}

TEST(Huella, HasherIsFixedAcrossRuns) {
  // Fingerprints are compared between frames of one run and must not
  // depend on anything but the input: a pinned value guards the seed.
  Hasher h;
  h.write_u32(1);
  h.write_u64(2);
  h.write_f32(0.5f);
  Hasher again;
  again.write_u32(1);
  again.write_u64(2);
  again.write_f32(0.5f);
  EXPECT_EQ(h.finish(), again.finish());
  EXPECT_NE(h.finish(), Hasher{}.finish());
  // Pinned: a seed taken from the clock, an address or a random source
  // would change these from one run to the next.
  EXPECT_EQ(h.finish(), 0xd39b4e186448419cull);
  EXPECT_EQ(Hasher{}.finish(), 0x4eb96de87420d287ull);
}

TEST(Huella, CoordsDePathsReadsEveryWord) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), Color{}, std::nullopt, Line{{1.5, 2}, {3, -4}});
  EXPECT_EQ(coords_de_paths(s), (std::vector<float>{1.5f, 2.0f, 3.0f, -4.0f}));
  EXPECT_EQ(huella_por_tramo(s)[0].first, "path_tags");
  EXPECT_EQ(huella_por_tramo(s)[5].first, "resources");
}

}  // namespace
