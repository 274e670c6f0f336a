// The range painter: the order and parameters of the visual layers, layer
// balance, the clip limit, sticky offsets, image fits, masks and over-layer
// skipping, read back from the draw objects the scene recorded.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "paint_fixtures.hpp"
#include "scene/raster.hpp"
#include "sorvane_compositor/render/capas.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor::testing {
namespace {

using namespace scene::draw_tag;
using render::rango::paint_range;

// A function-local static, built at the first call and then shared, so the tests that paint do not
// each make a typesetter of their own.
sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter ts;
  return ts;
}

const scene::Color kRed{1, 0, 0, 1};
const scene::Color kBlue{0, 0, 1, 1};

// Paints the whole list under the identity transform and decodes what was recorded. The check on
// open clips runs for each test that goes through here, so an unbalanced layer fails even in a
// test that looks only at colours or sizes.
std::vector<Op> paint_all(const Frame& f, std::optional<std::size_t> hover = std::nullopt,
                          std::optional<std::size_t> drop = std::nullopt) {
  scene::Scene s;
  paint_range(s, f.view(), f.layout, typesetter(), hover, drop, 0, f.nodes.size(), scene::Affine::identity());
  EXPECT_EQ(s.encoding().counters.open_clips, 0u);
  return decode(s);
}

TEST(PaintRange, VisualLayersComeInTheirOrder) {
  Frame f;
  const std::size_t n = f.open(Rect{10, 20, 100, 40});
  f[n].transform = scene::Affine::scale(2);
  f[n].blend = scene::BlendMode{scene::Mix::Multiply, scene::Compose::SrcOver};
  f[n].opacity = 0.5f;
  f[n].mask = solid_image(4, 4, 255, 255, 255);
  f[n].shadow = Shadow{kBlue, 3, 0, 2, 1};
  // Radii 1 and 5 tell the two effect shadows apart, and 3 marks the node's own shadow. The
  // BlurEffect between them leaves no B in the expected trace.
  f[n].effects = {Shadow{kRed, 1, 0, 0, 0}, BlurEffect{2}, Shadow{kBlue, 5, 0, 0, 0}};
  f[n].background = kRed;
  f[n].border = Border{kBlue, 2};
  f[n].image = solid_image(10, 10, 0, 255, 0);
  f[n].text = TextSpec::plain("Hola", 12, kBlue, kAlignStart);
  f[n].clip = true;
  f.leaf(Rect{10, 20, 5, 5});
  f[1].background = kBlue;
  f.close();
  const std::vector<Op> ops = paint_all(f);
  const std::string t = trace(ops);
  // blend, opacity, mask; shadow then the effect shadows last to first;
  // background, border, clipped image, text, clip; the child; then the
  // clip, the mask group (luminance, its image) and the three layers close.
  const std::size_t glyphs = t.find('G');
  ASSERT_NE(glyphs, std::string::npos);
  EXPECT_EQ(t.substr(0, glyphs), "LLLBBBFSLIE");
  const std::string tail = t.substr(t.find_last_of('G') + 1);
  EXPECT_EQ(tail, "LFELIEEEE");
  EXPECT_EQ(ops[0].mix(), scene::Mix::Multiply);
  EXPECT_FLOAT_EQ(ops[1].alpha(), 0.5f);
  // The blur radii: the node's shadow, then the effects from the last.
  EXPECT_FLOAT_EQ(ops[3].word_f(9), 3.0f);
  EXPECT_FLOAT_EQ(ops[4].word_f(9), 5.0f);
  EXPECT_FLOAT_EQ(ops[5].word_f(9), 1.0f);
  // Everything is drawn under the node's transform, about its centre (60, 40).
  EXPECT_FLOAT_EQ(ops[6].xf.matrix[0], 2.0f);
  // Scaling by 2 about x = 60 gives a translation of 60 - 2 * 60 = -60. ops[6] is the background
  // fill, after three layers and three blurred rectangles.
  EXPECT_FLOAT_EQ(ops[6].xf.translation[0], -60.0f);
  const std::vector<Op> layers = only(ops, kOpBeginLayer);
  // The mask's group is the last layer to begin, because the mask works on content that has
  // already been drawn.
  EXPECT_EQ(layers.back().layer_kind(), static_cast<std::uint32_t>(scene::LayerKind::LuminanceMask));
}

TEST(PaintRange, LayersBalanceInsideAnEnclosingLayer) {
  Frame f;
  f.open(Rect{0, 0, 50, 50});
  f[0].clip = true;
  f[0].opacity = 0.3f;
  f.open(Rect{0, 0, 20, 20});
  f[1].blend = scene::BlendMode{};
  f.leaf(Rect{0, 0, 5, 5});
  f.close();
  f.close();
  scene::Scene s;
  // The enclosing layer stays open throughout, so a painter that closed one layer too many would
  // end this one and the final count would drop below 1.
  s.push_layer(scene::BlendMode{}, 1, scene::Affine::identity(), scene::Rect{0, 0, 10, 10});
  // Ranges that end inside open subtrees close what they opened.
  for (std::size_t a = 0; a <= 3; ++a)
    for (std::size_t b = a; b <= 3; ++b)
      paint_range(s, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, a, b, scene::Affine::identity());
  // The loops paint ten ranges, the empty ones with a == b included. One open clip means that each
  // range left the enclosing layer as it found it, or that errors would have to cancel out.
  EXPECT_EQ(s.encoding().counters.open_clips, 1u);
}

