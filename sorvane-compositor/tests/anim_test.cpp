// Keyed animations and exit ghosts: scenario tables driven frame by frame
// with given instants, the scene the ghosts record, and one ghost rendered
// through the CPU rasteriser.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "paint_fixtures.hpp"
#include "scene/raster.hpp"
#include "sorvane_compositor/anim/registry.hpp"

namespace sorvane_compositor::testing {
namespace {

using namespace std::chrono_literals;
using anim::AnimRegistry;
using anim::ease_out_cubic;
using anim::Instant;
using scene::draw_tag::kOpBeginLayer;

// Time zero for the scenarios; the registry is handed each instant, so frames can be placed
// exactly and two of them may share one.
const Instant t0{};
Instant at(std::chrono::milliseconds ms) { return t0 + ms; }

const scene::Color kRed{1, 0, 0, 1};
const scene::Color kBlue{0, 0, 1, 1};

// What the view asks for in one frame: one keyed node inside a root.
struct Ask {
  // An empty opacity means the view did not set one. It is animated as if it were 1, and once the
  // animation settles the node is left without a value again.
  std::optional<float> opacity;
  std::optional<scene::Color> background;
  double corner_radius = 0;
  std::optional<scene::Affine> transform;
};

// Fills in what every animation here needs. Enter, exit, hold, underlay and version keep the
// defaults of AnimSpec unless a test sets them.
AnimSpec spec(std::uint64_t key, Duration d, Easing e = &ease_out_cubic) {
  AnimSpec s;
  s.key = key;
  s.duration = d;
  s.easing = e;
  return s;
}

Frame keyed_frame(const AnimSpec& s, const Ask& ask) {
  Frame f;
  f.open(Rect{0, 0, 200, 200});
  // The root takes index 0, so the keyed node is f[1] in the tests that use this frame.
  const std::size_t i = f.leaf(Rect{0, 0, 100, 100});
  f[i].anim = s;
  f[i].opacity = ask.opacity;
  f[i].background = ask.background;
  f[i].corner_radius = ask.corner_radius;
  f[i].transform = ask.transform;
  f.close();
  return f;
}

// A frame in which no node carries a key, which the registry takes as the removal of the keys it
// knew.
Frame empty_frame() {
  Frame f;
  f.leaf(Rect{0, 0, 200, 200});
  return f;
}

// The picture the runtime would record for a node: its rectangle filled.
scene::Scene picture_of(const Rect& r, const scene::Color& c) {
  scene::Scene s;
  s.fill(scene::FillRule::NonZero, scene::Affine::identity(), c, std::nullopt,
         scene::Rect{r.x, r.y, r.x + r.w, r.y + r.h});
  return s;
}

// One frame as the runtime runs it: reconcile, underlays, then the live
// exits recorded at their rectangle's centre.
bool run_frame(AnimRegistry& reg, Frame& f, Instant now, const scene::Color& picture_color = kRed) {
  // The order matters. Reconcile makes ghosts from the pictures stored in earlier frames,
  // underlays can then be attached to the nodes, and this frame's pictures are stored last. Stored
  // first, they would replace the old picture before a version change could turn it into a ghost.
  const bool animating = reg.reconcile(std::span<MountedNode>(f.nodes), now);
  reg.prepare_underlays(std::span<MountedNode>(f.nodes), now);
  for (const anim::LiveExitNode& e : AnimRegistry::live_exit_nodes(f.view())) {
    // A node without a layout rectangle falls back to an empty one at the origin instead of
    // failing.
    const Rect r = f.layout.get(f[e.index].layout_node).value_or(Rect{});
    reg.store_live_exit(e.key, picture_of(r, picture_color), r.x + r.w * 0.5f, r.y + r.h * 0.5f, *f[e.index].anim);
  }
  return animating;
}

// Input outside 0 to 1 is clamped before the curve. At one half the result is 1 - 0.5³ = 0.875,
// which a float holds exactly, so equality can be asked for.
TEST(AnimEasing, EaseOutCubicClampsAndCurves) {
  EXPECT_EQ(ease_out_cubic(-1.0f), 0.0f);
  EXPECT_EQ(ease_out_cubic(0.5f), 0.875f);
  EXPECT_EQ(ease_out_cubic(1.0f), 1.0f);
  EXPECT_EQ(ease_out_cubic(3.0f), 1.0f);
}

// Each row: the frames of one key, what the view asks, and what the node
// shows (opacity) and whether the frame keeps animating.
struct Step {
  std::chrono::milliseconds t;
  // When false, the step runs a frame without the key and shown_opacity is not checked; only the
  // animating flag is.
  bool present;
  Ask ask;
  std::optional<float> shown_opacity;
  bool animating;
};
struct Scenario {
  const char* name;
  AnimSpec spec;
  std::vector<Step> steps;
};

TEST(AnimRegistryTest, OpacityScenarios) {
  AnimSpec entering = spec(1, 200ms);
  entering.enter = true;
  // Enter is set here as well, so the zero-duration scenario also shows that the fade-in is
  // skipped: its first frame is at full opacity.
  AnimSpec zero = spec(1, 0ms);
  zero.enter = true;
  // Halfway through the cubic from 1 to 0.5 the opacity is 1 - 0.5 · 0.875 = 0.5625. In the linear
  // case the turn at 100 ms starts from the 0.5 on screen and takes a full 200 ms again, so 200 ms
  // shows 0.5 + 0.5 · 0.5 = 0.75.
  const std::vector<Scenario> cases = {
      {"a change of opacity eases from the value on screen",
       spec(1, 200ms),
       {{0ms, true, {1.0f}, 1.0f, false},
        {0ms, true, {0.5f}, 1.0f, true},
        {100ms, true, {0.5f}, 0.5625f, true},
        {200ms, true, {0.5f}, 0.5f, false}}},
      {"a change in mid-transition continues from the value shown",
       spec(1, 200ms, &ease_linear),
       {{0ms, true, {1.0f}, 1.0f, false},
        {0ms, true, {0.0f}, 1.0f, true},
        {100ms, true, {0.0f}, 0.5f, true},
        {100ms, true, {1.0f}, 0.5f, true},
        {200ms, true, {1.0f}, 0.75f, true},
        {300ms, true, {1.0f}, 1.0f, false}}},
      {"without enter a node is shown at once",
       spec(1, 200ms),
       {{0ms, true, {std::nullopt}, std::nullopt, false}}},
      {"with enter a node fades in from transparent",
       entering,
       {{0ms, true, {std::nullopt}, 0.0f, true},
        {100ms, true, {std::nullopt}, 0.875f, true},
        {200ms, true, {std::nullopt}, std::nullopt, false}}},
      {"a key that comes back enters again",
       entering,
       {{0ms, true, {}, 0.0f, true},
        {300ms, true, {}, std::nullopt, false},
        {400ms, false, {}, std::nullopt, false},
        {500ms, true, {}, 0.0f, true},
        {600ms, true, {}, 0.875f, true}}},
      {"a zero duration applies every change at once",
       zero,
       {{0ms, true, {1.0f}, 1.0f, false}, {10ms, true, {0.25f}, 0.25f, false}}},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.name);
    // The scenarios all use key 1, so each needs its own registry to begin without history.
    AnimRegistry reg = AnimRegistry::create();
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      SCOPED_TRACE("frame " + std::to_string(k));
      // The frame is built anew from what the view asks, because reconcile overwrites the node's
      // opacity with the animated one.
      Frame f = s.present ? keyed_frame(c.spec, s.ask) : empty_frame();
      EXPECT_EQ(run_frame(reg, f, at(s.t)), s.animating);
      if (s.present) {
        EXPECT_EQ(f[1].opacity, s.shown_opacity);
      }
    }
  }
}

