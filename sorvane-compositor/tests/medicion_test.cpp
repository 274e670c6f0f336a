/*
 * Checks how text leaves are measured, from the width limit to the sizes a full layout pass gives,
 * and what the per-second probe reports. The direct tests set measure_text_node beside layouts
 * asked of the same shared typesetter, so both sides use the same fonts and cache. The tree tests
 * mount views, build a callback from the mount's text measures and hand it to the layout. The
 * probe tests stand apart and need only frame counts and times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor {
namespace {

using render::medicion::capas_switch_value;
using render::medicion::max_width_for;
using render::medicion::measure_text_node;
using render::medicion::SondaCapas;
using sorvane_layout::AvailableSpace;
using sorvane_layout::LayoutTree;
using testing::label;
using testing::list;
using testing::TestMsg;
using testing::V;

// One instance serves the whole test program, so its cached layouts and its build counter carry
// over between tests. Compare `builds()` before and after a call; its absolute value depends on
// which tests ran earlier.
sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter ts;
  return ts;
}

TextMeasure measure_of(std::string text, float size = 16) {
  return TextMeasure::of(TextSpec::plain(std::move(text), size, {}, kAlignStart));
}

TEST(Medicion, MaximumWidthRule) {
  struct Case {
    const char* name;
    bool no_wrap;
    std::optional<float> known;
    AvailableSpace available;
    std::optional<float> expected;
  };
  // The inputs compete on purpose, so each row shows which one wins: a known 50 beside an
  // available 80 gives 51, and no_wrap leaves the limit unset although both widths are given.
  const Case cases[] = {
      {"no_wrap ignores a known width", true, 50.0f, AvailableSpace::definite(80), std::nullopt},
      {"known width plus one", false, 50.0f, AvailableSpace::definite(80), 51.0f},
      {"definite available width as is", false, std::nullopt, AvailableSpace::definite(120), 120.0f},
      {"min-content lays out at zero", false, std::nullopt, AvailableSpace::min_content(), 0.0f},
      {"max-content has no limit", false, std::nullopt, AvailableSpace::max_content(), std::nullopt},
  };
  for (const Case& c : cases) {
    TextMeasure m = measure_of("x");
    m.no_wrap = c.no_wrap;
    EXPECT_EQ(max_width_for(m, c.known, c.available), c.expected) << c.name;
  }
}

TEST(Medicion, NoWrapMeasuresTheFullLineWithTrailingSpaces) {
  auto& ts = typesetter();
  TextMeasure m = measure_of("en tu mano   ");
  m.no_wrap = true;
  // Both widths say 50, so a result above 50 can only come from no_wrap dropping the limit.
  auto size = measure_text_node(ts, m, 50.0f, AvailableSpace::definite(50));
  auto full = ts.layout_clamped(m.text, m.size, std::nullopt, m.align, m.line_height, false, std::nullopt, m.weight,
                                std::nullopt, false, false, false, 0, 0, false, "", "", 100);
  EXPECT_EQ(size.width, full.full_width());
  EXPECT_GT(full.full_width(), full.width());  // the trailing spaces count
  EXPECT_GT(size.width, 50);
}

TEST(Medicion, DefiniteWidthBreaksAtItNotOneMore) {
  auto& ts = typesetter();
  TextMeasure m = measure_of("retirado del común disponible en mano de otro", 16);
  // The 120 goes in as available width, with no known width. Passed as known it would become a
  // limit of 121, where a line may break elsewhere.
  auto size = measure_text_node(ts, m, std::nullopt, AvailableSpace::definite(120));
  auto at_120 = ts.layout_clamped(m.text, m.size, 120.0f, m.align, m.line_height, false, std::nullopt, m.weight,
                                  std::nullopt, false, false, false, 0, 0, false, "", "", 100);
  EXPECT_EQ(size.width, at_120.width());
  EXPECT_EQ(size.height, at_120.height());
  EXPECT_LE(size.width, 120);
  // The bound is 16 × 1.2 × 1.5 = 28.8, one and a half lines if a line is 1.2 times the text size,
  // so a single such line of 19.2 fails.
  EXPECT_GT(size.height, 16 * 1.2f * 1.5f);  // wrapped onto several lines
}

TEST(Medicion, MinContentPutsOneWordPerLine) {
  auto& ts = typesetter();
  TextMeasure m = measure_of("uno dos tres");
  auto one_line = measure_text_node(ts, m, std::nullopt, AvailableSpace::max_content());
  auto narrow = measure_text_node(ts, m, std::nullopt, AvailableSpace::min_content());
  EXPECT_LT(narrow.width, one_line.width);
  // Min-content gives a limit of zero, which puts the three words on three lines. The tolerance of
  // one pixel leaves room for rounding.
  EXPECT_NEAR(narrow.height, 3 * one_line.height, 1.0f);
}

TEST(Medicion, MeasuredSizeIsWhatThePainterLaysOut) {
  // The painter lays plain text out at the node's final width + 1: the
  // known-width case of the measure, and the same cached layout.
  auto& ts = typesetter();
  TextMeasure m = measure_of("⏰ vencido · en mano de otro", 14);
  for (float w : {40.0f, 90.0f, 300.0f}) {
    auto measured = measure_text_node(ts, m, w, AvailableSpace::definite(w));
    // Read after the measure and before the painter's call, so a growing count can only mean that
    // the second call built a layout of its own. That call must repeat the measure's arguments
    // exactly, the width plus one included, to find the cached one.
    std::size_t builds = ts.builds();
    auto painted = ts.layout_clamped(m.text, m.size, w + 1, m.align, m.line_height, false, std::nullopt, m.weight,
                                     std::nullopt, false, false, false, 0, 0, false, "", "", 100);
    EXPECT_EQ(ts.builds(), builds) << "the painter's layout came from the cache, w " << w;
    EXPECT_EQ(measured.width, painted.width()) << w;
    EXPECT_EQ(measured.height, painted.height()) << w;
  }
}

TEST(Medicion, LeafWithColourRunsMeasuresEmpty) {
  LayoutTree tree;
  V v = label("rojo");
  // Text with colour runs gets no entry in the mount's text measures, so the callback has nothing
  // to measure for this leaf and its width stays 0.
  v.text_spec()->runs = std::vector<sorvane_text::ColorRun>{{0, 2, {1, 0, 0, 1}}};
  auto m = render::montaje::mount(tree, testing::node(list(std::move(v))));
  render::medicion::TypesetterMeasure measure{typesetter()};
  auto cb = render::medicion::text_measure_callback(m.text_measures, measure);
  auto laid = tree.compute_with_measure_reciclando(m.root, 300, 300, cb, std::nullopt);
  ASSERT_TRUE(laid.ok());
  auto r = laid->get(m.nodes[1].layout_node);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->w, 0);
}

// The typesetter's measure without the sizes a layout keeps: every ask
// lays the text out.
struct EveryAsk {
  // Only the widths are passed on; known and available heights have no part in the size.
  sorvane_layout::Size operator()(const TextMeasure& m, sorvane_layout::KnownDimensions known,
                                  sorvane_layout::AvailableSize available) const {
    return measure_text_node(typesetter(), m, known.width, available.width);
  }
};

// Rows as a list shows them: a column of texts that shrinks to the room a
// fixed button leaves (one line each, cut with "…"), a paragraph that wraps,
// a text that never wraps, in a window of every width.
V filas() {
  std::vector<V> rows;
  for (int i = 0; i < 4; ++i) {
    // Odd rows get the long name, so the same column holds names that fit and names that must be
    // cut at the middle widths.
    V name = label("objeto " + std::to_string(i) + (i % 2 ? " con un nombre largo que no cabe" : ""), 17);
    name.text_spec()->max_lines = 1;
    name.text_spec()->ellipsis = true;
    name.text_spec()->break_anywhere = true;
    // A flex item does not shrink below its content's minimum by default. The zero minimum is
    // needed on the name and again on the column around it, or either one would hold the row wide.
    name.style.min_size.width = boxlayout::Dimension::zero();
    V texts = testing::column(list(std::move(name), label("uno dos tres cuatro cinco seis siete ocho", 13)));
    texts.style.min_size.width = boxlayout::Dimension::zero();
    V button = testing::node(list(label("Tomar")));
    // The button keeps its width, so the texts take all the shrinking.
    button.style.flex_shrink = 0;
    V row = testing::node(list(std::move(texts), std::move(button)));
    row.style.justify_content = boxlayout::AlignContent::SpaceBetween;
    rows.push_back(std::move(row));
  }
  V once = label("una línea que nunca se parte");
  once.text_spec()->no_wrap = true;
  rows.push_back(std::move(once));
  return testing::column(std::move(rows));
}

TEST(Medicion, SizesKeptWithinALayoutAreTheSizesEveryAskGives) {
  for (const float w : {0.0f, 37.0f, 120.0f, 233.5f, 480.0f, 2000.0f}) {
    // Each measure gets its own tree, so no size cached in one tree can answer for the other.
    LayoutTree kept_tree, every_tree;
    auto kept = render::montaje::mount(kept_tree, filas());
    auto every = render::montaje::mount(every_tree, filas());
    render::medicion::TypesetterMeasure measure{typesetter()};
    EveryAsk ask;
    auto kept_cb = render::medicion::text_measure_callback(kept.text_measures, measure);
    auto every_cb = render::medicion::text_measure_callback(every.text_measures, ask);
    auto a = kept_tree.compute_with_measure_reciclando(kept.root, w, 400, kept_cb, std::nullopt);
    auto b = every_tree.compute_with_measure_reciclando(every.root, w, 400, every_cb, std::nullopt);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(kept.nodes.size(), every.nodes.size());
    for (std::size_t i = 0; i < kept.nodes.size(); ++i) {
      const auto ra = a->get(kept.nodes[i].layout_node);
      const auto rb = b->get(every.nodes[i].layout_node);
      ASSERT_EQ(ra.has_value(), rb.has_value());
      // The assertion above makes both sides agree on having a rectangle, so testing one is enough
      // before reading both.
      if (!ra) continue;
      EXPECT_EQ(ra->x, rb->x) << "width " << w << " node " << i;
      EXPECT_EQ(ra->y, rb->y) << "width " << w << " node " << i;
      EXPECT_EQ(ra->w, rb->w) << "width " << w << " node " << i;
      EXPECT_EQ(ra->h, rb->h) << "width " << w << " node " << i;
    }
  }
}

TEST(SondaCapas, SwitchValues) {
  struct Case {
    std::optional<std::string> raw;
    bool on;
  };
  // "0" is compared as a whole string and not as a number: "00" is on. The byte 0xff, which can't
  // occur in UTF-8, counts as off.
  const Case cases[] = {{std::nullopt, false}, {"0", false}, {"", true}, {"1", true}, {"00", true},
                        {std::string("\xff"), false}};
  for (const Case& c : cases) EXPECT_EQ(capas_switch_value(c.raw), c.on) << (c.raw ? *c.raw : "<unset>");
}

TEST(SondaCapas, OneLinePerSecondWithTheBusiestTreeFirst) {
  SondaCapas probe;
  // 60 frames of a 40-node tree and 3 of a 7-node tree within the first second.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(probe.report(2, 1, 1, 7, static_cast<std::uint64_t>(i)));
  // Frame 10 reports 5 where the others report 3, and the line shows the largest as "prof 5".
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(probe.report(i == 10 ? 5 : 3, 2, 3, 40, 10 + static_cast<std::uint64_t>(i)));
  // The frame that completes the second is counted in its own line: 60 + 1 = 61 frames, with 60 ×
  // 2 + 0 = 120 and 60 × 3 + 0 = 180 for the images.
  auto line = probe.report(1, 0, 0, 40, 1000);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "sorvane-capas · en 1s por árbol: 40n×61 img 120/180 prof 5 | 7n×3 img 3/3 prof 2 · pico histórico 5\n");
  // Rows start again; the peak stays.
  EXPECT_FALSE(probe.report(1, 0, 0, 7, 1500));
  // The next second runs from the last line at 1000, so 1500 is silent and 2000 reports both
  // frames.
  auto next = probe.report(1, 0, 0, 7, 2000);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, "sorvane-capas · en 1s por árbol: 7n×2 img 0/0 prof 1 · pico histórico 5\n");
}

}  // namespace
}  // namespace sorvane_compositor