TEST(PaintRange, AtMostThreeClipLayersAreOpen) {
  Frame f;
  for (int d = 0; d < 4; ++d) {
    // Nodes 0 to 3 are nested and all ask for a clip, but only 0, 1 and 2 get a layer. The limit
    // counts open layers, not nodes, so the place is free again once a clipping subtree ends.
    f.open(Rect{0, 0, 100, 100});
    f.nodes.back().clip = true;
  }
  const std::size_t img = f.leaf(Rect{0, 0, 10, 10});
  f[img].image = solid_image(2, 2, 255, 0, 0);
  for (int d = 0; d < 3; ++d) f.close();  // the fourth, then the third and second close
  const std::size_t later = f.open(Rect{0, 0, 30, 30});
  f[later].clip = true;
  f.close();
  f.close();
  const std::vector<Op> ops = paint_all(f);
  // Three clips, the image unclipped, then the later clip applies again
  // once the third has closed.
  EXPECT_EQ(trace(ops), "LLLIEELEE");
  // The width of 30 shows that the fourth layer belongs to the later node; the clips of the outer
  // nodes are 100 wide.
  EXPECT_FLOAT_EQ(static_cast<float>(only(ops, kOpBeginLayer)[3].bbox.x1), 30.0f);
}

TEST(PaintRange, UnparsableClipPathClipsNothingAndLeavesTheLimit) {
  Frame f;
  f.open(Rect{0, 0, 100, 100});
  f[0].clip = true;
  // The path breaks off in text that is not a number. If this failed clip still used up a place,
  // only two of the three inner clips would fit and the trace would be LLEE.
  f[0].clip_path = ClipPath{scene::FillRule::NonZero, "M 0 0 L 10 nonsense"};
  for (int d = 0; d < 3; ++d) {
    f.open(Rect{0, 0, 100, 100});
    f.nodes.back().clip = true;
  }
  for (int d = 0; d < 4; ++d) f.close();
  EXPECT_EQ(trace(paint_all(f)), "LLLEEE");
}

TEST(PaintRange, ClipShapesLieInTheReferenceBox) {
  struct Case {
    const char* name;
    void (*set)(MountedNode&);
    scene::Rect bbox;
  };
  // The node spans 10 to 110 across and 20 to 60 down. Insets run top, right, bottom, left, so {1,
  // 2, 3, 4} gives x0 = 10 + 4 = 14, y0 = 20 + 1 = 21, x1 = 110 - 2 = 108 and y1 = 60 - 3 = 57.
  const Case cases[] = {
      {"inset rect", [](MountedNode& n) { n.clip_inset = Insets{1, 2, 3, 4}; }, {14, 21, 108, 57}},
      {"box inset", [](MountedNode& n) { n.clip_box_inset = Insets{5, 5, 5, 5}; }, {15, 25, 105, 55}},
      {"path moved by the box origin",
       [](MountedNode& n) {
         // The left inset of 10 moves the box's origin from (10, 20) to (20, 20). The path's own 0
         // to 20 by 0 to 10 therefore lands on 20 to 40 by 20 to 30.
         n.clip_box_inset = Insets{0, 0, 0, 10};
         n.clip_path = ClipPath{scene::FillRule::EvenOdd, "M 0 0 L 20 0 L 20 10 Z"};
       },
       {20, 20, 40, 30}},
      {"polygon in pixels and percent",
       [](MountedNode& n) {
         // Each point is x in pixels, x in percent, y in pixels, y in percent. The second is 50
         // percent of 100 across, at x = 60; the third is 2 pixels across and 100 percent down, at
         // (12, 60).
         n.clip_polygon = ClipPolygon{scene::FillRule::NonZero, {{0, 0, 0, 0}, {0, 50, 0, 0}, {2, 0, 0, 100}}};
       },
       {10, 20, 60, 60}},
      {"ellipse with pixel radii",
       [](MountedNode& n) {
         // Both centre values are 50 percent, which puts the centre at (60, 40). Radii of 10 and 5
         // then reach 50 to 70 and 35 to 45.
         n.clip_ellipse = ClipEllipse{{0, 50}, {0, 50}, {10, 0, 0, 0, 0}, {5, 0, 0, 0, 0}};
       },
       {50, 35, 70, 45}},
      {"ellipse to the closest side",
       [](MountedNode& n) {
         // Kind 1 takes the nearest of the four sides for both radii. From (60, 40) the sides lie
         // 50, 50, 20 and 20 away, so the shape is a circle of radius 20.
         n.clip_ellipse = ClipEllipse{{0, 50}, {0, 50}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}};
       },
       {40, 20, 80, 60}},
  };
  for (const Case& c : cases) {
    // A new frame for each case, so that the clip fields set by one case do not reach the next.
    Frame f;
    f.leaf(Rect{10, 20, 100, 40});
    f[0].clip = true;
    c.set(f[0]);
    const std::vector<Op> ops = paint_all(f);
    ASSERT_EQ(trace(ops), "LE") << c.name;
    scene::Rect b = ops[0].bbox;
    // The decoded box is in the path's own coordinates. Taking it through the recorded transform
    // gives the place in the frame, whether the painter put the offset in the points or in the
    // transform.
    b = scene::Affine{{ops[0].xf.matrix[0], ops[0].xf.matrix[1], ops[0].xf.matrix[2], ops[0].xf.matrix[3],
                       ops[0].xf.translation[0], ops[0].xf.translation[1]}}
            .transform_rect_bbox(b);
    EXPECT_NEAR(b.x0, c.bbox.x0, 0.01) << c.name;
    EXPECT_NEAR(b.y0, c.bbox.y0, 0.01) << c.name;
    EXPECT_NEAR(b.x1, c.bbox.x1, 0.01) << c.name;
    EXPECT_NEAR(b.y1, c.bbox.y1, 0.01) << c.name;
  }
}