TEST(AnimRegistryTest, PropertiesInterpolateAndABackgroundThatAppearsSwitchesAtOnce) {
  AnimRegistry reg = AnimRegistry::create();
  const AnimSpec s = spec(7, 100ms, &ease_linear);
  Frame a = keyed_frame(s, {std::nullopt, kRed, 0, std::nullopt});
  run_frame(reg, a, at(0ms));

  Frame b = keyed_frame(s, {std::nullopt, kBlue, 10, scene::Affine::translate(20, 40)});
  // Run at the same instant as the first frame, this one only sets the new targets and starts the
  // clock; its values are still the old ones.
  run_frame(reg, b, at(0ms));
  Frame mid = keyed_frame(s, {std::nullopt, kBlue, 10, scene::Affine::translate(20, 40)});
  EXPECT_TRUE(run_frame(reg, mid, at(50ms)));
  // Colours are interpolated channel by channel: halfway from red to blue, red and blue are both
  // 0.5 and alpha stays 1.
  EXPECT_EQ(mid[1].background, (scene::Color{0.5f, 0, 0.5f, 1}));
  EXPECT_DOUBLE_EQ(mid[1].corner_radius, 5.0);
  // A missing transform counts as the identity.
  EXPECT_EQ(mid[1].transform, scene::Affine::translate(10, 20));
  // The view set no opacity in either frame, so the running transition of the other properties
  // does not write one.
  EXPECT_EQ(mid[1].opacity, std::nullopt);

  // Removing the background: no fade, the node has none at once.
  Frame c = keyed_frame(s, {std::nullopt, std::nullopt, 10, scene::Affine::translate(20, 40)});
  // The earlier transition ended at 100 ms. Dropping the background is itself a change that starts
  // the clock again, so the frame animates although this property has nothing to ease.
  EXPECT_TRUE(run_frame(reg, c, at(150ms)));
  EXPECT_EQ(c[1].background, std::nullopt);
  // Adding one back: shown at once, while the rest still eases.
  Frame d = keyed_frame(s, {0.5f, kBlue, 10, scene::Affine::translate(20, 40)});
  EXPECT_TRUE(run_frame(reg, d, at(160ms)));
  EXPECT_EQ(d[1].background, kBlue);
  // Opacity went from unset to 0.5 in this frame, so it starts at 1, the value an unset opacity
  // stands for.
  EXPECT_EQ(d[1].opacity, 1.0f);
}

