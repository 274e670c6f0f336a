// The browser oracle: fixtures of fixed-size boxes whose rectangles headless
// Chromium computed once (tests/oracle/generate.py writes expected.json);
// the engine must place every box within a browser layout unit, and, with
// rounding on, on the browser's edges rounded to whole pixels.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "boxlayout/layout_tree.hpp"

namespace {

using boxlayout::Dimension;
using boxlayout::LengthPercentage;
using boxlayout::Style;
using nlohmann::json;

std::vector<std::string> words(const std::string& v) {
  std::istringstream in(v);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Dimension dimension(const std::string& v) {
  if (v == "auto") return Dimension::automatic();
  if (v.ends_with("%")) return Dimension::percent(std::stof(v.substr(0, v.size() - 1)));
  if (v.ends_with("px")) return Dimension::length(std::stof(v.substr(0, v.size() - 2)));
  ADD_FAILURE() << "unsupported length " << v;
  return Dimension::automatic();
}

LengthPercentage length_percentage(const std::string& v) {
  const Dimension d = dimension(v);
  return d.kind == Dimension::Kind::Percent ? LengthPercentage::percent(d.value) : LengthPercentage::length(d.value);
}

// CSS's one-to-four-value shorthand for the edges.
template <class T, class F>
boxlayout::Rect<T> edges(const std::string& v, F parse) {
  auto w = words(v);
  if (w.size() == 1) w = {w[0], w[0], w[0], w[0]};
  if (w.size() == 2) w = {w[0], w[1], w[0], w[1]};
  if (w.size() == 3) w = {w[0], w[1], w[2], w[1]};
  return {parse(w[3]), parse(w[1]), parse(w[0]), parse(w[2])};  // top right bottom left
}

boxlayout::AlignItems align_items(const std::string& v) {
  using A = boxlayout::AlignItems;
  if (v == "start") return A::Start;
  if (v == "end") return A::End;
  if (v == "flex-start") return A::FlexStart;
  if (v == "flex-end") return A::FlexEnd;
  if (v == "center") return A::Center;
  if (v == "baseline") return A::Baseline;
  return A::Stretch;
}

boxlayout::AlignContent align_content(const std::string& v) {
  using A = boxlayout::AlignContent;
  if (v == "start") return A::Start;
  if (v == "end") return A::End;
  if (v == "flex-start") return A::FlexStart;
  if (v == "flex-end") return A::FlexEnd;
  if (v == "center") return A::Center;
  if (v == "space-between") return A::SpaceBetween;
  if (v == "space-around") return A::SpaceAround;
  if (v == "space-evenly") return A::SpaceEvenly;
  return A::Stretch;
}

Style style_of(const json& decls) {
  Style s;
  for (const auto& [key, value_json] : decls.items()) {
    const std::string v = value_json.get<std::string>();
    if (key == "width") s.size.width = dimension(v);
    else if (key == "height") s.size.height = dimension(v);
    else if (key == "min-width") s.min_size.width = dimension(v);
    else if (key == "min-height") s.min_size.height = dimension(v);
    else if (key == "max-width") s.max_size.width = dimension(v);
    else if (key == "max-height") s.max_size.height = dimension(v);
    else if (key == "flex-basis") s.flex_basis = dimension(v);
    else if (key == "flex-grow") s.flex_grow = std::stof(v);
    else if (key == "flex-shrink") s.flex_shrink = std::stof(v);
    else if (key == "left") s.inset.left = dimension(v);
    else if (key == "right") s.inset.right = dimension(v);
    else if (key == "top") s.inset.top = dimension(v);
    else if (key == "bottom") s.inset.bottom = dimension(v);
    else if (key == "margin") s.margin = edges<Dimension>(v, dimension);
    else if (key == "margin-left") s.margin.left = dimension(v);
    else if (key == "margin-right") s.margin.right = dimension(v);
    else if (key == "margin-top") s.margin.top = dimension(v);
    else if (key == "margin-bottom") s.margin.bottom = dimension(v);
    else if (key == "padding") s.padding = edges<LengthPercentage>(v, length_percentage);
    else if (key == "padding-top") s.padding.top = length_percentage(v);
    else if (key == "padding-bottom") s.padding.bottom = length_percentage(v);
    else if (key == "border-width") s.border = edges<LengthPercentage>(v, length_percentage);
    else if (key == "gap") {
      const auto w = words(v);
      s.gap.height = length_percentage(w[0]);  // row gap first
      s.gap.width = length_percentage(w.size() > 1 ? w[1] : w[0]);
    } else if (key == "flex-direction") {
      using D = boxlayout::FlexDirection;
      s.flex_direction = v == "column" ? D::Column : v == "row-reverse" ? D::RowReverse
                         : v == "column-reverse" ? D::ColumnReverse : D::Row;
    } else if (key == "flex-wrap") {
      using W = boxlayout::FlexWrap;
      s.flex_wrap = v == "wrap" ? W::Wrap : v == "wrap-reverse" ? W::WrapReverse : W::NoWrap;
    } else if (key == "align-items") s.align_items = align_items(v);
    else if (key == "align-self") s.align_self = align_items(v);
    else if (key == "align-content") s.align_content = align_content(v);
    else if (key == "justify-content") s.justify_content = align_content(v);
    else if (key == "position") s.position = v == "absolute" ? boxlayout::Position::Absolute : boxlayout::Position::Relative;
    else if (key == "display") {
      using D = boxlayout::Display;
      s.display = v == "none" ? D::None : v == "block" ? D::Block : v == "grid" ? D::Grid : D::Flex;
    }
    else if (key == "box-sizing") s.box_sizing = v == "content-box" ? boxlayout::BoxSizing::ContentBox : boxlayout::BoxSizing::BorderBox;
    else if (key == "aspect-ratio") s.aspect_ratio = std::stof(v);
    else if (key == "overflow") s.overflow = {boxlayout::Overflow::Hidden, boxlayout::Overflow::Hidden};
    else ADD_FAILURE() << "unsupported property " << key;
  }
  return s;
}

boxlayout::NodeId build(boxlayout::LayoutTree& tree, const json& node) {
  std::vector<boxlayout::NodeId> kids;
  if (node.contains("children")) {
    for (const auto& c : node["children"]) kids.push_back(build(tree, c));
  }
  const Style s = style_of(node.value("style", json::object()));
  return kids.empty() ? *tree.new_leaf(s) : *tree.new_with_children(s, kids);
}

void flatten(const boxlayout::LayoutTree& tree, boxlayout::NodeId id, float px, float py, bool rounded,
             std::vector<std::array<float, 4>>& out) {
  const auto l = rounded ? *tree.layout(id) : *tree.unrounded_layout(id);
  out.push_back({px + l.x, py + l.y, l.width, l.height});
  const auto kids = tree.children(id);
  for (auto c : *kids) flatten(tree, c, px + l.x, py + l.y, rounded, out);
}

json read(const char* name) {
  std::ifstream in(std::string(ORMEL_SOURCE_DIR) + "/platform/layout/tests/oracle/" + name);
  return json::parse(in);
}

// Whole pixels of a browser edge: the nearest, or either neighbour when the
// edge lies so close to a half pixel that the engine's float sums may round
// it the other way.
bool rounds_to(float got, float browser_edge) {
  const float frac = browser_edge - std::floor(browser_edge);
  if (std::abs(frac - 0.5f) < 0.05f) return got == std::floor(browser_edge) || got == std::ceil(browser_edge);
  return got == std::round(browser_edge);
}

const boxlayout::Size<boxlayout::AvailableSpace> kPage{boxlayout::AvailableSpace::definite(800),
                                                      boxlayout::AvailableSpace::definite(600)};

// Every box of every fixture within a browser layout unit of the browser's
// rectangle, and, rounded, on the browser's edges rounded to whole pixels.
void expect_browser_rectangles(const json& fixtures, const json& expected) {
  ASSERT_FALSE(fixtures.empty());
  for (const auto& f : fixtures) {
    const std::string name = f["name"];
    ASSERT_TRUE(expected.contains(name)) << name << ": regenerate the expectations";
    boxlayout::LayoutTree tree;
    tree.set_rounding(false);
    const auto root = build(tree, f["root"]);
    ASSERT_TRUE(tree.compute(root, kPage));
    std::vector<std::array<float, 4>> got;
    flatten(tree, root, 0, 0, false, got);
    const auto& want = expected[name];
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        // Chromium keeps positions in 1/64 px units.
        EXPECT_NEAR(got[i][k], want[i][k].get<float>(), 0.05f)
            << name << ", box " << i << " (pre-order), " << "xywh"[k];
      }
    }

    tree.set_rounding(true);
    ASSERT_TRUE(tree.compute(root, kPage));
    std::vector<std::array<float, 4>> rounded;
    flatten(tree, root, 0, 0, true, rounded);
    for (std::size_t i = 0; i < rounded.size(); ++i) {
      const float x = want[i][0].get<float>();
      const float y = want[i][1].get<float>();
      const float right = x + want[i][2].get<float>();
      const float bottom = y + want[i][3].get<float>();
      const auto& r = rounded[i];
      EXPECT_TRUE(rounds_to(r[0], x) && rounds_to(r[1], y) && rounds_to(r[0] + r[2], right) &&
                  rounds_to(r[1] + r[3], bottom))
          << name << ", box " << i << " rounded to " << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    }
  }
}

TEST(BrowserOracle, EngineMatchesChromiumOnEveryFixture) {
  expect_browser_rectangles(read("fixtures.json"), read("expected.json"));
}

// A few hundred small block trees with flex boxes among them, drawn from a
// fixed seed by the same command.
TEST(BrowserOracle, EngineMatchesChromiumOnRandomBlockTrees) {
  expect_browser_rectangles(read("random_fixtures.json"), read("random_expected.json"));
}

}  // namespace