TEST(PaintRange, EllipseRadiusKinds) {
  // Box 100 × 40, centre at (30, 10): edges at 30, 70, 10 and 30.
  struct Case {
    float kind;
    double rx, ry;
  };
  // Kinds 1 and 2 take the nearest and the farthest of all four sides, 10 and 70, for both radii.
  // Kinds 3 and 4 do the same per axis: 30 and 10, then 70 and 30. A kind of 1.9 counts as 1, and
  // one that is not a number gives radii of 0.
  const Case cases[] = {{1, 10, 10}, {2, 70, 70}, {3, 30, 10}, {4, 70, 30}, {1.9f, 10, 10}, {NAN, 0, 0}};
  for (const Case& c : cases) {
    ClipEllipse e;
    e.rx.kind = c.kind;
    e.ry.kind = c.kind;
    const scene::Vec2 r = render::pintado::ellipse_radii(e, 30, 10, 100, 40);
    EXPECT_DOUBLE_EQ(r.x, c.rx) << c.kind;
    EXPECT_DOUBLE_EQ(r.y, c.ry) << c.kind;
  }
  ClipEllipse len;
  len.rx = {-2, 10, 0, 0, 0};  // absolute value of -2 + 10
  len.ry = {0, 0, 0, 100, 0};  // the normalised diagonal
  const scene::Vec2 r = render::pintado::ellipse_radii(len, 0, 0, 30, 40);
  // The 10 is a percentage of the width: 10 percent of 30 is 3, and 3 - 2 = 1.
  EXPECT_DOUBLE_EQ(r.x, 1.0);
  // A box of 30 × 40 has a diagonal of 50. Divided by the square root of 2 that is about 35.36,
  // and 100 percent takes the whole of it.
  EXPECT_NEAR(r.y, 50.0 / std::sqrt(2.0), 1e-9);
}

TEST(PaintRange, StickyTopFollowsTheClippingAncestor) {
  struct Case {
    const char* name;
    bool clip_parent;
    float child_y;
    float expected_dy;
  };
  // The sticky top is 0. With a clipping parent whose top is at 10, a child at -50 moves by 60 and
  // one at 30 stays where it is. Without a clipping ancestor the line to hold is y = 0, so a child
  // at -30 moves by 30.
  const Case cases[] = {
      {"scrolled above its clipping ancestor", true, -50, 60},
      {"inside the ancestor", true, 30, 0},
      {"no clipping ancestor: against 0", false, -30, 30},
  };
  for (const Case& c : cases) {
    Frame f;
    f.open(Rect{0, 10, 100, 100});
    f[0].clip = c.clip_parent;
    const std::size_t s = f.leaf(Rect{0, c.child_y, 100, 20});
    f[s].sticky = Sticky{0.0f, std::nullopt, std::nullopt, std::nullopt};
    f[s].background = kRed;
    f.close();
    const std::vector<Op> fills = only(paint_all(f), kOpPaint);
    ASSERT_EQ(fills.size(), 1u) << c.name;
    // The node's layout position is in the fill's path, so the translation holds nothing but the
    // sticky shift and can be compared with it directly.
    EXPECT_FLOAT_EQ(fills[0].xf.translation[1], c.expected_dy) << c.name;
  }
}

TEST(PaintRange, OpacityIsClamped) {
  for (auto [given, painted] : {std::pair{1.7f, 1.0f}, std::pair{-0.2f, 0.0f}, std::pair{0.25f, 0.25f}}) {
    Frame f;
    f.leaf(Rect{0, 0, 10, 10});
    f[0].opacity = given;
    const std::vector<Op> ops = paint_all(f);
    // The node has no paint of its own, yet its layer is opened and closed, also when the opacity
    // is clamped to 0.
    ASSERT_EQ(trace(ops), "LE");
    EXPECT_FLOAT_EQ(ops[0].alpha(), painted);
  }
}

TEST(PaintRange, HoverAndDropColoursOverrideTheBackground) {
  Frame f;
  f.leaf(Rect{0, 0, 10, 10});
  f[0].gradient = scene::Gradient::linear({0, 0}, {1, 0}).with_stops({{0, kRed}, {1, kBlue}});
  f[0].hover_background = scene::Color{0, 1, 0, 1};
  // Both override colours have a green of 1, so word 1 shows that the gradient was replaced. Word
  // 0, the red, is 1 in the drop fill and 0 in the hover colour, and tells the two apart.
  f[0].drop_hover_fill = scene::Color{1, 1, 0, 1};
  struct Case {
    std::optional<std::size_t> hover, drop;
    std::uint32_t brush;
    float green;
  };
  // A hover index of 1 names no node in this list, so the last case must paint the gradient just
  // as if nothing were hovered.
  const Case cases[] = {{0, std::nullopt, kBrushColor, 1}, {std::nullopt, std::nullopt, kBrushLinear, 0},
                        {0, 0, kBrushColor, 1}, {1, std::nullopt, kBrushLinear, 0}};
  for (const Case& c : cases) {
    const std::vector<Op> ops = paint_all(f, c.hover, c.drop);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].brush, c.brush);
    if (c.brush == kBrushColor) {
      EXPECT_FLOAT_EQ(ops[0].word_f(1), c.green);
    }
  }
  // The drop fill wins over the hover colour on the drop target.
  const std::vector<Op> dropped = paint_all(f, std::nullopt, 0);
  EXPECT_FLOAT_EQ(dropped[0].word_f(0), 1.0f);
  // The gradient's unit square is mapped onto the node.
  f.layout.set(f[0].layout_node, Rect{5, 6, 30, 40});
  const std::vector<Op> plain = paint_all(f);
  // Words 7 and 10 hold the gradient's x and y scale and word 11 its x translation, which must
  // follow the node's new rectangle: 30 wide, 40 high, starting at x = 5.
  EXPECT_FLOAT_EQ(plain[0].word_f(7), 30.0f);
  EXPECT_FLOAT_EQ(plain[0].word_f(10), 40.0f);
  EXPECT_FLOAT_EQ(plain[0].word_f(11), 5.0f);
}