TEST(AnimRegistryTest, EnterTransformAndFadeOnChangeRestartTheEntry) {
  AnimRegistry reg = AnimRegistry::create();
  AnimSpec s = spec(3, 100ms, &ease_linear);
  s.enter = true;
  s.enter_transform = scene::Affine::translate(0, 40);
  s.version = 1;
  s.fade_on_change = true;
  Frame a = keyed_frame(s, {});
  // The first appearance starts at opacity 0 and 40 units down. By 50 of 100 ms both are halfway
  // to their rest, at 0.5 and 20.
  run_frame(reg, a, at(0ms));
  EXPECT_EQ(a[1].opacity, 0.0f);
  EXPECT_EQ(a[1].transform, scene::Affine::translate(0, 40));
  Frame b = keyed_frame(s, {});
  run_frame(reg, b, at(50ms));
  EXPECT_EQ(b[1].opacity, 0.5f);
  EXPECT_EQ(b[1].transform, scene::Affine::translate(0, 20));

  Frame settled = keyed_frame(s, {});
  // The entry has long ended by 500 ms, so the restart that follows can only come from the new
  // version and not from leftover progress.
  EXPECT_FALSE(run_frame(reg, settled, at(500ms)));
  // A new version fades in again from the entry transform.
  s.version = 2;
  Frame c = keyed_frame(s, {});
  // The same instant as the settled frame: the version alone restarts the entry at its first
  // values.
  EXPECT_TRUE(run_frame(reg, c, at(500ms)));
  EXPECT_EQ(c[1].opacity, 0.0f);
  EXPECT_EQ(c[1].transform, scene::Affine::translate(0, 40));
}

