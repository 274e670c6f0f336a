// The repaint-boundary cache: the counters over the usual frame sequences,
// over-layers kept out of the main scene, and the law that cached and
// uncached painting give the same pixels while trees change at random.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "paint_fixtures.hpp"
#include "scene/raster.hpp"
#include "sorvane_compositor/render/cache.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor::testing {
namespace {

using render::cache::paint_cached;
using render::cache::RepaintCache;

// Built on first use and shared by the tests, so cached and uncached painting go through the same
// typesetter and cannot differ because of it.
sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter ts;
  return ts;
}

const scene::Color kRed{1, 0, 0, 1};
const scene::Color kGreen{0, 1, 0, 1};

// A root with two cards, each a boundary with a background and a labelled child.
Frame two_cards() {
  Frame f;
  f.open(Rect{0, 0, 200, 200});
  for (int k = 0; k < 2; ++k) {
    // The nodes come out as root 0, first card 1 with label 2, second card 3 with label 4. The
    // tests rely on these indices, and the cards' cache keys are 100 and 101.
    const std::size_t card = f.open(Rect{10, 10.0f + 60 * k, 100, 50});
    f[card].repaint_boundary = 100 + k;
    f[card].background = kRed;
    const std::size_t label = f.leaf(Rect{20, 20.0f + 60 * k, 50, 20});
    f[label].background = kGreen;
    f.close();
  }
  f.close();
  return f;
}

// Stands for a running window: the cache lasts from frame to frame while the scene is emptied
// before each one. The counters add up over frames, so the tests compare running totals.
struct Painter {
  RepaintCache cache;
  scene::Scene scene;
  void frame(const Frame& f, std::optional<std::size_t> hover = std::nullopt) {
    scene.reset();
    paint_cached(scene, f.view(), f.layout, typesetter(), hover, std::nullopt, cache);
    // Replayed and inline pieces are mixed in one scene, so a layer or clip that a piece left open
    // would swallow whatever comes after it.
    EXPECT_EQ(scene.encoding().counters.open_clips, 0u);
  }
};

TEST(RepaintCache, IdenticalFramesHitOncePerBoundary) {
  Frame f = two_cards();
  Painter r;
  r.frame(f);
  EXPECT_EQ(r.cache.misses(), 2u);
  EXPECT_EQ(r.cache.hits(), 0u);
  // This has to be a copy, since the next frame resets the scene it was taken from.
  const scene::Encoding first = r.scene.encoding();
  r.frame(f);
  // The misses stay at the 2 of the first frame, and the replayed scene must be encoded exactly
  // like the painted one.
  EXPECT_EQ(r.cache.hits(), 2u);
  EXPECT_EQ(r.cache.misses(), 2u);
  EXPECT_EQ(r.scene.encoding(), first);
}

TEST(RepaintCache, MovedBoundaryIsAHitDrawnAtItsNewPlace) {
  Frame f = two_cards();
  Painter r;
  r.frame(f);
  // The card and its label move by the same amount, so nothing changes relative to the boundary
  // and the stored picture still fits.
  for (std::size_t i : {1u, 2u}) {
    Rect rect = *f.layout.get(f[i].layout_node);
    rect.x += 30;
    f.layout.set(f[i].layout_node, rect);
  }
  r.frame(f);
  EXPECT_EQ(r.cache.hits(), 2u);
  EXPECT_EQ(r.cache.misses(), 2u);
  const std::vector<Op> ops = decode(r.scene);
  ASSERT_FALSE(ops.empty());
  // The card began at x = 10 and moved by 30. The translation and the shape's own x are added, so
  // the check holds however the 40 is split between them.
  EXPECT_NEAR(scene::to_affine(ops[0].xf).m[4] + ops[0].bbox.x0, 40, 1e-4);
}

TEST(RepaintCache, HoverPaintsTheBoundaryInline) {
  Frame f = two_cards();
  Painter r;
  r.frame(f);
  r.frame(f, 2);  // the label inside the first card
  // The one hit is the second card. The card painted inline counts as neither a hit nor a miss, so
  // the misses stay at 2.
  EXPECT_EQ(r.cache.hits(), 1u);
  EXPECT_EQ(r.cache.misses(), 2u);
  // The entry is dropped rather than kept aside, so the first frame without hover has to record
  // the card again: the third miss, next to another hit for the second card.
  EXPECT_FALSE(r.cache.contains(100));
  r.frame(f);
  EXPECT_EQ(r.cache.misses(), 3u);
  EXPECT_EQ(r.cache.hits(), 2u);
}