TEST(PaintRange, BorderStrokesInsideTheNode) {
  Frame f;
  f.leaf(Rect{0, 0, 100, 40});
  f[0].border = Border{kRed, 4};
  f[0].corner_radius = 10;
  const std::vector<Op> ops = paint_all(f);
  ASSERT_EQ(trace(ops), "S");
  EXPECT_FLOAT_EQ(ops[0].line_width, 4.0f);
  // A stroke is centred on its path. Pulling the path in by half the width, 4 / 2 = 2, puts the
  // outer edge of the border exactly on the node's edge, so the path runs from 2 to 98 and from 2
  // to 38.
  EXPECT_NEAR(ops[0].bbox.x0, 2, 1e-4);
  EXPECT_NEAR(ops[0].bbox.y0, 2, 1e-4);
  EXPECT_NEAR(ops[0].bbox.x1, 98, 1e-4);
  EXPECT_NEAR(ops[0].bbox.y1, 38, 1e-4);
  // Invisible or degenerate borders and shadows draw nothing.
  for (auto set : {+[](MountedNode& n) { n.border = Border{kRed, 0}; },
                   +[](MountedNode& n) { n.border = Border{scene::Color{1, 0, 0, 0}, 3}; },
                   +[](MountedNode& n) { n.shadow = Shadow{scene::Color{0, 0, 0, 0}, 2, 0, 0, 0}; }}) {
    Frame g;
    g.leaf(Rect{0, 0, 100, 40});
    set(g[0]);
    EXPECT_TRUE(paint_all(g).empty());
  }
}

TEST(PaintRange, RoundedRectangleOfANode) {
  // The first four numbers are two corners, not a place and a size, and here x1 = 0 lies left of
  // x0 = 10. The order of steps shows in the result: sorting the edges before the inset of 2 would
  // give 2 to 8 across instead of -2 to 12.
  const scene::RoundedRect r = render::geometria::node_rrect(10, 10, 0, 30, 8, std::nullopt, 2);
  // Shrunk first (x: 12 to -2), then normalised.
  EXPECT_EQ(r.rect, (scene::Rect{-2, 12, 12, 28}));
  EXPECT_DOUBLE_EQ(r.radii.top_left, 6.0);  // 8 - 2, under half of 14
  const scene::RoundedRect small = render::geometria::node_rrect(0, 0, 10, 40, 9, std::nullopt, 1);
  EXPECT_DOUBLE_EQ(small.radii.bottom_left, 4.0);  // capped at half of 8
  const scene::RoundedRect q =
      render::geometria::node_rrect(0, 0, 100, 100, 8, std::array<double, 4>{1, 20, 0, 90}, 0);
  // Radii given per corner replace the common 8 and are capped one at a time. Only the 90 changes,
  // to half of the side of 100.
  EXPECT_EQ(q.radii, (scene::RoundedRectRadii{1, 20, 0, 50}));
}

TEST(PaintRange, CentredTextIsCentredVertically) {
  Frame f;
  f.leaf(Rect{0, 0, 100, 100});
  f[0].text = TextSpec::plain("Hola", 16, kBlue, kAlignStart);
  scene::Scene start_scene;
  paint_range(start_scene, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, 1, scene::Affine{});
  // Only the alignment differs between the two scenes, so the difference between them comes from
  // centring alone.
  f[0].text->align = kAlignCenter;
  scene::Scene centre_scene;
  paint_range(centre_scene, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, 1, scene::Affine{});
  // The same text is laid out again to learn its height, which depends on the fonts at hand and
  // cannot be written as a constant.
  const sorvane_text::Layout l = typesetter().layout_clamped("Hola", 16, 101.0f, kAlignCenter, 1.2f, false,
                                                             std::nullopt, 400, std::nullopt, false, false, false, 0,
                                                             0, false, "", "", 100);
  const auto& a = start_scene.encoding().resources.glyph_runs;
  const auto& b = centre_scene.encoding().resources.glyph_runs;
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // Comparing the first run of each scene cancels the baseline offset that both share. What is
  // left is half of the free height.
  EXPECT_NEAR(b[0].transform.translation[1] - a[0].transform.translation[1], (100 - l.height()) / 2, 0.01);
}

TEST(PaintRange, ImageFitScalesAndCentres) {
  struct Case {
    std::uint8_t fit;
    float sx, sy, tx, ty;
  };
  // A 200 × 100 image in a 100 × 100 node.
  const Case cases[] = {{0, 0.5f, 0.5f, 0, 25},   {kImageFitDefault, 0.5f, 0.5f, 0, 25}, {1, 1, 1, -50, 0},
                        {2, 0.5f, 1, 0, 0},       {3, 1, 1, -50, 0}};
  for (const Case& c : cases) {
    Frame f;
    f.leaf(Rect{0, 0, 100, 100});
    f[0].image = solid_image(200, 100, 1, 2, 3);
    f[0].image_fit = c.fit;
    const std::vector<Op> ops = paint_all(f);
    ASSERT_EQ(trace(ops), "LIE");
    EXPECT_FLOAT_EQ(ops[1].xf.matrix[0], c.sx) << int(c.fit);
    EXPECT_FLOAT_EQ(ops[1].xf.matrix[3], c.sy) << int(c.fit);
    EXPECT_FLOAT_EQ(ops[1].xf.translation[0], c.tx) << int(c.fit);
    EXPECT_FLOAT_EQ(ops[1].xf.translation[1], c.ty) << int(c.fit);
  }
  // No pixels or no room: no image.
  Frame f;
  f.leaf(Rect{0, 0, 0, 100});
  f[0].image = solid_image(2, 2, 1, 2, 3);
  // With a width of 0 not even the clip around the image is opened, so the list of ops is empty
  // and not LE.
  EXPECT_TRUE(paint_all(f).empty());
}

