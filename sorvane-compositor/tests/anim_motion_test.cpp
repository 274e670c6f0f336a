// Size animations, hero flights and ripples, frame by frame with given
// instants; one ripple frame rendered through the CPU rasteriser.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "fixtures.hpp"
#include "paint_fixtures.hpp"
#include "scene/raster.hpp"
#include "sorvane_compositor/anim/size_anim.hpp"
#include "sorvane_compositor/hero.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_compositor/ripple.hpp"

namespace sorvane_compositor::testing {
namespace {

using namespace std::chrono_literals;
using anim::ease_out_cubic;
using anim::Instant;
using scene::draw_tag::kOpBeginLayer;
using scene::draw_tag::kOpPaint;

// The clock's epoch stands for time zero, and the tests take their instants as offsets from it, so
// no result depends on when or how fast the test runs.
const Instant t0{};
Instant at(std::chrono::milliseconds ms) { return t0 + ms; }

// ---- size animations ------------------------------------------------------

V sized(float w, float h, std::optional<SizeAnimSpec> s, std::vector<V> kids = {}) {
  V v = box(w, h);
  if (s) v.rare_mut().size_anim = *s;
  v.child_views = std::move(kids);
  return v;
}

// Reads the style that reconcile_size_anim has rewritten in place, so it gives the size shown and
// not the target. The unit is not looked at, which is why the automatic view below is checked
// through is_auto instead.
std::pair<float, float> size_of(const V& v) { return {v.style.size.width.value, v.style.size.height.value}; }

// The view tree is rebuilt for each step while the registry lives on, so the easing can carry over
// only through key 1.
TEST(SizeAnimTest, AWidthChangeEasesAcrossFrames) {
  const SizeAnimSpec s{1, &ease_out_cubic, 300ms};
  struct Step {
    std::chrono::milliseconds t;
    float target_w;
    float shown_w;
    bool animating;
  };
  // The first two rows share an instant: at progress 0 the old width is still shown, yet the frame
  // already counts as animating. At 150 of 300 ms the cubic gives 1 - 0.5³ = 0.875, hence 187.5.
  const Step steps[] = {
      {0ms, 100, 100, false},      // the first size is shown at once
      {0ms, 200, 100, true},       // a new target starts from the size on screen
      {150ms, 200, 187.5f, true},  // 100 + 100 · 0.875
      {300ms, 200, 200, false},
  };
  anim::SizeAnimRegistry reg = anim::SizeAnimRegistry::create();
  for (const Step& st : steps) {
    SCOPED_TRACE(st.t.count());
    V root = node(list(sized(st.target_w, 40, s)));
    // This call must come before the size check, because it is what replaces the target width in
    // the view with the width to show.
    EXPECT_EQ(anim::reconcile_size_anim(root, reg, at(st.t)), st.animating);
    EXPECT_EQ(size_of(root.child_views[0]), (std::pair<float, float>{st.shown_w, 40}));
    EXPECT_EQ(reg.is_animating(1, at(st.t)), st.animating);
  }
}

// Three keys are in play: 1 on the outer view, 2 on the view nested in it, and 3 on a view without
// a pixel size. The count of two entries therefore means keys 1 and 2.
TEST(SizeAnimTest, OnlyPixelSizedViewsTakePartAndUnseenKeysAreForgotten) {
  anim::SizeAnimRegistry reg = anim::SizeAnimRegistry::create();
  const SizeAnimSpec s{1, &ease_linear, 100ms};
  const SizeAnimSpec zero{2, &ease_linear, 0ms};
  auto tree = [&](float w) {
    V automatic;
    automatic.rare_mut().size_anim = SizeAnimSpec{3, &ease_linear, 100ms};
    // Children are visited: the nested view animates too.
    return node(list(sized(w, 10, s, list(sized(w, 5, zero))), std::move(automatic)));
  };
  V a = tree(10);
  anim::reconcile_size_anim(a, reg, at(0ms));
  EXPECT_EQ(reg.size(), 2u);  // the automatic view never gets an entry
  V b = tree(30);
  // The target changes from 10 to 30 in this frame, so the animation's clock starts at 50 ms and
  // the width is still 10.
  EXPECT_TRUE(anim::reconcile_size_anim(b, reg, at(50ms)));
  EXPECT_EQ(size_of(b.child_views[0]), (std::pair<float, float>{10, 10}));
  V c = tree(30);
  // Half of the 100 ms has passed since the change at 50 ms: 10 + 20 · 0.5 = 20. The height had no
  // change and stays 10.
  EXPECT_TRUE(anim::reconcile_size_anim(c, reg, at(100ms)));
  EXPECT_EQ(size_of(c.child_views[0]), (std::pair<float, float>{20, 10}));
  EXPECT_EQ(size_of(c.child_views[0].child_views[0]), (std::pair<float, float>{30, 5}));  // zero duration
  EXPECT_TRUE(c.child_views[1].style.size.width.is_auto());

  // Key 1 leaves; when it comes back it starts over without animation.
  V d = node(list(sized(30, 5, zero)));
  // Key 1 would have run until 150 ms, so it is dropped in mid-animation. Key 2 keeps its width of
  // 30, which leaves nothing moving.
  EXPECT_FALSE(anim::reconcile_size_anim(d, reg, at(110ms)));
  EXPECT_EQ(reg.entry(1), nullptr);
  V e = tree(60);
  // Key 2 also changes here, from 30 to 60, but with a zero duration it jumps to the target and
  // does not make the frame count as animating.
  EXPECT_FALSE(anim::reconcile_size_anim(e, reg, at(120ms)));
  EXPECT_EQ(size_of(e.child_views[0]), (std::pair<float, float>{60, 10}));
}

TEST(SizeAnimTest, ANotANumberTargetCountsAsAChange) {
  anim::SizeAnimRegistry reg = anim::SizeAnimRegistry::create();
  const SizeAnimSpec s{1, &ease_linear, 100ms};
  V a = node(list(sized(10, 10, s)));
  anim::reconcile_size_anim(a, reg, at(0ms));
  V b = node(list(sized(NAN, 10, s)));
  // Comparisons with NaN are false except for !=, so a test such as "differs by more than a
  // threshold" would miss this change. Arithmetic with NaN gives NaN, so the return value is
  // checked and not a size.
  EXPECT_TRUE(anim::reconcile_size_anim(b, reg, at(0ms)));
  V c = node(list(sized(20, 10, s)));
  // A NaN target is never equal to itself: the entry restarts each frame.
  EXPECT_TRUE(anim::reconcile_size_anim(c, reg, at(10ms)));
}

// ---- hero flights ---------------------------------------------------------

Frame hero_frame(std::optional<Rect> r, Duration d = 100ms, Easing e = &ease_linear,
                 std::optional<scene::Affine> view_transform = std::nullopt) {
  Frame f;
  f.open(Rect{0, 0, 800, 600});
  // The root is node 0 and the hero is node 1, the index the tests read. An empty r gives a node
  // that is in the tree but has no laid-out rectangle.
  const std::size_t i = f.leaf(r);
  f[i].hero = HeroSpec{42, e, d};
  f[i].transform = view_transform;
  f.close();
  return f;
}

// The registry writes the flight's transform into the nodes, so each step needs a newly built
// frame. With a reused one, the last flight's transform would pass for the view's own.
bool hero_step(hero::HeroRegistry& reg, Frame& f, Instant now) {
  return reg.reconcile(std::span<MountedNode>(f.nodes), f.layout, now);
}

TEST(HeroTest, AFlightStartsOverTheOldRectangleAndDissolves) {
  hero::HeroRegistry reg = hero::HeroRegistry::create();
  const Rect before{0, 0, 100, 50};
  const Rect after{200, 100, 200, 100};
  Frame first = hero_frame(before);
  EXPECT_FALSE(hero_step(reg, first, at(0ms)));  // a first appearance does not fly
  EXPECT_EQ(first[1].transform, std::nullopt);

  Frame start = hero_frame(after);
  EXPECT_TRUE(hero_step(reg, start, at(10ms)));
  // The scale is old size over new, 100/200 and 50/100. The translation is old centre minus new
  // centre: (50, 25) - (300, 150) = (-250, -125).
  const scene::Affine back{{0.5, 0, 0, 0.5, -250, -125}};
  EXPECT_EQ(start[1].transform, back);
  // The new rectangle comes first and the old one second; swapped, the scale would be 2 and the
  // translation would change sign.
  EXPECT_EQ(hero::back_transform(after, before), back);
  // About the new centre it draws the node over the old rectangle.
  const std::optional<scene::Affine> placed =
      render::pintado::resolve_node_transform(start[1].transform, std::nullopt, std::nullopt, after);
  ASSERT_TRUE(placed);
  // scene::Rect holds two corners while Rect holds a corner and a size. The corner (200, 100) lies
  // (-100, -50) from the centre (300, 150); halved and moved by (-250, -125) it lands on (0, 0).
  EXPECT_EQ(placed->transform_rect_bbox(scene::Rect{200, 100, 400, 200}), (scene::Rect{0, 0, 100, 50}));

  Frame half = hero_frame(after);
  // The flight began at 10 ms, so 60 ms is its linear midpoint: the scale is halfway from 0.5 to 1
  // and the translation is half of what it was.
  EXPECT_TRUE(hero_step(reg, half, at(60ms)));
  EXPECT_EQ(half[1].transform, (scene::Affine{{0.75, 0, 0, 0.75, -125, -62.5}}));

  // The frame the flight ends leaves no transform, even one the view gave.
  Frame end = hero_frame(after, 100ms, &ease_linear, scene::Affine::translate(5, 5));
  EXPECT_FALSE(hero_step(reg, end, at(110ms)));
  EXPECT_EQ(end[1].transform, std::nullopt);
  EXPECT_EQ(reg.flight(42), nullptr);
  Frame still = hero_frame(after, 100ms, &ease_linear, scene::Affine::translate(5, 5));
  // With the flight gone the registry leaves the node alone, so the view's own transform shows
  // again one frame after the end.
  EXPECT_FALSE(hero_step(reg, still, at(120ms)));
  EXPECT_EQ(still[1].transform, scene::Affine::translate(5, 5));
}

// Unlike a size animation, which goes on from the size on screen, a flight that is interrupted
// starts from the previous layout rectangle.
TEST(HeroTest, ARectangleChangeInFlightRestartsFromTheLastLaidOutRectangle) {
  hero::HeroRegistry reg = hero::HeroRegistry::create();
  Frame a = hero_frame(Rect{0, 0, 100, 100});
  hero_step(reg, a, at(0ms));
  Frame b = hero_frame(Rect{100, 0, 100, 100});
  hero_step(reg, b, at(0ms));
  Frame c = hero_frame(Rect{300, 0, 100, 100});
  // At 50 ms the node is drawn around x = 50, halfway from 0 to 100, but the new flight leaves
  // from x = 100. With equal sizes the scale is 1 and the translation is 100 - 300 = -200.
  EXPECT_TRUE(hero_step(reg, c, at(50ms)));
  ASSERT_NE(reg.flight(42), nullptr);
  EXPECT_EQ(reg.flight(42)->from, (Rect{100, 0, 100, 100}));
  EXPECT_EQ(c[1].transform, scene::Affine::translate(-200, 0));
}

TEST(HeroTest, AnIdentityWithoutARectangleIsForgottenAndZeroWidthsDoNotDivideByZero) {
  hero::HeroRegistry reg = hero::HeroRegistry::create();
  Frame a = hero_frame(Rect{0, 0, 100, 100});
  hero_step(reg, a, at(0ms));
  // The node still carries its hero identity here; losing the rectangle alone is enough to be
  // forgotten.
  Frame hidden = hero_frame(std::nullopt);
  EXPECT_FALSE(hero_step(reg, hidden, at(10ms)));
  EXPECT_EQ(reg.remembered(), 0u);
  Frame back = hero_frame(Rect{50, 50, 100, 100});
  EXPECT_FALSE(hero_step(reg, back, at(20ms)));  // forgotten, so no flight

  Frame flat = hero_frame(Rect{50, 50, 0, 100});
  EXPECT_TRUE(hero_step(reg, flat, at(30ms)));
  ASSERT_TRUE(flat[1].transform);
  // The divisor is held at 1e-6 when the new width is 0, so the scale is large, 1e8, but finite.
  EXPECT_DOUBLE_EQ(flat[1].transform->m[0], 100.0 / 1e-6);
  EXPECT_TRUE(std::isfinite(flat[1].transform->m[0]));

  // A zero duration counts as 1e-6 s: the flight ends by the next frame.
  Frame z0 = hero_frame(Rect{0, 0, 10, 10}, 0ms);
  // A second registry is needed because key 42 already has a remembered rectangle in the first,
  // and z0 would then start a flight.
  hero::HeroRegistry reg2 = hero::HeroRegistry::create();
  hero_step(reg2, z0, at(0ms));
  Frame z1 = hero_frame(Rect{20, 0, 10, 10}, 0ms);
  hero_step(reg2, z1, at(0ms));
  Frame z2 = hero_frame(Rect{20, 0, 10, 10}, 0ms);
  // One millisecond is a thousand times the 1e-6 s that stands in for the zero duration, so the
  // flight is over and its transform is cleared.
  EXPECT_FALSE(hero_step(reg2, z2, at(1ms)));
  EXPECT_EQ(z2[1].transform, std::nullopt);
  EXPECT_EQ(reg2.flight(42), nullptr);
}

// ---- ripples --------------------------------------------------------------

const scene::Color kInk{0, 0, 1, 0.8f};

Frame ripple_frame(Rect r, double corner_radius = 0, int copies = 1) {
  Frame f;
  f.open(Rect{0, 0, 400, 400});
  // More than one copy puts several nodes with the same ripple key 7 and the same rectangle into
  // one frame.
  for (int k = 0; k < copies; ++k) {
    const std::size_t i = f.leaf(r);
    f[i].ripple = RippleSpec{kInk, 7, 400ms};
    f[i].corner_radius = corner_radius;
  }
  f.close();
  return f;
}

std::vector<Op> circles(const scene::Scene& s) { return only(decode(s), kOpPaint); }

TEST(RippleTest, ASplashGrowsAndFadesUntilItIsDropped) {
  struct Case {
    const char* name;
    float px, py;
    std::chrono::milliseconds t;
    // The full radius is the distance from the press to the farthest corner: √(50² + 50²) = √5000
    // from the centre, √20000 from a corner. It is eased with the cubic, so 200 of 400 ms gives
    // 0.875 and 396 ms gives 1 - 0.01³ = 0.999999.
    double radius;
    // The fade is linear while the radius is eased: 0.8 · (1 - 0.5) = 0.4, and 0.8 · (1 - 0.99) =
    // 0.008.
    float alpha;
  };
  const Case cases[] = {
      {"centre press halfway", 50, 50, 200ms, 0.875 * std::sqrt(5000.0), 0.4f},
      {"corner press halfway reaches for the far corner", 0, 0, 200ms, 0.875 * std::sqrt(20000.0), 0.4f},
      {"corner press near its end", 0, 0, 396ms, 0.999999 * std::sqrt(20000.0), 0.008f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ripple::RippleRegistry reg = ripple::RippleRegistry::create();
    // The press is given relative to the node, so with the node at x = 100 the circle's centre is
    // expected at 100 + px.
    reg.trigger(7, c.px, c.py, kInk, 400ms, at(0ms));
    Frame f = ripple_frame(Rect{100, 100, 100, 100});
    scene::Scene s;
    EXPECT_TRUE(reg.paint(s, f.view(), f.layout, at(c.t)));
    EXPECT_EQ(trace(decode(s)), "LFE");
    const std::vector<Op> fill = circles(s);
    ASSERT_EQ(fill.size(), 1u);
    const double r = (fill[0].bbox.x1 - fill[0].bbox.x0) / 2;
    EXPECT_NEAR(r, c.radius, 0.01 + c.radius * 1e-4);
    EXPECT_NEAR((fill[0].bbox.x0 + fill[0].bbox.x1) / 2, 100 + c.px, 1e-3);
    EXPECT_NEAR(fill[0].word_f(3), c.alpha, 1e-6);
    scene::Scene end;
    // At exactly 400 ms the splash is over: paint draws nothing, takes it out of the registry and
    // reports that no further frame is needed.
    EXPECT_FALSE(reg.paint(end, f.view(), f.layout, at(400ms)));
    EXPECT_TRUE(end.is_empty());
    EXPECT_TRUE(reg.splashes().empty());
  }
  EXPECT_NEAR(0.875 * std::sqrt(5000.0), 61.87, 0.01);
}

TEST(RippleTest, OnlyTheFirstNodeOfAKeyPaintsAndZeroDurationsNever) {
  ripple::RippleRegistry reg = ripple::RippleRegistry::create();
  reg.trigger(7, 10, 10, kInk, 400ms, at(0ms));
  Frame twice = ripple_frame(Rect{0, 0, 50, 50}, 0, 2);
  scene::Scene s;
  EXPECT_TRUE(reg.paint(s, twice.view(), twice.layout, at(100ms)));
  EXPECT_EQ(circles(s).size(), 1u);

  ripple::RippleRegistry zero = ripple::RippleRegistry::create();
  // Both the elapsed time and the duration are 0 in the paint below, so there is no ratio to take
  // as progress; the splash counts as finished.
  zero.trigger(7, 10, 10, kInk, 0ms, at(0ms));
  scene::Scene z;
  EXPECT_FALSE(zero.paint(z, twice.view(), twice.layout, at(0ms)));
  EXPECT_TRUE(z.is_empty());
}

TEST(RippleTest, ASplashWhoseNodeLeftExpiresUnseen) {
  ripple::RippleRegistry reg = ripple::RippleRegistry::create();
  reg.trigger(7, 10, 10, kInk, 400ms, at(0ms));
  Frame other;
  other.leaf(Rect{0, 0, 50, 50});
  Frame none;
  scene::Scene s;
  // True although nothing is drawn: a splash keeps asking for frames until its time is up, whether
  // or not a node with its key is there.
  EXPECT_TRUE(reg.paint(s, other.view(), other.layout, at(100ms)));
  EXPECT_TRUE(reg.paint(s, none.view(), none.layout, at(200ms)));
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(reg.splashes().size(), 1u);
  // The registry has to drop the splash by time alone, since this frame has no nodes at all.
  // Otherwise a removed node would keep frames coming without end.
  EXPECT_FALSE(reg.paint(s, none.view(), none.layout, at(400ms)));
  EXPECT_FALSE(reg.paint(s, none.view(), none.layout, at(500ms)));
}

// A corner press on a node with rounded corners: the circle covers the node
// but the rounded outline clips it.
TEST(RippleTest, ARippleFramePixels) {
  ripple::RippleRegistry reg = ripple::RippleRegistry::create();
  const scene::Color ink{0, 0, 1, 1};
  reg.trigger(7, 10, 10, ink, 400ms, at(0ms));
  // From (10, 10) the farthest corner is √(90² + 90²) ≈ 127.3 away, so halfway the radius is about
  // 111.4. Both (1, 1) and (110, 50), about 107.7 away, lie within that circle; only the node's
  // rounded outline keeps them white.
  Frame f = ripple_frame(Rect{0, 0, 100, 100}, 20);
  f[1].ripple->color = ink;
  scene::Scene s;
  ASSERT_TRUE(reg.paint(s, f.view(), f.layout, at(200ms)));
  std::vector<std::uint8_t> px(120 * 120 * 4);
  ASSERT_TRUE(scene::rasterize(s, 120, 120, scene::Color{1, 1, 1, 1}, px, scene::PixelLayout::RgbaStraight).ok());
  auto pixel = [&](int x, int y) {
    // Rows are packed without padding, four bytes to a pixel: (50, 50) starts at (50 · 120 + 50) ·
    // 4 = 24200.
    const std::size_t o = (static_cast<std::size_t>(y) * 120 + static_cast<std::size_t>(x)) * 4;
    return std::vector<int>{px[o], px[o + 1], px[o + 2], px[o + 3]};
  };
  // Half faded blue over white inside, untouched outside the rounded corner
  // and outside the node.
  const std::vector<int> inside = pixel(50, 50);
  // Ink at alpha 0.5 over white leaves 255 · 0.5 = 127.5 in red and green. Blue is full in both
  // colours and stays at 255.
  EXPECT_NEAR(inside[0], 128, 2);
  EXPECT_NEAR(inside[1], 128, 2);
  EXPECT_EQ(inside[2], 255);
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(110, 50), (std::vector<int>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace sorvane_compositor::testing
