// Stream-level tests of the scene encoder: append is concatenation under a
// transform, counters and offsets move with it, and the layer balance holds.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scene/scene.hpp"

namespace {

using namespace scene;

// Four bytes for each of 2 by 2 pixels, 16 in all, every one 255.
ImageData small_image() {
  return ImageData::make(std::vector<std::uint8_t>(4 * 2 * 2, 255), ImageFormat::Rgba8, ImageAlphaType::Alpha, 2, 2);
}

// One static font serves every run, so comparing encodings never sets two separately made fonts
// against each other.
const FontData& some_font() {
  static const FontData f = FontData::make({1, 2, 3, 4});
  return f;
}

// Draws one kind of element with every transform premultiplied by `base`.
// Values are exactly representable in 32-bit floats so that composing
// before or after rounding agrees.
struct DrawCase {
  std::string name;
  // The Affine is the base: it goes on the left of the element's own transform and so applies
  // after it. A case must close each layer it opens, since the tests below count on no clip being
  // left open.
  std::function<void(Scene&, const Affine&)> draw;
};

std::vector<DrawCase> draw_cases() {
  // Static, so that the captureless lambdas below can name it and every list of cases shares the
  // same image.
  static const ImageData image = small_image();
  return {
      {"solid fill", [](Scene& s, const Affine& b) {
         s.fill(FillRule::EvenOdd, b * Affine::translate(1, 2), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 8});
       }},
      {"dashed stroke", [](Scene& s, const Affine& b) {
         s.stroke(Stroke{}.with_width(3).with_dashes(0.5, {2, 1}).with_join(Join::Miter), b, Color{0, 1, 0, 1},
                  std::nullopt, Line{{0, 0}, {16, 0}});
       }},
      {"gradient with brush transform", [](Scene& s, const Affine& b) {
         auto g = Gradient::linear({0, 0}, {1, 0}).with_stops({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
         // Only the path's transform takes the base. The brush transform is passed separately and
         // stays the same, whatever the base.
         s.fill(FillRule::NonZero, b * Affine::scale(2), g, Affine::scale(8, 4), RoundedRect{{0, 0, 8, 4}, {1, 1, 1, 1}});
       }},
      {"image", [](Scene& s, const Affine& b) {
         s.draw_image(ImageBrush{image, Extend::Repeat, Extend::Pad, ImageQuality::Low, 0.5f}, b);
       }},
      {"layer", [](Scene& s, const Affine& b) {
         s.push_layer({Mix::Screen, Compose::SrcAtop}, 0.5f, b, Circle{{4, 4}, 2}, FillRule::EvenOdd);
         s.fill(FillRule::NonZero, b, Color{0, 0, 0, 1}, std::nullopt, Rect{0, 0, 1, 1});
         s.pop_layer();
       }},
      {"luminance mask", [](Scene& s, const Affine& b) {
         s.push_luminance_mask_layer(1.0f, b, Rect{0, 0, 8, 8});
         s.pop_layer();
       }},
      {"blurred rect", [](Scene& s, const Affine& b) {
         s.draw_blurred_rounded_rect(b, Rect{0, 0, 8, 4}, Color{0, 0, 0, 0.5f}, 2, 1);
       }},
      {"glyph run", [](Scene& s, const Affine& b) {
         GlyphRun run;
         run.font = some_font();
         run.font_size = 12;
         // The base goes into the run's transform alone; the glyph transform on the next line is
         // left without it.
         run.transform = b * Affine::translate(2, 10);
         run.glyph_transform = Affine::skew(0.25, 0);
         run.normalized_coords = {0x2000, -0x1000};
         run.brush = Gradient::sweep({0, 0}, 0, 1).with_stops({{0, {1, 1, 1, 1}}});
         run.style = Stroke{}.with_width(0.5);
         const Glyph glyphs[] = {{3, 0, 0}, {4, 8, 0}};
         s.draw_glyphs(run, glyphs);
       }},
  };
}

TEST(Encoder, AppendUnderTransformEqualsDrawingUnderIt) {
  // The scale applies first, then the translation: (1, 2) goes to (2, 4) and then to (12, 24).
  // Small whole numbers keep the products exact in floats.
  const Affine t = Affine::translate(10, 20) * Affine::scale(2);
  const auto cases = draw_cases();
  // Every ordered pair of the eight cases, 64 in all. The prefix puts something in the scene
  // first, so the fragment is not merely appended to an empty one and its offsets have to move.
  for (const auto& prefix : cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(prefix.name + " then " + c.name);
      Scene fragment;
      c.draw(fragment, Affine::identity());
      Scene appended;
      prefix.draw(appended, Affine::identity());
      appended.append(fragment, t);
      Scene direct;
      prefix.draw(direct, Affine::identity());
      // The same element drawn with t as its base, which is what appending the untransformed
      // fragment under t has to equal.
      c.draw(direct, t);
      EXPECT_EQ(appended.encoding(), direct.encoding());
    }
  }
}

// Draws each case both straight into one scene and through a scene of its own appended without a
// transform; the two must end up with equal encodings.
TEST(Encoder, AppendWithoutTransformIsConcatenation) {
  const auto cases = draw_cases();
  Scene all, appended;
  for (const auto& c : cases) {
    c.draw(all, Affine::identity());
    Scene one;
    c.draw(one, Affine::identity());
    appended.append(one);
  }
  EXPECT_EQ(appended.encoding(), all.encoding());
}

TEST(Encoder, AppendShiftsOffsetsAndSumsCounters) {
  const auto cases = draw_cases();
  Scene a;
  for (const auto& c : cases) c.draw(a, Affine::identity());
  Scene b = a;
  // A copy, not a reference: the append below changes a, and every expectation is worked out from
  // the sizes it had before.
  const Encoding before = a.encoding();
  a.append(b, Affine::translate(1, 1));
  const Encoding& e = a.encoding();
  EXPECT_EQ(e.counters.paths, 2 * before.counters.paths);
  EXPECT_EQ(e.counters.path_segments, 2 * before.counters.path_segments);
  EXPECT_EQ(e.counters.clips, 2 * before.counters.clips);
  // Zero, not doubled, because every case pops the layers it pushes.
  EXPECT_EQ(e.counters.open_clips, 0u);
  // Flags are not a count, so they must come out unchanged instead of summed.
  EXPECT_EQ(e.counters.flags, before.counters.flags);
  const std::size_t n = before.resources.patches.size();
  ASSERT_EQ(e.resources.patches.size(), 2 * n);
  // The shift expected of each draw data offset is the length of that stream before the append.
  const auto dd = static_cast<std::uint32_t>(before.draw_data.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Patch& p0 = e.resources.patches[i];
    const Patch& p1 = e.resources.patches[n + i];
    // The appended patches follow the first n in the same order, so patch n + i is the copy of
    // patch i and must hold the same alternative.
    ASSERT_EQ(p0.index(), p1.index());
    if (const auto* r = std::get_if<RampPatch>(&p0)) {
      const auto& r1 = std::get<RampPatch>(p1);
      EXPECT_EQ(r1.draw_data_offset, r->draw_data_offset + dd);
      EXPECT_EQ(r1.stops_begin, r->stops_begin + before.resources.color_stops.size());
    } else if (const auto* g = std::get_if<GlyphRunPatch>(&p0)) {
      // A glyph run's patch is checked by its index into the run records, which moves by the
      // number of runs, not by the draw data's length.
      EXPECT_EQ(std::get<GlyphRunPatch>(p1).run_index, g->run_index + before.resources.glyph_runs.size());
    } else {
      EXPECT_EQ(std::get<ImagePatch>(p1).draw_data_offset, std::get<ImagePatch>(p0).draw_data_offset + dd);
    }
  }
  // The cases draw a single glyph run, so record 0 is the original and record 1 its appended copy.
  const GlyphRunRecord& r0 = e.resources.glyph_runs[0];
  const GlyphRunRecord& r1 = e.resources.glyph_runs[1];
  EXPECT_EQ(r1.glyphs_begin, r0.glyphs_begin + before.resources.glyphs.size());
  EXPECT_EQ(r1.coords_begin, r0.coords_begin + before.resources.normalized_coords.size());
  EXPECT_EQ(r1.offsets.draw_tags, r0.offsets.draw_tags + before.draw_tags.size());
  EXPECT_EQ(r1.offsets.path_tags, r0.offsets.path_tags + before.path_tags.size());
  // The run was drawn at x = 2 and the append translates by 1, so the copy stands at 3. The
  // offsets above move by stream lengths, while this moves by the transform.
  EXPECT_EQ(r1.transform.translation[0], r0.transform.translation[0] + 1.0f);
}

// Here the source is also the destination, so its streams grow while they are being read. The
// expected result comes from appending s twice to another scene, before s itself changes.
TEST(Encoder, AppendingASceneToItselfDoublesIt) {
  Scene s, twice;
  for (const auto& c : draw_cases()) c.draw(s, Affine::identity());
  twice.append(s);
  twice.append(s);
  s.append(s);
  EXPECT_EQ(s.encoding(), twice.encoding());
}

TEST(Encoder, EveryDrawObjectOwnsOnePathTransformAndStyle) {
  Scene s;
  for (const auto& c : draw_cases()) c.draw(s, Affine::identity());
  const Encoding& e = s.encoding();
  EXPECT_EQ(e.transforms.size(), e.draw_tags.size());
  EXPECT_EQ(e.styles.size(), e.draw_tags.size());
  EXPECT_EQ(e.counters.paths, e.draw_tags.size());
  std::size_t ends = 0;
  // Each comparison adds 0 or 1, which counts the tags that end a path; there must be one for
  // every draw tag, layers included.
  for (std::uint8_t t : e.path_tags) ends += t == path_tag::kPathEnd;
  EXPECT_EQ(ends, e.draw_tags.size());
}

TEST(Encoder, UnmatchedPopIsDroppedAndOpenLayersAreCounted) {
  Scene s;
  s.pop_layer();
  // The stray pop must leave nothing behind, not even an entry in a stream.
  EXPECT_TRUE(s.is_empty());
  s.push_layer({}, 1.0f, Affine::identity(), Rect{0, 0, 1, 1});
  s.push_layer({}, 1.0f, Affine::identity(), Rect{0, 0, 1, 1});
  s.pop_layer();
  EXPECT_EQ(s.encoding().counters.open_clips, 1u);
  // Two pushes and one pop make three: clips counts both ends of a layer, while open_clips counts
  // only the layers not yet popped.
  EXPECT_EQ(s.encoding().counters.clips, 3u);
}

TEST(Encoder, ResetEmptiesEveryStream) {
  Scene s;
  for (const auto& c : draw_cases()) c.draw(s, Affine::identity());
  EXPECT_FALSE(s.is_empty());
  s.reset();
  EXPECT_TRUE(s.is_empty());
  // Goes further than is_empty: after a reset the encoding must equal a newly made one.
  EXPECT_EQ(s.encoding(), Encoding{});
}

TEST(Encoder, ValuesThatChangeTheImageReachTheStreams) {
  // Each pair differs in one value that only shows in the pixels; the
  // encodings must differ too.
  struct Pair {
    const char* name;
    std::function<void(Scene&)> a, b;
  };
  auto grad = [](ColorSpace cs, HueDirection h) {
    return Gradient::linear({0, 0}, {1, 0}).with_stops({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}).with_interpolation(cs, h);
  };
  const ImageData image = small_image();
  auto img = [&](ImageQuality q, Extend x, float alpha) {
    // The inner lambda captures by value because it outlives this call and its parameters; a
    // reference to q, x or alpha would dangle by the time the pair is drawn.
    return [=](Scene& s) { s.draw_image(ImageBrush{image, x, Extend::Pad, q, alpha}, Affine::identity()); };
  };
  auto dashed = [](double off, std::vector<double> d) {
    return [=](Scene& s) {
      s.stroke(Stroke{}.with_dashes(off, d), Affine::identity(), Color{}, std::nullopt, Rect{0, 0, 4, 4});
    };
  };
  auto layer = [](BlendMode m, float alpha, FillRule rule) {
    return [=](Scene& s) {
      s.push_layer(m, alpha, Affine::identity(), Rect{0, 0, 4, 4}, rule);
      s.pop_layer();
    };
  };
  // An empty bxf means no brush transform, which the brush transform pair sets against a scale by
  // 2.
  auto gfill = [](Gradient g, std::optional<Affine> bxf) {
    return [=](Scene& s) { s.fill(FillRule::NonZero, Affine::identity(), g, bxf, Rect{0, 0, 4, 4}); };
  };
  // Both sides of a pair go through the same helper with one argument changed, so a difference can
  // come only from that value. The hue pair uses Oklch, a space with a hue for the direction to
  // act on.
  const Pair pairs[] = {
      {"dash lengths", dashed(0, {2, 2}), dashed(0, {2, 3})},
      {"dash offset", dashed(0, {2, 2}), dashed(1, {2, 2})},
      {"image quality", img(ImageQuality::Low, Extend::Pad, 1), img(ImageQuality::High, Extend::Pad, 1)},
      {"image extend", img(ImageQuality::Low, Extend::Pad, 1), img(ImageQuality::Low, Extend::Repeat, 1)},
      {"image alpha", img(ImageQuality::Low, Extend::Pad, 1), img(ImageQuality::Low, Extend::Pad, 0.5f)},
      {"colour space", gfill(grad(ColorSpace::Srgb, {}), {}), gfill(grad(ColorSpace::Oklab, {}), {})},
      {"hue direction", gfill(grad(ColorSpace::Oklch, HueDirection::Shorter), {}),
       gfill(grad(ColorSpace::Oklch, HueDirection::Longer), {})},
      {"brush transform", gfill(grad(ColorSpace::Srgb, {}), {}), gfill(grad(ColorSpace::Srgb, {}), Affine::scale(2))},
      {"layer mix", layer({Mix::Normal, Compose::SrcOver}, 1, FillRule::NonZero),
       layer({Mix::Multiply, Compose::SrcOver}, 1, FillRule::NonZero)},
      {"layer compose", layer({Mix::Normal, Compose::SrcOver}, 1, FillRule::NonZero),
       layer({Mix::Normal, Compose::DestIn}, 1, FillRule::NonZero)},
      {"layer alpha", layer({}, 1, FillRule::NonZero), layer({}, 0.5f, FillRule::NonZero)},
      {"clip fill rule", layer({}, 1, FillRule::NonZero), layer({}, 1, FillRule::EvenOdd)},
      {"miter limit",
       [](Scene& s) { s.stroke(Stroke{}.with_miter_limit(4), Affine::identity(), Color{}, std::nullopt, Rect{0, 0, 1, 1}); },
       [](Scene& s) { s.stroke(Stroke{}.with_miter_limit(8), Affine::identity(), Color{}, std::nullopt, Rect{0, 0, 1, 1}); }},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    Scene a, b;
    p.a(a);
    p.b(b);
    EXPECT_NE(a.encoding(), b.encoding());
  }
}

}  // namespace