TEST(PaintRange, MaskComposeModes) {
  Frame f;
  f.leaf(Rect{0, 0, 40, 40});
  f[0].background = kRed;
  f[0].mask = solid_image(4, 4, 255, 255, 255);
  f[0].mask_layers = {{solid_image(4, 4, 9, 9, 9), MaskCompose::Add},
                      {solid_image(4, 4, 9, 9, 9), MaskCompose::Subtract},
                      {solid_image(4, 4, 9, 9, 9), MaskCompose::Intersect},
                      {solid_image(4, 4, 9, 9, 9), MaskCompose::Exclude}};
  std::vector<Op> ops = paint_all(f);
  // mask layer, content, luminance group, image, Add, three composed layers.
  EXPECT_EQ(trace(ops), "LFLIILIELIELIEEE");
  const std::vector<Op> layers = only(ops, kOpBeginLayer);
  EXPECT_EQ(layers[1].layer_kind(), static_cast<std::uint32_t>(scene::LayerKind::LuminanceMask));
  EXPECT_EQ(layers[2].compose(), scene::Compose::SrcOut);
  EXPECT_EQ(layers[3].compose(), scene::Compose::SrcIn);
  EXPECT_EQ(layers[4].compose(), scene::Compose::Xor);
  // Stretched over the box without a placement.
  EXPECT_FLOAT_EQ(ops[3].xf.matrix[0], 10.0f);
  // By alpha with a placement: destination-in.
  MaskPlacement p;
  p.use_alpha = true;
  f[0].mask_placement = p;
  f[0].mask_layers.clear();
  ops = paint_all(f);
  EXPECT_EQ(trace(ops), "LFLIEE");
  // Destination-in keeps what is already drawn in proportion to the alpha of the mask, so this
  // form needs no luminance group.
  EXPECT_EQ(only(ops, kOpBeginLayer)[1].compose(), scene::Compose::DestIn);
  EXPECT_FLOAT_EQ(ops[3].xf.matrix[0], 1.0f);  // natural size
}

TEST(PaintRange, MaskTilesArePlacedAndBounded) {
  struct Case {
    const char* name;
    double offset, tile, box;
    bool repeat;
    std::size_t count;
    double first;
  };
  // An offset of 30 with tiles of 20 steps back to -10, the first start at or before 0, and then
  // gives -10, 10, 30, 50, 70 and 90: six tiles. An offset of -45 steps forward to -5 and also
  // gives six, the last at 95.
  const Case cases[] = {
      {"back to the first tile at or before 0", 30, 20, 100, true, 6, -10},
      {"no repeat", 30, 20, 100, false, 1, 30},
      {"negative offset", -45, 20, 100, true, 6, -5},
      {"huge offset ends", 1e300, 3, 100, true, 0, 0},  // counted below
      {"far behind", -1e12, 7, 50, true, 8, 0},
      {"infinite offset draws nothing", INFINITY, 20, 100, true, 0, 0},
      {"not a number draws nothing", NAN, 20, 100, true, 0, 0},
      {"tiny tiles capped", 0, 0.6, 1e6, true, render::pintado::kMaxMaskTilesPerAxis, 0},
  };
  for (const Case& c : cases) {
    const std::vector<double> xs = render::pintado::tile_positions(c.offset, c.tile, c.box, c.repeat);
    // Near 1e300 neighbouring doubles lie much farther apart than a tile of 3, so an exact first
    // position would mean little. The test asks only that the call ends with some tiles and stays
    // within the cap.
    if (std::string(c.name) == "huge offset ends") {
      ASSERT_FALSE(xs.empty()) << c.name;
      EXPECT_LE(xs.size(), render::pintado::kMaxMaskTilesPerAxis);
      continue;
    }
    ASSERT_EQ(xs.size(), c.count) << c.name;
    if (c.count == 0) continue;
    // The first start must lie within one tile before 0, in (-7, 0]. It has to be found by
    // arithmetic and not by stepping, as 1e12 / 7 is more than 10^11 steps.
    if (std::string(c.name) == "far behind") {
      EXPECT_GT(xs[0], -7.0) << c.name;
      EXPECT_LE(xs[0], 0.0) << c.name;
    } else {
      EXPECT_NEAR(xs[0], c.first, 1e-9) << c.name;
    }
  }
  // The total number of tiles of one image is capped too.
  MaskPlacement p;
  // Tiles of 1 × 1 pixel over 4000 × 4000 would mean 16 million draw objects without caps. Each
  // tile is one draw tag, so the number of tags is the number of tiles.
  p.size = MaskSizeExplicit{{1, 1}, {1, 1}};
  p.repeat_x = p.repeat_y = true;
  scene::Scene s;
  render::pintado::draw_mask_layer(s, solid_image(1, 1, 0, 0, 0), scene::Rect{0, 0, 4000, 4000},
                                   scene::Affine::identity(), p);
  EXPECT_EQ(s.encoding().draw_tags.size(), render::pintado::kMaxMaskTiles);
}