TEST(RepaintCache, BoundaryInsideALayerIsPaintedInlineAndDropped) {
  Frame f = two_cards();
  Painter r;
  r.frame(f);
  EXPECT_TRUE(r.cache.contains(100));
  // Opacity on the root wraps the whole tree in one layer, so both boundaries now lie inside it.
  // Their entries go, and neither counter moves.
  f[0].opacity = 0.5f;
  r.frame(f);
  EXPECT_EQ(r.cache.size(), 0u);
  EXPECT_EQ(r.cache.hits(), 0u);
  EXPECT_EQ(r.cache.misses(), 2u);
  // One layer holds four fills, the backgrounds of two cards and two labels; no card gets a layer
  // of its own.
  EXPECT_EQ(trace(decode(r.scene)), "LFFFFE");
}

TEST(RepaintCache, NestedBoundaryIsCoveredByTheOuterOne) {
  Frame f = two_cards();
  // The label inside the first card becomes a boundary too. The card's picture already contains
  // it, so a separate entry would store the same drawing twice.
  f[2].repaint_boundary = 7;
  Painter r;
  r.frame(f);
  EXPECT_EQ(r.cache.size(), 2u);
  EXPECT_FALSE(r.cache.contains(7));
}

TEST(RepaintCache, ListWithoutBoundariesEmptiesTheCache) {
  Frame f = two_cards();
  Painter r;
  r.frame(f);
  f[1].repaint_boundary.reset();
  f[3].repaint_boundary.reset();
  r.frame(f);
  EXPECT_EQ(r.cache.size(), 0u);
  EXPECT_EQ(trace(decode(r.scene)), "FFFF");
}

TEST(RepaintCache, ClearKeepsTheCounters) {
  Frame f = two_cards();
  Painter r;
  r.frame(f);
  r.cache.clear();
  EXPECT_EQ(r.cache.size(), 0u);
  EXPECT_EQ(r.cache.misses(), 2u);
  r.frame(f);
  // Both cards must be recorded again after the clear, so the total goes from 2 to 4 instead of
  // starting over.
  EXPECT_EQ(r.cache.misses(), 4u);
}

// Fields the painter reads change the picture, so each repaints its boundary.
TEST(RepaintCache, EveryPaintedFieldRepaintsItsBoundary) {
  using Change = std::function<void(MountedNode&)>;
  // A painted field that the comparison leaves out would let an old picture be replayed after a
  // change. A new field that the painter reads needs a row here.
  const std::pair<const char*, Change> changes[] = {
      {"family", [](MountedNode& n) { n.text->family = "DejaVu Sans"; }},
      {"spans", [](MountedNode& n) { n.text->spans = std::vector<sorvane_text::TextSpan>{{.start = 0, .end = 2}}; }},
      {"runs", [](MountedNode& n) { n.text->runs = std::vector<sorvane_text::ColorRun>{{0, 2, {1, 0, 0, 1}}}; }},
      {"line limit", [](MountedNode& n) { n.text->max_lines = 1; }},
      {"no wrap", [](MountedNode& n) { n.text->no_wrap = true; }},
      {"break anywhere", [](MountedNode& n) { n.text->break_anywhere = true; }},
      {"font width", [](MountedNode& n) { n.text->width = 75; }},
      {"underline", [](MountedNode& n) { n.text->underline = true; }},
      {"letter spacing", [](MountedNode& n) { n.text->letter_spacing = 1; }},
      {"features", [](MountedNode& n) { n.text->features = "smcp"; }},
      {"variations", [](MountedNode& n) { n.text->variations = "wght 700"; }},
      {"effect shadow", [](MountedNode& n) { n.effects = {Shadow{kRed, 2, 1, 1, 0}}; }},
      {"blend", [](MountedNode& n) { n.blend = scene::BlendMode{scene::Mix::Screen, scene::Compose::SrcOver}; }},
      {"clip path", [](MountedNode& n) { n.clip_path = ClipPath{scene::FillRule::NonZero, "M0 0 L9 9 Z"}; }},
      {"clip ellipse", [](MountedNode& n) { n.clip_ellipse = ClipEllipse{}; }},
      {"clip polygon", [](MountedNode& n) { n.clip_polygon = ClipPolygon{}; }},
      {"clip inset", [](MountedNode& n) { n.clip_inset = Insets{1, 1, 1, 1}; }},
      {"clip box inset", [](MountedNode& n) { n.clip_box_inset = Insets{1, 1, 1, 1}; }},
      {"transform origin", [](MountedNode& n) { n.transform_origin = TransformOrigin{}; }},
      {"image fit", [](MountedNode& n) { n.image_fit = 1; }},
      {"over layer", [](MountedNode& n) { n.over_layer = true; }},
  };
  for (const auto& [name, change] : changes) {
    Frame f = two_cards();
    // Text and image are set before the first frame: the text rows need something to alter, and
    // the image fit has an image to act on.
    f[2].text = TextSpec::plain("Hola", 12, kRed, kAlignStart);
    f[2].image = solid_image(2, 2, 1, 1, 1);
    Painter r;
    r.frame(f);
    change(f[2]);
    r.frame(f);
    // Two misses from the first frame and one for the card around the changed label. The second
    // card must still hit, so a change does not empty the whole cache.
    EXPECT_EQ(r.cache.misses(), 3u) << name;
  }
  // A subtree that ends elsewhere closes its layers elsewhere.
  Frame f = two_cards();
  f[1].clip = true;
  Painter r;
  r.frame(f);
  // The card's range shrinks from nodes 1 and 2 to node 1 alone. No field of the drawing changed,
  // but the card's clip now closes before the label, so the old picture no longer fits.
  f[1].subtree_end = 2;
  r.frame(f);
  EXPECT_EQ(r.cache.misses(), 3u);
}