TEST(AnimGhostTest, ARemovedExitNodeFadesTowardsItsExitTransformAndComesBackAtOnce) {
  AnimRegistry reg = AnimRegistry::create();
  AnimSpec s = spec(9, 200ms, &ease_linear);
  s.exit = true;
  s.exit_transform = scene::Affine::scale(0.5);
  Frame shown = keyed_frame(s, {});
  EXPECT_FALSE(run_frame(reg, shown, at(0ms)));
  // While the node is shown, run_frame keeps its latest picture as the live exit. The ghost is
  // made from it later, because by then the node is no longer in the tree.
  ASSERT_NE(reg.live_exit(9), nullptr);
  EXPECT_EQ(reg.ghost_count(), 0u);

  Frame gone = empty_frame();
  // No keyed node is left, yet the frame reports animating so that further frames come to fade the
  // ghost out.
  EXPECT_TRUE(run_frame(reg, gone, at(100ms)));
  const anim::Ghost* g = reg.ghost(9);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(reg.live_exit(9), nullptr);
  // The ghost was born at 100 ms, so at 150 ms a quarter of its 200 ms has passed and 0.75 of the
  // opacity is left.
  EXPECT_EQ(g->alpha(at(150ms)), 0.75f);
  // Halfway, the scale is 0.75 about the centre of the last rectangle.
  EXPECT_EQ(g->xf(at(200ms)), (scene::Affine{{0.75, 0, 0, 0.75, 12.5, 12.5}}));

  scene::Scene s1;
  EXPECT_TRUE(reg.replay_ghosts(s1, at(200ms), 200, 200));
  const std::vector<Op> layers = only(decode(s1), kOpBeginLayer);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_FLOAT_EQ(layers[0].alpha(), 0.5f);
  // The fading layer covers the whole 200 by 200 target given to replay_ghosts, not just the
  // node's 100 by 100 rectangle.
  EXPECT_EQ(layers[0].bbox, (scene::Rect{0, 0, 200, 200}));
  EXPECT_EQ(trace(decode(s1)), "LFE");

  // Back before its time is up: the ghost disappears at once.
  Frame back = keyed_frame(s, {});
  // The ghost would have lived until 300 ms. The key's return removes it during reconcile, so the
  // node and its own ghost are not shown together.
  run_frame(reg, back, at(150ms));
  EXPECT_EQ(reg.ghost(9), nullptr);
  scene::Scene s2;
  EXPECT_FALSE(reg.replay_ghosts(s2, at(150ms), 200, 200));
  EXPECT_TRUE(s2.is_empty());
}