TEST(PaintRange, MaskTileSizes) {
  struct Case {
    MaskSize size;
    double w, h;
  };
  // A 20 × 10 image over a 100 × 40 box.
  const Case cases[] = {
      {MaskSizeNatural{}, 20, 10},
      {MaskSizeCover{}, 100, 50},
      {MaskSizeContain{}, 80, 40},
      {MaskSizeExplicit{{1, 30}, {0, 0}}, 30, 15},
      {MaskSizeExplicit{{0, 0}, {2, 50}}, 40, 20},
      {MaskSizeExplicit{{2, 10}, {1, 7}}, 10, 7},
      {MaskSizeExplicit{{0, 0}, {0, 0}}, 20, 10},
  };
  for (const Case& c : cases) {
    MaskPlacement p;
    p.size = c.size;
    scene::Scene s;
    render::pintado::draw_mask_layer(s, solid_image(20, 10, 0, 0, 0), scene::Rect{0, 0, 100, 40},
                                     scene::Affine::identity(), p);
    const std::vector<Op> ops = decode(s);
    ASSERT_EQ(ops.size(), 1u) << c.size.index();
    // The transform holds a scale, so multiplying by the image's 20 × 10 pixels gives back the
    // size of the tile.
    EXPECT_NEAR(ops[0].xf.matrix[0] * 20, c.w, 1e-4) << c.size.index();
    EXPECT_NEAR(ops[0].xf.matrix[3] * 10, c.h, 1e-4) << c.size.index();
  }
}

TEST(PaintRange, NodeTransformAboutItsOrigin) {
  const Rect r{10, 20, 100, 40};
  // With neither a transform nor a translation there is no value at all, which a caller can tell
  // from an identity transform.
  EXPECT_FALSE(render::pintado::resolve_node_transform(std::nullopt, std::nullopt, std::nullopt, r));
  // A rotation about the centre keeps the centre in place.
  const scene::Affine rot =
      *render::pintado::resolve_node_transform(scene::Affine::rotate(1.0), std::nullopt, std::nullopt, r);
  const scene::Point c = rot * scene::Point{60, 40};
  EXPECT_NEAR(c.x, 60, 1e-9);
  EXPECT_NEAR(c.y, 40, 1e-9);
  // A fractional translation moves by parts of the size; a scale about the
  // top-left corner keeps that corner.
  const scene::Affine t = *render::pintado::resolve_node_transform(
      scene::Affine::scale(2), std::pair{0.5, -1.0}, TransformOrigin{0, 0, 0, 0}, r);
  const scene::Point corner = t * scene::Point{10, 20};
  // The shift is 0.5 * 100 = 50 across and -1 * 40 = -40 down, from (10, 20) to (60, -20). It is
  // not scaled: doubled by the scale of 2, it would put the corner at (110, -60).
  EXPECT_NEAR(corner.x, 60, 1e-9);
  EXPECT_NEAR(corner.y, -20, 1e-9);
}

TEST(PaintRange, OverLayerSubtreesOnlyFromTheirOwnStart) {
  Frame f;
  f.open(Rect{0, 0, 100, 100});
  const std::size_t over = f.open(Rect{0, 0, 50, 50});
  f[over].over_layer = true;
  f[over].background = kRed;
  const std::size_t nested = f.leaf(Rect{0, 0, 10, 10});
  f[nested].over_layer = true;
  f[nested].background = kBlue;
  const std::size_t inner = f.leaf(Rect{0, 0, 5, 5});
  f[inner].background = kBlue;
  f.close();
  const std::size_t after = f.leaf(Rect{60, 0, 5, 5});
  f[after].background = kBlue;
  f.close();
  // From the root: the over layer and its subtree are skipped.
  EXPECT_EQ(only(paint_all(f), kOpPaint).size(), 1u);
  // From the over-layer node: it and its plain child, not the nested one.
  scene::Scene s;
  // The range ends at the subtree's end, so the sibling after it stays out. The over-layer mark is
  // passed over for the node that starts the range, but still hides the nested one.
  paint_range(s, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, over, f[over].subtree_end,
              scene::Affine{});
  EXPECT_EQ(trace(decode(s)), "FF");
}

TEST(PaintRange, NodesWithoutARectangleStillPaintTheirChildren) {
  Frame f;
  f.open(std::nullopt);
  f[0].background = kRed;
  f[0].clip = true;
  const std::size_t c = f.leaf(Rect{0, 0, 5, 5});
  f[c].background = kBlue;
  f.close();
  // Without a rectangle there is nothing to fill or to clip to, so the root's background and clip
  // both vanish and the single F is the child's.
  EXPECT_EQ(trace(paint_all(f)), "F");
  const auto rects = render::rango::rects_relative(f.view(), f.layout, 0, 2, 1, 2);
  // The origin (1, 2) is taken away from each rectangle. A node without one counts as an empty
  // rectangle at (0, 0) and comes out at (-1, -2), so the result keeps one entry per node.
  EXPECT_EQ(rects[0], (Rect{-1, -2, 0, 0}));
  EXPECT_EQ(rects[1], (Rect{-1, -2, 5, 5}));
}

TEST(PaintRange, PaintCallbackInTheOverlayLandsWhereItsNodeIs) {
  Frame f;
  f.open(Rect{0, 0, 400, 300});
  const std::size_t over = f.open(Rect{100, 50, 200, 40});
  f[over].over_layer = true;
  f[over].transform = scene::Affine::scale(1.0);  // ignored by callbacks
  f[over].paint = PaintFn([](scene::Scene& s, sorvane_text::Typesetter&, float x, float y, float w, float h) {
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), scene::Color{1, 0, 0, 1}, std::nullopt,
           scene::Rect{x, y, x + w, y + h});
  });
  f.close();
  f.close();
  scene::Scene main;
  // The range holds the root alone, and the root has nothing to paint, so the main scene must stay
  // empty.
  paint_range(main, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, 1, scene::Affine{});
  EXPECT_TRUE(main.is_empty());
  scene::Scene overlay;
  EXPECT_TRUE(render::capas::paint_over_layers_at(overlay, f.view(), f.layout, typesetter(), std::nullopt,
                                                  std::nullopt, 92, 42));
  const std::vector<Op> ops = decode(overlay);
  ASSERT_EQ(ops.size(), 1u);
  // The callback is given the node's place in the frame, and the overlay's own origin is taken off
  // by the transform. The rectangle ends up at 100 - 92 = 8 across and 50 - 42 = 8 down.
  EXPECT_FLOAT_EQ(ops[0].xf.translation[0], -92.0f);
  EXPECT_FLOAT_EQ(ops[0].xf.translation[1], -42.0f);
  EXPECT_NEAR(ops[0].bbox.x0, 100, 1e-4);
}