TEST(RepaintCache, NonStaticNodesAreNeverCached) {
  using Change = std::function<void(MountedNode&)>;
  // Each of these draws something that can differ between frames while the node's plain fields
  // stay equal, so comparing fields cannot tell whether a stored picture still holds.
  const std::pair<const char*, Change> changes[] = {
      {"paint callback", [](MountedNode& n) { n.paint = PaintFn([](auto&, auto&, float, float, float, float) {}); }},
      {"mask", [](MountedNode& n) { n.mask = solid_image(1, 1, 1, 1, 1); }},
      {"animation", [](MountedNode& n) { n.anim = AnimSpec{}; }},
      {"ripple", [](MountedNode& n) { n.ripple = RippleSpec{}; }},
      {"hero", [](MountedNode& n) { n.hero = HeroSpec{}; }},
      {"underlay", [](MountedNode& n) { n.underlay = std::make_shared<scene::Scene>(); }},
      {"sticky", [](MountedNode& n) { n.sticky = Sticky{0.0f, {}, {}, {}}; }},
  };
  for (const auto& [name, change] : changes) {
    Frame f = two_cards();
    change(f[2]);
    Painter r;
    r.frame(f);
    r.frame(f);
    EXPECT_FALSE(r.cache.contains(100)) << name;
    // Over two frames the only hit is the second card's; the first card, which holds the changed
    // label, is painted inline both times.
    EXPECT_EQ(r.cache.hits(), 1u) << name;
  }
}

// No range of the main scene starts at an over-layer node: not the gap
// after a boundary, not a boundary that is an over layer, not a list
// without boundaries.
TEST(RepaintCache, OverLayersStayOutOfTheMainScene) {
  for (int shape = 0; shape < 3; ++shape) {
    Frame f;
    if (shape == 2) {
      f.leaf(Rect{0, 0, 10, 10});
      f[0].over_layer = true;
      f[0].background = kRed;
    } else {
      f.open(Rect{0, 0, 200, 200});
      const std::size_t card = f.leaf(Rect{0, 0, 50, 50});
      f[card].repaint_boundary = 1;
      f[card].over_layer = shape == 1;
      f[card].background = kGreen;
      const std::size_t over = f.open(Rect{0, 60, 50, 50});
      f[over].over_layer = true;
      f[over].background = kRed;
      // The child has no over_layer flag of its own, so it stays out of the scene only if the
      // whole subtree of its parent is skipped.
      f.leaf(Rect{0, 60, 5, 5});
      f.nodes.back().background = kRed;
      f.close();
      f.close();
    }
    Painter r;
    r.frame(f);
    // The over-layer subtrees to look for are red and the boundary is green. Word 0 of a paint is
    // its red channel, so a value of 1 means that one of them leaked into the main scene.
    for (const Op& o : only(decode(r.scene), scene::draw_tag::kOpPaint))
      EXPECT_NE(o.word_f(0), 1.0f) << "shape " << shape;
  }
}

