#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scene/raster.hpp"
#include "sorvane_compositor/render/invariantes.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/retenido.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_widget_lazy_list/lazy_list.hpp"

namespace ll = sorvane_widget_lazy_list;
namespace sc = sorvane_compositor;

namespace {

using W = ll::Window;

TEST(Window, FixedRows) {
  struct Case {
    std::size_t count;
    float row, offset, viewport;
    std::size_t overscan;
    W want;
  } cases[] = {
      {40, 74, 0, 400, 3, {0, 9, 0}},
      {40, 74, 1000, 400, 3, {10, 12, 740}},
      {40, 74, -50, 400, 0, {0, 6, 0}},
      {40, 74, 2560, 400, 3, {31, 9, 2294}},  // the end: no rows past the count
      {0, 74, 0, 400, 3, {}},
      {40, 0, 0, 400, 3, {}},
      {40, 74, 0, 0, 3, {}},
      {3, 74, 0, 400, SIZE_MAX, {0, 3, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ll::visible_window(c.count, c.row, c.offset, c.viewport, c.overscan), c.want)
        << c.count << " " << c.offset;
}

TEST(Window, VariedAndSections) {
  const float tops[] = {0, 10, 30, 60};
  EXPECT_EQ(ll::visible_window_varied(tops, 12, 10, 0), (W{1, 1, 10}));
  EXPECT_EQ(ll::visible_window_varied(std::span<const float>(tops, 1), 0, 10, 0), W{});

  const std::size_t counts[] = {3, 2};
  const auto st = ll::section_tops(counts, 10, 20);
  EXPECT_EQ(st.tops, (std::vector<float>{0, 50}));
  EXPECT_EQ(st.total, 90.0f);
  // Inside a section's items the header sticks at the top; near the end it
  // slides up by the overlap.
  EXPECT_EQ(ll::sticky_section(counts, 10, 20, 25), (std::pair<std::size_t, float>{0, 0}));
  EXPECT_EQ(ll::sticky_section(counts, 10, 20, 40), (std::pair<std::size_t, float>{0, -10}));
  EXPECT_EQ(ll::sticky_section(counts, 0, 20, 40), std::nullopt);

  const auto entries = ll::sections_window(counts, 10, 20, 35, 30, 0);
  const std::vector<ll::SectionEntry> want{ll::ItemEntry{0, 1, 30}, ll::ItemEntry{0, 2, 40},
                                           ll::HeaderEntry{1, 50}};
  EXPECT_EQ(entries, want);
}

TEST(Handlers, WheelAndTrack) {
  struct Case {
    const char* name;
    float dy, offset, largest;
    std::optional<float> delta;
    float rest_y;
  } cases[] = {
      {"up at the top: all handed back", -1, 0, 600, std::nullopt, -1},
      {"down at the end: all handed back", 2, 600, 600, std::nullopt, 2},
      {"more than the room: the room, rest in lines", 3, 500, 600, 100, 44.0f / 48.0f},
      {"inside the range", 1, 100, 600, 48, 0},
      {"fits in the viewport: nothing", 1, 0, 0, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    const auto s = ll::detail::wheel_step(c.dy, 48, c.offset, c.largest);
    EXPECT_EQ(s.delta, c.delta) << c.name;
    EXPECT_FLOAT_EQ(s.rest_y, c.rest_y) << c.name;
  }
  EXPECT_EQ(ll::detail::track_click(10, 100, 50, 400), -360.0f);
  EXPECT_EQ(ll::detail::track_click(151, 100, 50, 400), 360.0f);
  EXPECT_EQ(ll::detail::track_click(100, 100, 50, 400), std::nullopt);  // the thumb's edges
  EXPECT_EQ(ll::detail::track_click(150, 100, 50, 400), std::nullopt);
  EXPECT_EQ(ll::detail::track_click(10, 100, 50, 0), std::nullopt);
}

struct Msg {
  float delta;
  bool operator==(const Msg&) const = default;
};

sc::View<Msg> build(std::size_t count, float offset) {
  return ll::lazy_list_fixed<Msg>(
      count, 74, offset, 400, 3,
      [](std::size_t i) {
        sc::View<Msg> card;
        card.style.size.height = boxlayout::Dimension::length(64);
        return std::move(card).text("fila " + std::to_string(i), 17, scene::colors::kWhite);
      },
      sorvane_widget_scroll::ScrollPalette{}, [](float d) { return Msg{d}; });
}

TEST(LazyList, BuildsOnlyTheWindowAtItsPlace) {
  sorvane_layout::LayoutTree tree;
  auto mounted = sc::render::montaje::mount(tree, build(40, 1000));
  auto layout = tree.compute(mounted.root, 960, 540);
  ASSERT_TRUE(layout);
  std::vector<std::string> texts;
  std::vector<float> ys;
  for (const auto& n : mounted.nodes) {
    if (!n.text) continue;
    texts.push_back(n.text->text);
    ys.push_back(layout->get(n.layout_node)->y);
  }
  ASSERT_EQ(texts.size(), 12u);
  EXPECT_EQ(texts.front(), "fila 10");
  EXPECT_EQ(texts.back(), "fila 21");
  // Row i sits at i * 74 - offset inside the viewport.
  EXPECT_FLOAT_EQ(ys.front(), 740.0f - 1000.0f);
  EXPECT_FLOAT_EQ(ys[1] - ys[0], 74.0f);

  // Viewport, then the content column, then rows; the track and thumb last.
  const auto& root = mounted.nodes[0];
  EXPECT_TRUE(root.clip);
  EXPECT_EQ(*layout->get(root.layout_node), (sorvane_layout::Rect{0, 0, 960, 400}));
  const auto& thumb = mounted.nodes.back();
  const auto& track = mounted.nodes[mounted.size() - 2];
  const auto g = sorvane_widget_scroll::thumb_geometry(1000, 40 * 74, 400);
  EXPECT_EQ(*layout->get(track.layout_node), (sorvane_layout::Rect{950, 0, 10, 400}));
  EXPECT_EQ(layout->get(thumb.layout_node)->h, std::round(g.length));
  EXPECT_FLOAT_EQ(thumb.background->a, 0.55f);
  EXPECT_TRUE(thumb.hover_background.has_value());

  // The handlers carry this frame's values.
  const auto& wheel = mounted.handlers[0].on_scroll_take;
  ASSERT_TRUE(wheel);
  const auto taken = wheel(0.5f, 1.0f);
  EXPECT_EQ(taken.message, Msg{48});
  EXPECT_EQ(taken.rest_x, 0.5f);
  const auto& drag = mounted.handlers.back().draggable;
  EXPECT_EQ(drag(0, 0, 10), Msg{10 * g.ratio});
  EXPECT_EQ(drag(1, 0, 0), std::nullopt);
  const auto& click = mounted.handlers[mounted.size() - 2].on_click_at;
  EXPECT_EQ(click(5, 0, 10, 400), Msg{-360});
}

// A card 64 high whose label box (20.6 high) is centred in it, 21.7 below
// its top: a box at a fractional place inside a box that moves. Its text is
// centred in the label's box, so its baseline is at a fraction of a pixel too.
sc::View<Msg> card_with_label(std::size_t) {
  sc::View<Msg> label;
  label.style.size = {boxlayout::Dimension::length(200), boxlayout::Dimension::length(20.6f)};
  label = std::move(label).text("fila", 14, scene::colors::kWhite);
  sc::View<Msg> card;
  card.style.size.height = boxlayout::Dimension::length(64);
  card.style.align_items = boxlayout::AlignItems::Center;
  std::vector<sc::View<Msg>> one;
  one.push_back(std::move(label));
  return std::move(card).children(std::move(one));
}

// Touchpads scroll by fractions of a pixel. Wherever the offset stands, every
// box of the content keeps its whole-pixel distance to the others (the label
// to its card, as at a whole offset), the label's glyphs keep their origin
// and their ink at one distance from the card's top, and what is shown is
// within half a pixel of the offset.
TEST(LazyList, ContentHoldsStillUnderFractionalOffsets) {
  static sorvane_text::Typesetter ts;
  struct Seen {
    sorvane_layout::Rect card, label;
    double origin_dy = 0;             // the first glyph's origin below the card's top
    std::vector<std::uint8_t> pixels;  // the card drawn with its top left at (0, 0)
  };
  const auto at = [](float offset) {
    sorvane_layout::LayoutTree tree;
    auto mounted = sc::render::montaje::mount(
        tree, ll::lazy_list_fixed<Msg>(2000, 74, offset, 400, 3, card_with_label, sorvane_widget_scroll::ScrollPalette{},
                                       [](float d) { return Msg{d}; }));
    auto layout = tree.compute(mounted.root, 960, 540);
    EXPECT_TRUE(layout);
    // Pre-order: viewport, column, then (wrapper, card, label) per row from
    // the window's first row, 10 at these offsets: row 14 is in view.
    const std::size_t card = 2 + (14 - 10) * 3 + 1;
    Seen seen{*layout->get(mounted.nodes[card].layout_node), *layout->get(mounted.nodes[card + 1].layout_node)};
    scene::Scene s;
    sc::render::rango::paint_range(s, mounted, *layout, ts, std::nullopt, std::nullopt, card + 1, card + 2,
                                   scene::Affine::identity());
    const auto& res = s.encoding().resources;
    EXPECT_FALSE(res.glyph_runs.empty());
    if (res.glyph_runs.empty()) return seen;
    const scene::Glyph& g = res.glyphs.at(res.glyph_runs[0].glyphs_begin);
    seen.origin_dy = (scene::to_affine(res.glyph_runs[0].transform) * scene::Point{g.x, g.y}).y - seen.card.y;

    scene::Scene own;
    sc::render::rango::paint_range(own, mounted, *layout, ts, std::nullopt, std::nullopt, card, card + 2,
                                   scene::Affine::translate(-seen.card.x, -seen.card.y));
    seen.pixels.resize(std::size_t{240} * 64 * 4);
    EXPECT_TRUE(scene::rasterize(own, 240, 64, scene::Color{0, 0, 0, 1}, seen.pixels).ok());
    return seen;
  };
  const Seen whole = at(1000.0f);
  ASSERT_EQ(whole.card.y, 14 * 74 - 1000.0f);
  // The case this guards: the label sits at a fraction inside the card and
  // its baseline at a fraction inside the label.
  ASSERT_NE(whole.origin_dy, std::round(whole.origin_dy));
  ASSERT_TRUE(std::any_of(whole.pixels.begin(), whole.pixels.end(), [](std::uint8_t v) { return v != 0 && v != 255; }));
  for (int tenth = 0; tenth <= 40; ++tenth) {
    const float offset = 1000.0f + static_cast<float>(tenth) / 10.0f;
    const Seen s = at(offset);
    EXPECT_EQ(s.label.y - s.card.y, whole.label.y - whole.card.y) << "offset " << offset;
    EXPECT_EQ(s.label.h, whole.label.h) << "offset " << offset;
    EXPECT_EQ(s.card.h, whole.card.h) << "offset " << offset;
    EXPECT_NEAR(s.origin_dy, whole.origin_dy, 1e-9) << "offset " << offset;
    EXPECT_TRUE(s.pixels == whole.pixels) << "offset " << offset;
    EXPECT_LE(std::fabs(s.card.y - (14 * 74 - offset)), 0.5f) << "offset " << offset;
  }
}

TEST(LazyList, ShortListHasNoScrollbar) {
  sorvane_layout::LayoutTree tree;
  auto mounted = sc::render::montaje::mount(tree, build(3, 0));
  EXPECT_EQ(mounted.size(), 2u + 3u * 2u);  // viewport, column, 3 x (wrapper, card)
  const auto taken = mounted.handlers[0].on_scroll_take(0, 2);
  EXPECT_FALSE(taken.message);
  EXPECT_EQ(taken.rest_y, 2.0f);
}

// A row as the program draws one: a card of two one-line texts that cut
// with an ellipsis, beside a button.
sc::View<Msg> card_of(const std::string& name, const std::string& detail) {
  auto one_line = [](std::string t, float size) {
    sc::View<Msg> v = sc::View<Msg>().text(std::move(t), size, scene::colors::kWhite);
    v.text_spec()->max_lines = 1;
    v.text_spec()->ellipsis = true;
    v.text_spec()->break_anywhere = true;
    v.style.min_size.width = boxlayout::Dimension::zero();
    return v;
  };
  sc::View<Msg> texts;
  texts.style.flex_direction = boxlayout::FlexDirection::Column;
  texts.style.min_size.width = boxlayout::Dimension::zero();
  texts.child_views.push_back(one_line(name, 17));
  texts.child_views.push_back(one_line(detail, 13));
  sc::View<Msg> button = sc::View<Msg>().text("Tomar", 14, scene::colors::kWhite);
  button.style.padding = {boxlayout::LengthPercentage::length(8), boxlayout::LengthPercentage::length(8),
                          boxlayout::LengthPercentage::length(4), boxlayout::LengthPercentage::length(4)};
  sc::View<Msg> card;
  card.style.size = {boxlayout::Dimension::percent(100), boxlayout::Dimension::length(64)};
  card.style.align_items = boxlayout::AlignItems::Center;
  card.style.justify_content = boxlayout::AlignContent::SpaceBetween;
  card.child_views.push_back(std::move(texts));
  card.child_views.push_back(std::move(button));
  return card;
}

// Seeded wheel steps over lists of hostile rows: the frame mounted on the
// kept tree and laid out with the typesetter lays every box out as the same
// view mounted on a new tree does, bit for bit. Steps are whole rows,
// fractions, NaN, infinities and huge jumps; the windows vary.
// ORMEL_LAZY_LIST_SEQUENCES scales the run.
TEST(LazyList, ScrolledFramesOnAKeptTreeLayOutAsFreshOnes) {
  const char* env = std::getenv("ORMEL_LAZY_LIST_SEQUENCES");
  const int sequences = env != nullptr ? std::atoi(env) : 6;
  static sorvane_text::Typesetter ts;
  const std::string hostile[] = {"",
                                 std::string("nul\0dentro", 11),
                                 "\xe2\x80\x8b\xe2\x80\x8b\xe2\x80\x8b",
                                 "\x01\x1b[2J\x7f",
                                 "\xff\xfe\xc3(",
                                 "\xcc\x81\xcc\x81 marca",
                                 std::string(400, 'W'),
                                 "una lista de objetos compartidos del barrio con nombres largos",
                                 "igual",
                                 "igual"};
  const float steps[] = {74, -74, 222, -148, 0.5f, -13.25f, 7400, -1e9f, 1e30f, NAN, INFINITY, -INFINITY};
  const float widths[] = {960, 320, 1e-3f};
  const float heights[] = {540, 120, 0};
  for (int seq = 0; seq < sequences; ++seq) {
    std::mt19937 rng(44'100 + static_cast<std::uint32_t>(seq));
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::size_t count = 1 + pick(300);
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0; i < count; ++i)
      rows.emplace_back(pick(3) == 0 ? hostile[pick(std::size(hostile))] : "objeto " + std::to_string(i),
                        pick(4) == 0 ? hostile[pick(std::size(hostile))] : "en el barrio");
    const float width = widths[pick(std::size(widths))];
    const float height = heights[pick(std::size(heights))];
    const float viewport = pick(2) == 0 ? 400.0f : 400.0f * static_cast<float>(pick(100)) / 37.0f;
    auto build = [&](float offset) {
      return ll::lazy_list_fixed<Msg>(
          count, 74, offset, viewport, 3, [&](std::size_t i) { return card_of(rows[i].first, rows[i].second); },
          sorvane_widget_scroll::ScrollPalette{}, [](float d) { return Msg{d}; });
    };
    sorvane_layout::LayoutTree tree;
    std::optional<sc::render::retenido::RetainedLayout> retained;
    std::optional<sc::Mounted<Msg>> previous;
    std::optional<sorvane_layout::ComputedLayout> layout;
    sc::render::medicion::TypesetterMeasure measure{ts};
    float offset = 0;
    for (int frame = 0; frame < 10; ++frame) {
      if (frame > 0) offset += steps[pick(std::size(steps))];
      if (!std::isfinite(offset)) offset = pick(2) == 0 ? 0.0f : 74.0f * static_cast<float>(pick(count));
      auto r = sc::render::retenido::mount_incremental_reciclando(tree, build(offset), std::move(retained),
                                                                   std::move(previous));
      retained = std::move(r.retained);
      previous = std::move(r.mounted);
      ASSERT_EQ(tree.size(), previous->nodes.size()) << seq << " " << frame;
      auto cb = sc::render::medicion::text_measure_callback(previous->text_measures, measure);
      auto laid = tree.compute_with_measure_reciclando(previous->root, width, height, cb, std::move(layout));
      ASSERT_TRUE(laid);
      layout = std::move(*laid);

      sorvane_layout::LayoutTree fresh_tree;
      auto fresh = sc::render::montaje::mount(fresh_tree, build(offset));
      auto fresh_cb = sc::render::medicion::text_measure_callback(fresh.text_measures, measure);
      auto fresh_laid = fresh_tree.compute_with_measure_reciclando(fresh.root, width, height, fresh_cb, std::nullopt);
      ASSERT_TRUE(fresh_laid);
      ASSERT_EQ(sc::render::rect_bits(previous->view(), *layout), sc::render::rect_bits(fresh.view(), *fresh_laid))
          << "seed " << 44'100 + seq << " frame " << frame << " offset " << offset;
    }
  }
}

}  // namespace