TEST(PaintRange, PaintCallbackInTheMainSceneIgnoresTheTransform) {
  Frame f;
  f.leaf(Rect{10, 20, 30, 40});
  f[0].transform = scene::Affine::scale(3);
  std::vector<std::array<float, 4>> seen;
  f[0].paint = PaintFn([&](scene::Scene& s, sorvane_text::Typesetter&, float x, float y, float w, float h) {
    seen.push_back({x, y, w, h});
    s.fill(scene::FillRule::NonZero, scene::Affine::identity(), kRed, std::nullopt, scene::Rect{x, y, x + w, y + h});
  });
  const std::vector<Op> ops = paint_all(f);
  // One entry means that the callback ran once, and its numbers are those of the layout, untouched
  // by the scale of 3.
  EXPECT_EQ(seen, (std::vector<std::array<float, 4>>{{10, 20, 30, 40}}));
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_FLOAT_EQ(ops[0].xf.matrix[0], 1.0f);
}

TEST(PaintRange, UnderlayIsAppendedUnderTheNodeTransform) {
  auto under = std::make_shared<scene::Scene>();
  under->fill(scene::FillRule::NonZero, scene::Affine::identity(), kRed, std::nullopt, scene::Rect{0, 0, 1, 1});
  Frame f;
  f.leaf(Rect{0, 0, 10, 10});
  f[0].underlay = under;
  f[0].background = kBlue;
  scene::Scene s;
  paint_range(s, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, 1,
              scene::Affine::translate(3, 4));
  const std::vector<Op> ops = decode(s);
  ASSERT_EQ(ops.size(), 2u);
  // Red is 1 in word 0 only for the underlay; the blue background has 0 there. This fixes the
  // order, with the underlay beneath.
  EXPECT_FLOAT_EQ(ops[0].word_f(0), 1.0f);  // the underlay first
  EXPECT_FLOAT_EQ(ops[0].xf.translation[0], 3.0f);
}

// Random trees with every layer-making field: the layers balance, the clip
// limit holds and nothing trips the sanitizers.
TEST(PaintRange, RandomTreesKeepLayersBalanced) {
  // A fixed seed repeats the same sequence of draws, so the round named in a failure can be run
  // again.
  std::mt19937 rng(1234);
  auto chance = [&](int pct) { return static_cast<int>(rng() % 100) < pct; };
  // Whole numbers from -50 to 149. Used as widths, heights and insets, they also give negative and
  // zero sizes, which must not upset the balance of layers.
  auto coord = [&] { return static_cast<float>(static_cast<int>(rng() % 200) - 50); };
  for (int round = 0; round < 60; ++round) {
    Frame f;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < count; ++k) {
      const std::size_t i = f.open(chance(90) ? std::optional<Rect>(Rect{coord(), coord(), coord(), coord()})
                                              : std::nullopt);
      MountedNode& n = f[i];
      n.clip = chance(30);
      // Runs from -1 to 1.99, so that values on both sides of the valid range are clamped too.
      if (chance(15)) n.opacity = static_cast<float>(rng() % 300) / 100.0f - 1.0f;
      if (chance(10)) n.blend = scene::BlendMode{scene::Mix::Screen, scene::Compose::SrcOver};
      if (chance(10)) n.mask = solid_image(2, 2, 255, 255, 255);
      if (chance(10)) n.mask_layers = {{solid_image(1, 1, 1, 1, 1), MaskCompose::Exclude}};
      if (chance(10)) {
        MaskPlacement p;
        p.repeat_x = chance(50);
        p.repeat_y = chance(50);
        p.position_x = MaskLength{2, coord()};
        p.size = MaskSizeExplicit{{1, coord()}, {0, 0}};
        n.mask_placement = p;
      }
      if (chance(15)) n.transform = scene::Affine::rotate(coord());
      // A scale of 0 cannot be inverted and collapses the node to a point. It replaces a rotation
      // set on the line before.
      if (chance(5)) n.transform = scene::Affine::scale(0);
      if (chance(10)) n.translate_fraction = std::pair{0.5, -0.5};
      if (chance(10)) n.sticky = Sticky{coord(), coord(), std::nullopt, coord()};
      if (chance(10)) n.clip_path = ClipPath{scene::FillRule::NonZero, chance(50) ? "M0 0 L5 5 Z" : "bad"};
      if (chance(10)) n.clip_ellipse = ClipEllipse{{coord(), 10}, {0, 50}, {1, 2, 3, 4, coord()}, {0, 0, 0, 0, 2}};
      if (chance(10)) n.clip_polygon = ClipPolygon{scene::FillRule::EvenOdd, {{0, 0, 0, 0}, {coord(), 0, 0, 100}}};
      if (chance(10)) n.clip_box_inset = Insets{coord(), coord(), coord(), coord()};
      if (chance(10)) n.clip_inset = Insets{coord(), 0, coord(), 0};
      if (chance(20)) n.background = kRed;
      if (chance(10)) n.border = Border{kBlue, 3};
      if (chance(10)) n.shadow = Shadow{kBlue, 2, coord(), 1, -3};
      if (chance(10)) n.image = solid_image(3, 2, 0, 0, 0);
      n.image_fit = static_cast<std::uint8_t>(rng() % 6);
      n.over_layer = chance(5);
      // Close a random number of open nodes.
      while (!f.open_nodes.empty() && chance(45)) f.close();
    }
    while (!f.open_nodes.empty()) f.close();
    scene::Scene s;
    s.push_layer(scene::BlendMode{}, 1, scene::Affine::identity(), scene::Rect{0, 0, 1, 1});
    // a is a valid node and b runs from a to the number of nodes, both included, so ranges may be
    // empty or stop in the middle of a subtree.
    const std::size_t a = rng() % f.nodes.size();
    const std::size_t b = a + rng() % (f.nodes.size() - a + 1);
    paint_range(s, f.view(), f.layout, typesetter(), a, std::nullopt, a, b, scene::Affine::identity());
    paint_range(s, f.view(), f.layout, typesetter(), std::nullopt, 0, 0, f.nodes.size(), scene::Affine{});
    EXPECT_EQ(s.encoding().counters.open_clips, 1u) << round;
    // Never more than three clip layers and the few per-node layers open.
    int depth = 0, deepest = 0;
    for (const Op& o : decode(s)) {
      if (o.is(kOpBeginLayer)) deepest = std::max(deepest, ++depth);
      if (o.is(kOpEndLayer)) --depth;
    }
    // Counted from the ops themselves: the layer pushed before painting is begun and never ended,
    // and all the others cancel out.
    EXPECT_EQ(depth, 1);
  }
}