// ---- cached equals uncached ----

std::vector<std::uint8_t> pixels(const scene::Scene& s) {
  std::vector<std::uint8_t> out(96 * 96 * 4);
  // Rendering over opaque black gives both scenes the same backdrop, so translucent colours blend
  // to comparable bytes.
  auto r = scene::rasterize(s, 96, 96, scene::Color{0, 0, 0, 1}, out);
  EXPECT_TRUE(r.ok());
  return out;
}

struct Gen {
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  // Gives 0 to n - 1, and n must be above 0. The standard fixes what mt19937 produces but not what
  // the library's distributions make of it, so the plain remainder keeps a seed's numbers the same
  // across libraries.
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int pct) { return pick(100) < pct; }
  float coord(int span) { return static_cast<float>(pick(span)); }
  scene::Color colour() {
    // Channels are multiples of 0.25 from 0 to 1. One colour in five is half transparent, so that
    // mistakes in the order of painting show up in the pixels.
    return {static_cast<float>(pick(5)) / 4, static_cast<float>(pick(5)) / 4, static_cast<float>(pick(5)) / 4,
            chance(80) ? 1.0f : 0.5f};
  }
};

const char* const kWords[] = {"ab", "Hola mundo", "x", "objeto 12"};

// Changes one of the fields the painter reads.
void mutate(Gen& g, Frame& f) {
  // The root is left out, so the list needs at least two nodes; random_tree makes four or more.
  const std::size_t i = 1 + static_cast<std::size_t>(g.pick(static_cast<int>(f.nodes.size()) - 1));
  MountedNode& n = f[i];
  switch (g.pick(24)) {
    case 0: n.background = g.colour(); break;
    case 1: n.corner_radius = g.coord(12); break;
    case 2: n.corner_radii = std::array<double, 4>{g.coord(9), 0, g.coord(9), 3}; break;
    case 3: n.border = Border{g.colour(), g.coord(4)}; break;
    case 4: n.shadow = Shadow{g.colour(), g.coord(4), g.coord(5), g.coord(5), g.coord(3)}; break;
    case 5: n.opacity = g.coord(10) / 9; break;
    case 6: n.clip = !n.clip; break;
    case 7: n.transform = scene::Affine::rotate(g.coord(6) / 10); break;
    case 8: n.translate_fraction = std::pair{g.coord(3) / 4, 0.0}; break;
    case 9: n.gradient = scene::Gradient::linear({0, 0}, {1, 1}).with_stops({{0, g.colour()}, {1, g.colour()}}); break;
    case 10: n.image = solid_image(2 + g.pick(3), 2, 200, 10, 10); break;
    case 11: n.image_fit = static_cast<std::uint8_t>(g.pick(5)); break;
    case 12: {
      TextSpec t = TextSpec::plain(kWords[g.pick(4)], 8 + g.coord(6), g.colour(), static_cast<std::uint8_t>(g.pick(3)));
      if (g.chance(30)) t.family = "DejaVu Sans";
      // The span covers only the first byte, because the shortest word, "x", has no more. The
      // colour run below keeps to the same range.
      if (g.chance(20)) t.spans = std::vector<sorvane_text::TextSpan>{{.size = 14, .start = 0, .end = 1}};
      if (g.chance(20)) t.runs = std::vector<sorvane_text::ColorRun>{{0, 1, {0, 1, 0, 1}}};
      if (g.chance(20)) t.max_lines = 1;
      t.no_wrap = g.chance(20);
      t.break_anywhere = g.chance(20);
      t.underline = g.chance(20);
      t.letter_spacing = g.coord(3);
      t.width = g.chance(20) ? 80 : 100;
      n.text = t;
      break;
    }
    // A node may have no text, in which case this pick changes nothing and the next frame repeats
    // the drawing.
    case 13: if (n.text) n.text->color = g.colour(); break;
    case 14: n.effects = {Shadow{g.colour(), g.coord(3), g.coord(4), 0, 0}}; break;
    case 15: n.blend = scene::BlendMode{g.chance(50) ? scene::Mix::Multiply : scene::Mix::Screen, scene::Compose::SrcOver}; break;
    case 16: n.clip_ellipse = ClipEllipse{{0, 50}, {0, 50}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, g.coord(4)}}; break;
    case 17: n.clip_path = ClipPath{scene::FillRule::NonZero, "M0 0 L30 5 L5 30 Z"}; break;
    case 18: n.clip_inset = Insets{g.coord(5), 0, g.coord(5), 0}; break;
    case 19: n.clip_box_inset = Insets{0, g.coord(5), 0, g.coord(5)}; break;
    case 20: n.transform_origin = TransformOrigin{g.coord(5), 0, 0, 0}; break;
    case 21: {
      // Move the node's whole subtree.
      const float dx = g.coord(11) - 5;
      const float dy = g.coord(11) - 5;
      // The whole subtree moves by one offset, from -5 to 5 on each axis. A boundary inside it
      // keeps its inner layout and may be replayed at the new place, which is the case worth
      // comparing.
      for (std::size_t k = i; k < n.subtree_end; ++k) {
        if (std::optional<Rect> r = f.layout.get(f[k].layout_node)) f.layout.set(f[k].layout_node, Rect{r->x + dx, r->y + dy, r->w, r->h});
      }
      break;
    }
    // Switches the boundary on or off. The new key is i · 7, at most 16 · 7 = 112, so it cannot
    // meet the keys from 1000 up that random_tree gives out.
    case 22: n.repaint_boundary = n.repaint_boundary ? std::nullopt : std::optional<std::uint64_t>(i * 7); break;
    default: n.clip_polygon = ClipPolygon{scene::FillRule::EvenOdd, {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 50, 0, 100}}}; break;
  }
}