TEST(AnimGhostTest, AGhostLivesUntilItsDurationHasPassed) {
  struct Case {
    const char* name;
    bool hold;
    std::chrono::milliseconds t;
    float alpha;
    bool painted;
  };
  // A held ghost does not fade: its alpha is 1 until the last millisecond and drops to 0 exactly
  // at its duration.
  const Case cases[] = {
      {"fading ghost at its start", false, 0ms, 1.0f, true},
      {"fading ghost halfway", false, 50ms, 0.5f, true},
      {"held ghost halfway keeps full opacity", true, 50ms, 1.0f, true},
      {"held ghost just before its end", true, 99ms, 1.0f, true},
      {"held ghost at its end vanishes", true, 100ms, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimRegistry reg = AnimRegistry::create();
    AnimSpec s = spec(4, 100ms, &ease_linear);
    s.exit = true;
    s.hold = c.hold;
    Frame shown = keyed_frame(s, {});
    run_frame(reg, shown, at(0ms));
    Frame gone = empty_frame();
    // The ghost's clock starts in the frame that misses the node, at 1000 ms, and not when the
    // node was last seen at 0 ms. The table's times are therefore added to 1000 ms.
    run_frame(reg, gone, at(1000ms));
    const Instant now = at(1000ms + c.t);
    ASSERT_NE(reg.ghost(4), nullptr);
    EXPECT_EQ(reg.ghost(4)->alpha(now), c.alpha);
    scene::Scene sc;
    // True even at the end of the duration, where nothing is painted: replaying does not drop
    // ghosts. The reconcile in the next frame does, and that is when the animating flag goes
    // false.
    EXPECT_TRUE(reg.replay_ghosts(sc, now, 100, 100));
    EXPECT_EQ(!sc.is_empty(), c.painted);
    // The frame keeps animating while the ghost lives, and stops once it ends.
    Frame next = empty_frame();
    EXPECT_EQ(run_frame(reg, next, now), c.t < 100ms);
    EXPECT_EQ(reg.ghost_count(), c.t < 100ms ? 1u : 0u);
  }
}

TEST(AnimGhostTest, AVersionChangeLeavesAnUnderlayOrAGhostOverTheFrame) {
  for (bool underlay : {true, false}) {
    SCOPED_TRACE(underlay ? "underlay" : "over the frame");
    AnimRegistry reg = AnimRegistry::create();
    AnimSpec s = spec(5, 100ms, &ease_linear);
    s.version = 1;
    s.underlay = underlay;
    Frame first = keyed_frame(s, {});
    // Exit is not set in this test; having a version is enough for the node's picture to be kept
    // for a later ghost.
    EXPECT_FALSE(run_frame(reg, first, at(0ms)));
    Frame same = keyed_frame(s, {});
    EXPECT_FALSE(run_frame(reg, same, at(10ms)));
    EXPECT_EQ(reg.ghost_count(), 0u);

    s.version = 2;
    Frame changed = keyed_frame(s, {});
    // The new content is drawn in blue, but this picture is stored after reconcile, so it comes
    // too late to be the one this change leaves behind.
    EXPECT_TRUE(run_frame(reg, changed, at(20ms), kBlue));
    ASSERT_NE(reg.ghost(5), nullptr);
    Frame later = keyed_frame(s, {});
    // The ghost dates from 20 ms, so at 70 ms it is halfway through its 100 ms and its layer has
    // alpha 0.5.
    EXPECT_TRUE(run_frame(reg, later, at(70ms), kBlue));
    scene::Scene over;
    // The result is true in both modes because a ghost is alive, but an underlay is left out of
    // the scene here: it hangs on the node instead, for painting beneath it.
    EXPECT_TRUE(reg.replay_ghosts(over, at(70ms), 100, 100));
    if (underlay) {
      EXPECT_EQ(reg.underlay_keys(), std::vector<std::uint64_t>{5});
      ASSERT_NE(later[1].underlay, nullptr);
      const std::vector<Op> ops = decode(*later[1].underlay);
      EXPECT_EQ(trace(ops), "LFE");
      EXPECT_FLOAT_EQ(ops[0].alpha(), 0.5f);
      EXPECT_TRUE(over.is_empty());
    } else {
      EXPECT_TRUE(reg.underlay_keys().empty());
      EXPECT_EQ(later[1].underlay, nullptr);
      EXPECT_EQ(trace(decode(over)), "LFE");
    }
    Frame done = keyed_frame(s, {});
    // The ghost's time is up at 20 + 100 = 120 ms, so it goes and the node is left with no
    // underlay.
    EXPECT_FALSE(run_frame(reg, done, at(120ms)));
    EXPECT_EQ(done[1].underlay, nullptr);
  }
}

// Ghosts stack in the order they were born, whatever their keys; a newer
// ghost of a key takes the newest place.
TEST(AnimGhostTest, GhostsReplayInBirthOrder) {
  AnimRegistry reg = AnimRegistry::create();
  auto exit_spec = [](std::uint64_t key) {
    // One second is far longer than the 30 ms the test covers, so no ghost leaves by expiry and
    // the order is shaped by births and returns alone.
    AnimSpec s = spec(key, 1000ms, &ease_linear);
    s.exit = true;
    return s;
  };
  auto frame_of = [&](std::vector<std::uint64_t> keys) {
    Frame f;
    f.open(Rect{0, 0, 200, 200});
    for (std::uint64_t k : keys) f[f.leaf(Rect{0, 0, 10, 10})].anim = exit_spec(k);
    f.close();
    return f;
  };
  // The keys are deliberately out of numeric order, so sorting by key would give a different
  // result from birth order.
  Frame a = frame_of({900, 3, 77, 12});
  run_frame(reg, a, at(0ms));
  Frame b = frame_of({3});
  run_frame(reg, b, at(10ms));
  // Ghosts born in the same frame keep the order their nodes had in the tree.
  EXPECT_EQ(reg.ghost_keys(), (std::vector<std::uint64_t>{900, 77, 12}));
  // 77 comes back and leaves again: its new ghost is the newest.
  Frame c = frame_of({3, 77});
  // The return of 77 removes its ghost, which leaves 900 and 12. When 3 and 77 go in the next
  // frame, they are added behind those two.
  run_frame(reg, c, at(20ms));
  Frame d = frame_of({});
  run_frame(reg, d, at(30ms));
  EXPECT_EQ(reg.ghost_keys(), (std::vector<std::uint64_t>{900, 12, 3, 77}));
}

TEST(AnimGhostTest, LiveExitNodesListExitAndVersionedNodesInPreOrder) {
  Frame f;
  f.open(Rect{0, 0, 100, 100});
  const std::size_t a = f.open(Rect{0, 0, 50, 50});
  f[a].anim = spec(1, 0ms);
  f[a].anim->exit = true;
  const std::size_t plain = f.leaf(Rect{0, 0, 5, 5});
  // A key alone is not enough to be listed: this node has neither exit nor a version, so no
  // picture of it would be needed.
  f[plain].anim = spec(2, 0ms);
  f.close();
  // A node without a rectangle is listed all the same; run_frame has a fallback for that case.
  const std::size_t v = f.leaf(std::nullopt);
  f[v].anim = spec(3, 0ms);
  f[v].anim->version = 8;
  f.close();
  // Each entry holds the node's index, the end of its subtree and its key. Node a holds one leaf,
  // so its range ends at a + 2, one past that leaf.
  EXPECT_EQ(AnimRegistry::live_exit_nodes(f.view()),
            (std::vector<anim::LiveExitNode>{{a, a + 2, 1}, {v, v + 1, 3}}));
}

// A red square's ghost at half its fade, over white: half red, half white.
TEST(AnimGhostTest, AGhostFramePixels) {
  AnimRegistry reg = AnimRegistry::create();
  AnimSpec s = spec(6, 100ms, &ease_linear);
  s.exit = true;
  Frame shown = keyed_frame(s, {});
  run_frame(reg, shown, at(0ms));
  Frame gone = empty_frame();
  run_frame(reg, gone, at(100ms));
  scene::Scene sc;
  // The ghost was born at 100 ms and lasts 100 ms, so half of it is left. The 120 pixel target
  // leaves a margin of 20 around the node, where the white must be untouched.
  reg.replay_ghosts(sc, at(150ms), 120, 120);
  std::vector<std::uint8_t> px(120 * 120 * 4);
  ASSERT_TRUE(scene::rasterize(sc, 120, 120, scene::Color{1, 1, 1, 1}, px, scene::PixelLayout::RgbaStraight).ok());
  auto pixel = [&](int x, int y) {
    const std::size_t o = (static_cast<std::size_t>(y) * 120 + static_cast<std::size_t>(x)) * 4;
    return std::vector<int>{px[o], px[o + 1], px[o + 2], px[o + 3]};
  };
  const std::vector<int> inside = pixel(50, 50);
  // Red is full both in the ghost and in the white behind it, so it stays at 255. Green and blue
  // come only from the white and drop to 255 · 0.5 = 127.5.
  EXPECT_EQ(inside[0], 255);
  EXPECT_NEAR(inside[1], 128, 2);
  EXPECT_NEAR(inside[2], 128, 2);
  EXPECT_EQ(pixel(110, 110), (std::vector<int>{255, 255, 255, 255}));
}

}  // namespace
}  // namespace sorvane_compositor::testing