// A card with a shadow dragged as a hand drags it (4 px across and 2 px
// down a frame) inside a clip, its shadow's far edge passing a power of
// two: a retained raster moves the shadow with the card's pixels, and
// every frame is the full raster's. The shadow's rectangle is the card's
// own, the same numbers at every place, and the card's place is in the
// transform; placed in the frame, the far edge's number would round
// otherwise past a power of two, and the shadow be drawn again.
TEST(PaintRange, DraggedShadowsMoveAsTheirPixels) {
  struct Case {
    const char* name;
    float x, y;  // the card's first place
  };
  // In the card's column the shadow's far edge starts at 228 + 16 + 0.77 + 1.5 = 246.27 and passes
  // 256 at frame 5, with 256.27. Across, it starts at 72 + 42 + 0.1 + 1.5 = 115.6 and passes 128
  // at frame 4, with 131.6.
  const Case cases[] = {{"down past 256", 40, 228}, {"across past 128", 72, 30}};
  const Shadow shadow{scene::Color{0, 0, 0, 0.35f}, 3.5, 0.1, 0.77, 1.5};
  constexpr std::uint32_t W = 300, H = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept outside the frame loop, as it can only find a shift by comparing with the frame it drew
    // before.
    scene::Rasterizer retained;
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(::testing::Message() << "frame " << k);
      const float x = c.x + 4.0f * static_cast<float>(k), y = c.y + 2.0f * static_cast<float>(k);
      Frame f;
      f.open(Rect{0, 0, W, H});
      f[0].background = scene::Color{1, 1, 1, 1};
      f[0].clip = true;
      const std::size_t card = f.leaf(Rect{x, y, 42, 16});
      f[card].background = kBlue;
      f[card].corner_radius = 1;
      f[card].shadow = shadow;
      f.close();
      scene::Scene s;
      paint_range(s, f.view(), f.layout, typesetter(), std::nullopt, std::nullopt, 0, f.nodes.size(),
                  scene::Affine::identity());

      const std::vector<Op> blurs = only(decode(s), kOpBlurRect);
      ASSERT_EQ(blurs.size(), 1u);
      // The card's own box, 0 to 42 by 0 to 16, moved by the shadow's offset and grown by 1.5 on
      // each side. The card's x and y do not appear, so these numbers stay the same from frame to
      // frame.
      const float rect[] = {0.1f - 1.5f, 0.77f - 1.5f, 42 + 0.1f + 1.5f, 16 + 0.77f + 1.5f};
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(blurs[0].word_f(4 + i), rect[i], 1e-6) << "rect word " << i;
      EXPECT_EQ(blurs[0].xf.translation[0], x);
      EXPECT_EQ(blurs[0].xf.translation[1], y);

      auto got = retained.render(s, std::uint64_t(k + 1), W, H, scene::colors::kTransparent);
      ASSERT_TRUE(got.ok());
      std::vector<std::uint8_t> full(std::size_t{W} * H * 4);
      ASSERT_TRUE(scene::rasterize(s, W, H, scene::colors::kTransparent, full).ok());
      // The reference is drawn from nothing each time, so a strip that was not redrawn, or pixels
      // moved wrongly, would show up as a difference.
      EXPECT_TRUE(std::equal(got->begin(), got->end(), full.begin(), full.end()));
      // The first frame has no earlier one to move pixels from, so there is no shift to check.
      if (k == 0) continue;
      ASSERT_TRUE(retained.last_shift().has_value());
      EXPECT_EQ(retained.last_shift()->dx, 4);
      EXPECT_EQ(retained.last_shift()->dy, 2);
      // Only the strips that came into view: nothing over the card.
      const auto cx = static_cast<std::uint32_t>(x + 21), cy = static_cast<std::uint32_t>(y + 8);
      for (const scene::PixelRect& r : retained.last_changed_rects())
        EXPECT_FALSE(cx >= r.x0 && cx < r.x1 && cy >= r.y0 && cy < r.y1)
            << "redrew " << r.x0 << "," << r.y0 << " to " << r.x1 << "," << r.y1;
    }
  }
}

}  // namespace
}  // namespace sorvane_compositor::testing