Frame random_tree(Gen& g) {
  Frame f;
  f.open(Rect{0, 0, 96, 96});
  const int count = 3 + g.pick(14);
  // After each node a coin toss decides whether to close it, then its parent, and so on, which
  // gives random depths. The root stays open until the loop is over, so all the nodes end up under
  // it.
  for (int k = 0; k < count; ++k) {
    const std::size_t i = f.open(Rect{g.coord(70), g.coord(70), 4 + g.coord(40), 4 + g.coord(30)});
    if (g.chance(35)) f[i].repaint_boundary = 1000 + i;
    if (g.chance(60)) f[i].background = g.colour();
    if (g.chance(20)) f[i].text = TextSpec::plain(kWords[g.pick(4)], 10, g.colour(), kAlignStart);
    if (g.chance(10)) f[i].border = Border{g.colour(), 2};
    while (f.open_nodes.size() > 1 && g.chance(50)) f.close();
  }
  while (!f.open_nodes.empty()) f.close();
  return f;
}

TEST(RepaintCache, CachedAndUncachedPaintTheSamePixels) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    Gen g(seed);
    Frame f = random_tree(g);
    // One cache serves the five frames of a seed, so entries from earlier trees are there to be
    // replayed wrongly if a change goes unnoticed.
    RepaintCache cache;
    for (int frame = 0; frame < 5; ++frame) {
      const std::optional<std::size_t> hover =
          g.chance(20) ? std::optional<std::size_t>(static_cast<std::size_t>(g.pick(static_cast<int>(f.nodes.size()))))
                       : std::nullopt;
      scene::Scene cached;
      paint_cached(cached, f.view(), f.layout, typesetter(), hover, std::nullopt, cache);
      scene::Scene plain;
      // The reference picture: the same nodes, layout and hover painted straight through in one
      // range, with no cache involved.
      render::rango::paint_range(plain, f.view(), f.layout, typesetter(), hover, std::nullopt, 0, f.nodes.size(),
                                 scene::Affine::identity());
      const std::vector<std::uint8_t> a = pixels(cached);
      const std::vector<std::uint8_t> b = pixels(plain);
      // Counts the channel bytes that are more than one level apart. One level is allowed for
      // rounding, as a replayed piece reaches its place through an extra transform.
      std::size_t differing = 0;
      for (std::size_t k = 0; k < a.size(); ++k)
        if (std::abs(int(a[k]) - int(b[k])) > 1) ++differing;
      // Stops at the first mismatch and names the seed and frame, which is what is needed to
      // repeat that tree.
      ASSERT_EQ(differing, 0u) << "seed " << seed << " frame " << frame;
      // The limit is drawn again on each pass, so there are one to three changes: the first always
      // happens, the second with odds of two in three. They come after the comparison, so frame 0
      // shows the tree as built.
      for (int c = 0; c < 1 + g.pick(3); ++c) mutate(g, f);
    }
  }
}

}  // namespace
}  // namespace sorvane_compositor::testing
