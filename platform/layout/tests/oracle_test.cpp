// The browser oracle: fixtures of fixed-size boxes whose rectangles headless
// Chromium computed once (tests/oracle/generate.py writes expected.json);
// the engine must place every box within a browser layout unit, and, with
// rounding on, on the browser's edges rounded to whole pixels.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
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

// Words at the top level of a CSS value: spaces inside parentheses (and
// after commas) do not split it.
std::vector<std::string> top_level_words(const std::string& v) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char ch : v) {
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if ((ch == ' ' || (ch == ',' && depth == 1)) && depth == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      continue;
    }
    cur.push_back(ch);
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string inside_parens(const std::string& v) {
  const auto open = v.find('(');
  return v.substr(open + 1, v.rfind(')') - open - 1);
}

boxlayout::MinTrackSizing min_track(const std::string& v) {
  using K = boxlayout::MinTrackSizing::Kind;
  if (v == "auto") return {K::Auto, 0};
  if (v == "min-content") return {K::MinContent, 0};
  if (v == "max-content") return {K::MaxContent, 0};
  const Dimension d = dimension(v);
  return d.kind == Dimension::Kind::Percent ? boxlayout::MinTrackSizing{K::Percent, d.value}
                                            : boxlayout::MinTrackSizing{K::Length, d.value};
}

boxlayout::MaxTrackSizing max_track(const std::string& v) {
  using K = boxlayout::MaxTrackSizing::Kind;
  if (v.ends_with("fr")) return {K::Fraction, std::stof(v.substr(0, v.size() - 2))};
  if (v.starts_with("fit-content(")) {
    const Dimension d = dimension(inside_parens(v));
    return d.kind == Dimension::Kind::Percent ? boxlayout::MaxTrackSizing{K::FitContentPercent, d.value}
                                              : boxlayout::MaxTrackSizing{K::FitContentLength, d.value};
  }
  const boxlayout::MinTrackSizing m = min_track(v);
  return {static_cast<K>(m.kind), m.value};  // the shared kinds come first, in the same order
}

boxlayout::TrackSize track_size(const std::string& v) {
  if (v.starts_with("minmax(")) {
    std::string args = inside_parens(v);
    const auto comma = args.find(',');
    std::string a = args.substr(0, comma);
    std::string b = args.substr(comma + 1);
    while (!b.empty() && b.front() == ' ') b.erase(b.begin());
    return {min_track(a), max_track(b)};
  }
  if (v.ends_with("fr") || v.starts_with("fit-content(")) return {{}, max_track(v)};
  return {min_track(v), max_track(v)};
}

std::vector<boxlayout::TrackListEntry> track_list(const std::string& v) {
  std::vector<boxlayout::TrackListEntry> out;
  if (v == "none") return out;
  for (const auto& w : top_level_words(v)) {
    if (!w.starts_with("repeat(")) {
      out.emplace_back(track_size(w));
      continue;
    }
    const std::string args = inside_parens(w);
    const auto comma = args.find(',');
    const std::string count = args.substr(0, comma);
    boxlayout::Repeat r;
    r.count = count == "auto-fill"  ? boxlayout::RepeatCount::auto_fill()
              : count == "auto-fit" ? boxlayout::RepeatCount::auto_fit()
                                    : boxlayout::RepeatCount::times(static_cast<std::uint32_t>(std::stoi(count)));
    for (const auto& t : top_level_words(args.substr(comma + 1))) r.tracks.push_back(track_size(t));
    out.emplace_back(r);
  }
  return out;
}

boxlayout::GridPlacement placement(const std::string& v) {
  const auto w = words(v);
  if (w.empty() || w[0] == "auto") return boxlayout::GridPlacement::automatic();
  if (w[0] == "span") return boxlayout::GridPlacement::span(std::stoi(w[1]));
  return boxlayout::GridPlacement::line(std::stoi(w[0]));
}

// grid-row and grid-column: a start and an optional end after a slash.
boxlayout::GridLine grid_line(const std::string& v) {
  const auto slash = v.find('/');
  if (slash == std::string::npos) return {placement(v), boxlayout::GridPlacement::automatic()};
  return {placement(v.substr(0, slash)), placement(v.substr(slash + 1))};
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
    } else if (key == "column-gap") s.gap.width = length_percentage(v);
    else if (key == "row-gap") s.gap.height = length_percentage(v);
    else if (key == "flex-direction") {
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
    else if (key == "aspect-ratio") {
      // A number, or a width over a height ("1 / 0" is an infinite ratio).
      const auto slash = v.find('/');
      s.aspect_ratio = slash == std::string::npos ? std::stof(v)
                                                  : std::stof(v.substr(0, slash)) / std::stof(v.substr(slash + 1));
    }
    else if (key == "grid-template-columns") s.grid_template_columns = track_list(v);
    else if (key == "grid-template-rows") s.grid_template_rows = track_list(v);
    else if (key == "grid-auto-columns" || key == "grid-auto-rows") {
      std::vector<boxlayout::TrackSize> tracks;
      for (const auto& w : top_level_words(v)) tracks.push_back(track_size(w));
      (key == "grid-auto-columns" ? s.grid_auto_columns : s.grid_auto_rows) = tracks;
    } else if (key == "grid-auto-flow") {
      using F = boxlayout::GridAutoFlow;
      s.grid_auto_flow = v == "column" ? F::Column : v == "row dense" || v == "dense" ? F::RowDense
                         : v == "column dense" ? F::ColumnDense : F::Row;
    } else if (key == "grid-column") s.grid_column = grid_line(v);
    else if (key == "grid-row") s.grid_row = grid_line(v);
    else if (key == "justify-items") s.justify_items = align_items(v);
    else if (key == "justify-self") s.justify_self = align_items(v);
    else if (key == "overflow") {
      const auto o = v == "clip"      ? boxlayout::Overflow::Clip
                     : v == "visible" ? boxlayout::Overflow::Visible
                     : v == "scroll"  ? boxlayout::Overflow::Scroll
                                      : boxlayout::Overflow::Hidden;
      s.overflow = {o, o};
    }
    // Not CSS's keyword but the width the engine reserves: only the engine
    // differential's trees use it, which no browser measures.
    else if (key == "scrollbar-width") s.scrollbar_width = dimension(v).value;
    else ADD_FAILURE() << "unsupported property " << key;
  }
  return s;
}

// A leaf's stand-in text (the engine differential's trees alone have it, as
// "text": [min-content width, max-content width, line height]): it wraps
// into as many lines as its max-content width needs at the width it gets.
// A leaf's words ("words": [[word widths], line height], which the browser
// measures too) wrap as a line breaker puts them at the width the text
// gets: each line takes the words that fit, and at least one.
struct StandInText {
  float min_width;
  float max_width;
  float line_height;
  std::optional<std::vector<float>> words;
};
using Texts = std::map<boxlayout::NodeId, StandInText>;

boxlayout::Size<float> measure_text(const StandInText& t, boxlayout::KnownDimensions known,
                                    boxlayout::Size<boxlayout::AvailableSpace> available) {
  using K = boxlayout::AvailableSpace::Kind;
  float width = t.max_width;
  if (known.width) {
    width = *known.width;
  } else if (available.width.kind == K::MinContent) {
    width = t.min_width;
  } else if (available.width.kind == K::Definite) {
    width = std::fmax(t.min_width, std::fmin(t.max_width, available.width.value));
  }
  if (t.words) {
    float lines = 0;
    float line = 0;
    for (const float w : *t.words) {
      if (lines == 0 || line + w > width) {
        ++lines;
        line = 0;
      }
      line += w;
    }
    return {width, known.height.value_or(lines * t.line_height)};
  }
  const float fit = std::fmax(width, t.min_width);
  const float lines = fit > 0 ? std::fmax(1.0f, std::ceil(t.max_width / fit)) : 1.0f;
  return {width, known.height.value_or(lines * t.line_height)};
}

boxlayout::NodeId build(boxlayout::LayoutTree& tree, const json& node, Texts* texts = nullptr) {
  std::vector<boxlayout::NodeId> kids;
  if (node.contains("children")) {
    for (const auto& c : node["children"]) kids.push_back(build(tree, c, texts));
  }
  const Style s = style_of(node.value("style", json::object()));
  const auto id = kids.empty() ? *tree.new_leaf(s) : *tree.new_with_children(s, kids);
  if (texts && node.contains("text")) {
    const json& t = node["text"];
    (*texts)[id] = {t[0].get<float>(), t[1].get<float>(), t[2].get<float>(), {}};
  }
  if (texts && node.contains("words")) {
    StandInText t{0, 0, node["words"][1].get<float>(), node["words"][0].get<std::vector<float>>()};
    for (const float w : *t.words) {
      t.min_width = std::fmax(t.min_width, w);
      t.max_width += w;
    }
    (*texts)[id] = t;
  }
  return id;
}

// Every box's rectangle in pre-order, relative to the root's parent; a box
// that is not rendered (display none, or inside such a box) is all zeros, as
// the page reports it.
void flatten(const boxlayout::LayoutTree& tree, boxlayout::NodeId id, float px, float py, bool rounded,
             std::vector<std::array<float, 4>>& out, bool hidden = false) {
  hidden = hidden || (*tree.style(id))->display == boxlayout::Display::None;
  const auto l = rounded ? *tree.layout(id) : *tree.unrounded_layout(id);
  out.push_back(hidden ? std::array<float, 4>{0, 0, 0, 0} : std::array<float, 4>{px + l.x, py + l.y, l.width, l.height});
  const auto kids = tree.children(id);
  for (auto c : *kids) flatten(tree, c, px + l.x, py + l.y, rounded, out, hidden);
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

// The space a fixture is laid out in: the page, or its own `space` (a width
// and a height, null for none: the page's fixture box of auto height; the
// engine differential's trees also ask for "min-content" and "max-content").
boxlayout::Size<boxlayout::AvailableSpace> space_of(const json& fixture) {
  if (!fixture.contains("space")) return kPage;
  const json& s = fixture["space"];
  auto axis = [](const json& v) {
    if (v.is_null() || v == "max-content") return boxlayout::AvailableSpace::max_content();
    if (v == "min-content") return boxlayout::AvailableSpace::min_content();
    return boxlayout::AvailableSpace::definite(v.get<float>());
  };
  return {axis(s[0]), axis(s[1])};
}

// A fixture's `before`: what the tree goes through before the layout that
// is compared, each step a space to lay it out in ([width, height]), the
// pre-order index of a box to mark dirty, or a box's new style ({"box": its
// index, "style"}; only the engine differential's trees restyle); the
// tree's caches then hold what those layouts left, and the answer must not
// show it. `compute` lays the tree out in a space (by default without a
// measure).
using Compute = std::function<bool(boxlayout::Size<boxlayout::AvailableSpace>)>;
bool lay_out_before(boxlayout::LayoutTree& tree, boxlayout::NodeId root, const json& fixture,
                    const Compute& compute = {}) {
  if (!fixture.contains("before")) return true;
  std::vector<boxlayout::NodeId> boxes;
  auto collect = [&](auto& self, boxlayout::NodeId id) -> void {
    boxes.push_back(id);
    for (auto c : *tree.children(id)) self(self, c);
  };
  collect(collect, root);
  for (const auto& step : fixture["before"]) {
    if (step.is_number()) {
      if (!tree.mark_dirty(boxes.at(step.get<std::size_t>()))) return false;
    } else if (step.is_object()) {
      if (!tree.set_style(boxes.at(step["box"].get<std::size_t>()), style_of(step["style"]))) return false;
    } else if (!(compute ? compute(space_of(json{{"space", step}}))
                         : static_cast<bool>(tree.compute(root, space_of(json{{"space", step}}))))) {
      return false;
    }
  }
  return true;
}

// What differs between the engine and the browser on one fixture, box by
// box: every box must lie within a browser layout unit of the browser's
// rectangle ({"box", "field": x y w h, "engine", "browser"}), and, rounded,
// on the browser's edges rounded to whole pixels ({"box", "field":
// "rounded", "engine": the rounded rectangle}). A computation that fails, or
// a tree of another number of boxes, is one entry of "field" "tree".
json box_differences(const json& fixture, const json& want) {
  boxlayout::LayoutTree tree;
  tree.set_rounding(false);
  Texts texts;
  const auto root = build(tree, fixture["root"], &texts);
  auto whole_tree = [](const std::string& what) { return json::array({{{"field", "tree"}, {"what", what}}}); };
  const auto space = space_of(fixture);
  auto measure = [&](boxlayout::NodeId id, boxlayout::KnownDimensions known,
                     boxlayout::Size<boxlayout::AvailableSpace> available) {
    const auto it = texts.find(id);
    return it == texts.end() ? boxlayout::Size<float>{0, 0} : measure_text(it->second, known, available);
  };
  const Compute compute = [&](boxlayout::Size<boxlayout::AvailableSpace> in) {
    return static_cast<bool>(texts.empty() ? tree.compute(root, in) : tree.compute(root, in, measure));
  };
  if (!lay_out_before(tree, root, fixture, compute) || !compute(space)) {
    return whole_tree("the computation failed");
  }
  std::vector<std::array<float, 4>> got;
  flatten(tree, root, 0, 0, false, got);
  if (got.size() != want.size()) {
    return whole_tree(std::to_string(got.size()) + " boxes, the browser has " + std::to_string(want.size()));
  }
  json out = json::array();
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      // Chromium keeps positions in 1/64 px units.
      const float browser = want[i][k].get<float>();
      if (std::abs(got[i][k] - browser) <= 0.05f) continue;
      out.push_back({{"box", i}, {"field", std::string(1, "xywh"[k])}, {"engine", got[i][k]}, {"browser", browser}});
    }
  }

  tree.set_rounding(true);
  if (!compute(space)) return whole_tree("the rounded computation failed");
  std::vector<std::array<float, 4>> rounded;
  flatten(tree, root, 0, 0, true, rounded);
  for (std::size_t i = 0; i < rounded.size(); ++i) {
    const float x = want[i][0].get<float>();
    const float y = want[i][1].get<float>();
    const float right = x + want[i][2].get<float>();
    const float bottom = y + want[i][3].get<float>();
    const auto& r = rounded[i];
    if (rounds_to(r[0], x) && rounds_to(r[1], y) && rounds_to(r[0] + r[2], right) && rounds_to(r[1] + r[3], bottom)) {
      continue;
    }
    out.push_back({{"box", i}, {"field", "rounded"}, {"engine", {r[0], r[1], r[2], r[3]}}});
  }
  return out;
}

std::string describe(const std::string& name, const json& d) {
  std::ostringstream msg;
  msg << name;
  const std::string field = d["field"];
  if (field == "tree") {
    msg << ": " << d["what"].get<std::string>();
  } else if (field == "rounded") {
    const json& r = d["engine"];
    msg << ", box " << d["box"].get<int>() << " rounded to " << r[0].get<float>() << "," << r[1].get<float>() << " "
        << r[2].get<float>() << "x" << r[3].get<float>();
  } else {
    msg << ", box " << d["box"].get<int>() << " (pre-order), " << field << ": engine " << d["engine"].get<float>()
        << ", browser " << d["browser"].get<float>();
  }
  return msg.str();
}

std::vector<std::string> differences(const json& fixture, const json& want) {
  std::vector<std::string> out;
  for (const auto& d : box_differences(fixture, want)) out.push_back(describe(fixture["name"], d));
  return out;
}

// Whether a listed tree still differs just as its entry says: the same
// boxes and fields, the engine's numbers within a hundredth of a pixel
// (rounded edges exactly).
bool same_differences(const json& pinned, const json& now) {
  if (pinned.size() != now.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const json& a = pinned[i];
    const json& b = now[i];
    if (a.value("box", -1) != b.value("box", -1) || a["field"] != b["field"]) return false;
    if (b["field"] == "tree") {
      if (a["what"] != b["what"]) return false;
    } else if (b["field"] == "rounded") {
      if (a["engine"] != b["engine"]) return false;
    } else if (std::abs(a["engine"].get<float>() - b["engine"].get<float>()) > 0.01f) {
      return false;
    }
  }
  return true;
}

void expect_browser_rectangles(const json& fixtures, const json& expected) {
  ASSERT_FALSE(fixtures.empty());
  for (const auto& f : fixtures) {
    const std::string name = f["name"];
    ASSERT_TRUE(expected.contains(name)) << name << ": regenerate the expectations";
    for (const auto& d : differences(f, expected[name])) ADD_FAILURE() << d;
    // What a tree laid out before must give, a fresh one gives too.
    if (f.contains("before")) {
      json fresh = f;
      fresh.erase("before");
      fresh["name"] = name + ", laid out fresh";
      for (const auto& d : differences(fresh, expected[name])) ADD_FAILURE() << d;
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

// The grid algorithm: a row per behaviour of placement, track sizing,
// alignment and absolute children.
TEST(BrowserOracle, EngineMatchesChromiumOnGridFixtures) {
  expect_browser_rectangles(read("grid_fixtures.json"), read("grid_expected.json"));
}

// A few hundred small random grids with block, flex and grid items.
TEST(BrowserOracle, EngineMatchesChromiumOnRandomGridTrees) {
  expect_browser_rectangles(read("random_grid_fixtures.json"), read("random_grid_expected.json"));
}

// A few fixtures per rule that random trees found the engine missing: box
// alignment in block layout (of absolute boxes at their static position
// too), the room an absolute box's insets leave, intrinsic sizes of
// wrapping rows, grid contributions under a min-content constraint and of
// percentage min sizes, track lists the browser drops, limits carried
// through an aspect ratio and grid tracks sized through one.
TEST(BrowserOracle, EngineMatchesChromiumOnRuleFixtures) {
  expect_browser_rectangles(read("rule_fixtures.json"), read("rule_expected.json"));
}

// Baseline alignment in flex layout: items measured for their baselines
// within their min and max sizes, parts below a baseline that are negative,
// the baseline of reverse and wrap-reverse containers and the group of
// baseline items in a wrap-reverse line, absolute children of such rows,
// scroll containers' baselines kept within their boxes, and grid items of
// percentage heights in rows their content sizes.
TEST(BrowserOracle, EngineMatchesChromiumOnFlexBaselineFixtures) {
  expect_browser_rectangles(read("flex_baseline_fixtures.json"), read("flex_baseline_expected.json"));
}

// A few fixtures per rule of box layout the engine was found missing, with
// texts of words among them: grid rows sized once the columns are
// distributed, scroll containers' bars and the absolute boxes inside them,
// block containers' align-content, flexible tracks whose factors sum below
// one, texts that keep a box from collapsing or raise a ratio box.
TEST(BrowserOracle, EngineMatchesChromiumOnBoxRuleFixtures) {
  expect_browser_rectangles(read("box_rules_fixtures.json"), read("box_rules_expected.json"));
}

// A few fixtures per rule of aspect-ratio boxes the engine was found
// missing: limits carried through the ratio (and never back into the axis
// they came from), automatic minimum sizes, and stretching.
TEST(BrowserOracle, EngineMatchesChromiumOnRatioRuleFixtures) {
  expect_browser_rectangles(read("ratio_rules_fixtures.json"), read("ratio_rules_expected.json"));
}

// The known faults of the engine that a random tree may show, by the name
// generate.py gives the twin of a tree without what can show the fault.
struct Suspect {
  const char* key;
  const char* fault;
};
const Suspect kSuspects[] = {
    {"aspect-ratio", "aspect-ratio as CSS Sizing 4 defines it (automatic minimum sizes, min and max sizes through "
                     "the ratio, insets, box-sizing, content-sized ratio boxes)"},
    {"childless-grid", "a grid without children is laid out as an empty leaf, not sized by its tracks"},
    {"auto-size-absolute", "an absolute box of auto size lays its content out at the size it measured first"},
    {"grid-auto-margin", "a grid item's auto margins give way to self-alignment when it does not fit"},
    {"flex-basis", "a flex row's intrinsic width counts an item by its width, not by its flex base size"},
    {"percent-grid-row", "a percentage grid row does not resolve against the grid's height once known"},
    {"overflow-clip", "overflow:clip makes a scroll container, whose automatic minimum size is zero (CSS: only "
                      "hidden and scroll do)"},
    {"absolute-alignment", "an absolute box ignores self-alignment (its own or its parent's) inside the "
                           "inset-modified containing block"},
    {"zero-line-text", "a text of lines of no height measures as no text, so its box collapses through (a measure "
                       "tells a leaf's content by its size alone)"},
    {"flexible-tracks", "flexible tracks are sized unlike the browser's (with them made auto tracks the tree is laid "
                        "out as the browser does): beside items that span them, or whose content sets their minimum"},
};

// Why a tree differs: the first known fault whose twin (the tree without
// what can show it) the engine lays out as the browser does, or, when only
// the twin without all of them matches, those the tree has.
std::string suspected_reason(const json& fixture, const json& expected) {
  const json& twins = fixture["twins"];
  const std::string name = fixture["name"];
  std::string last;  // the first difference of the last twin tried
  auto twin_matches = [&](const std::string& key) {
    json twin = {{"name", name + " without " + key}, {"root", twins[key]}};
    const auto diffs = differences(twin, expected[twin["name"].get<std::string>()]);
    if (!diffs.empty()) last = diffs.front();
    return diffs.empty();
  };
  std::string all;
  for (const auto& suspect : kSuspects) {
    if (!twins.contains(suspect.key)) continue;
    if (twin_matches(suspect.key)) return std::string("engine fault: ") + suspect.fault;
    all += std::string(all.empty() ? "" : "; ") + suspect.fault;
  }
  if (twins.contains("all") && twin_matches("all")) return "engine fault: several of: " + all;
  // A fault of its own, to be reduced and named by hand.
  return "unclassified: " + (last.empty() ? "it has none of the known faults' triggers" : "its twins differ too, " + last);
}

json read_known_differences(const char* list_file) {
  std::ifstream in(std::string(ORMEL_SOURCE_DIR) + "/platform/layout/" + list_file);
  return json::parse(in);
}

// A set of random trees that the engine must lay out as the browser does,
// but for the trees listed in the engine's known differences
// (platform/layout/known_differences.json, or the set's own list): each with its reason and the
// boxes in which it differs, with the engine's numbers, so that a change to
// the engine that moves a listed tree in another box or by another amount
// fails as any other would. With ORMEL_LAYOUT_DIFFERING_OUT=<file> the test
// writes the set's entries afresh to the file: reasons kept, each new tree
// put down to the fault its twins show, every tree with its differences now.
void expect_random_set_but_the_listed(const char* fixtures_file, const char* expected_file,
                                      const char* list_file = "known_differences.json") {
  const json fixtures = read(fixtures_file);
  const json expected = read(expected_file);
  const json listed = read_known_differences(list_file);
  ASSERT_FALSE(fixtures.empty());
  std::map<std::string, int> differing_by_mode;
  json written = json::object();
  std::set<std::string> names;
  for (const auto& f : fixtures) {
    const std::string name = f["name"];
    names.insert(name);
    ASSERT_TRUE(expected.contains(name)) << name << ": regenerate the expectations";
    const json now = box_differences(f, expected[name]);
    const bool is_listed = listed.contains(name);
    if (now.empty()) {
      EXPECT_FALSE(is_listed) << name << " matches the browser now: drop it from the list";
      continue;
    }
    ++differing_by_mode[f["mode"].get<std::string>()];
    const std::string reason = is_listed ? listed[name]["reason"].get<std::string>() : suspected_reason(f, expected);
    written[name] = {{"reason", reason}, {"differences", now}};
    if (!is_listed) {
      ADD_FAILURE() << name << " differs and is not listed (" << now.size() << " differences): "
                    << describe(name, now.front());
      continue;
    }
    EXPECT_TRUE(reason.starts_with("engine fault: ") || reason.starts_with("left out: "))
        << name << ": a listed tree needs its reason, not \"" << reason << "\"";
    EXPECT_TRUE(same_differences(listed[name]["differences"], now))
        << name << " differs otherwise than listed; now: " << now.dump();
  }
  const std::string prefix = fixtures.front()["name"].get<std::string>().substr(0, 5);
  for (const auto& [name, entry] : listed.items()) {
    if (name.starts_with(prefix)) {
      EXPECT_TRUE(names.contains(name)) << name << " is no fixture";
    }
  }
  for (const auto& [mode, count] : differing_by_mode) {
    std::cout << fixtures_file << ": " << mode << " trees differing from the browser: " << count << "\n";
  }
  if (const char* out_path = std::getenv("ORMEL_LAYOUT_DIFFERING_OUT")) {
    std::ofstream out(out_path);
    out << "{\n";
    std::size_t i = 0;
    for (const auto& [name, entry] : written.items()) {
      out << "  " << json(name).dump() << ": " << entry.dump() << (++i < written.size() ? ",\n" : "\n");
    }
    out << "}\n";
  }
}

// A development probe: the fixtures of ORMEL_LAYOUT_PROBE_FIXTURES against
// the rectangles of ORMEL_LAYOUT_PROBE_EXPECTED (absolute paths), the name
// and first difference of each that differs printed.
TEST(BrowserOracle, DISABLED_ProbeFixtureFile) {
  const char* fixtures_path = std::getenv("ORMEL_LAYOUT_PROBE_FIXTURES");
  const char* expected_path = std::getenv("ORMEL_LAYOUT_PROBE_EXPECTED");
  ASSERT_TRUE(fixtures_path && expected_path);
  std::ifstream fixtures_in(fixtures_path);
  std::ifstream expected_in(expected_path);
  const json fixtures = json::parse(fixtures_in);
  const json expected = json::parse(expected_in);
  for (const auto& f : fixtures) {
    const json diffs = box_differences(f, expected[f["name"].get<std::string>()]);
    float largest = 0;
    for (const auto& d : diffs) {
      if (d.contains("browser")) largest = std::max(largest, std::abs(d["engine"].get<float>() - d["browser"].get<float>()));
    }
    std::cout << (diffs.empty() ? "MATCH " : "DIFFER ") << f["name"].get<std::string>() << "\t" << largest << "\t"
              << (diffs.empty() ? "" : describe(f["name"], diffs.front())) << "\n";
    // ORMEL_LAYOUT_PROBE_ALL=1 names every difference, one a line.
    if (std::getenv("ORMEL_LAYOUT_PROBE_ALL")) {
      for (const auto& d : diffs) std::cout << "  " << describe(f["name"], d) << "\n";
    }
  }
}

// A development tool for comparing two builds of the engine: every fixture
// of ORMEL_LAYOUT_WRITE_FIXTURES laid out (after its `before`, if any; its
// leaves' stand-in texts measured) and
// written to ORMEL_LAYOUT_WRITE_OUT (absolute paths) in the expected files'
// format, so that one build's output is the answer another build is held
// to. Each fixture gives its unrounded rectangles under its name and its
// rounded ones under its name followed by " rounded"; a computation that
// fails writes the string "failed". Floats are written so that they read
// back exactly (tests/oracle/engine_diff.py compares two such files).
TEST(BrowserOracle, DISABLED_WriteLayouts) {
  const char* fixtures_path = std::getenv("ORMEL_LAYOUT_WRITE_FIXTURES");
  const char* out_path = std::getenv("ORMEL_LAYOUT_WRITE_OUT");
  ASSERT_TRUE(fixtures_path && out_path);
  std::ifstream fixtures_in(fixtures_path);
  const json fixtures = json::parse(fixtures_in);
  std::ofstream out(out_path);
  out << "{\n";
  bool first = true;
  auto put = [&](const std::string& name, const json& rects) {
    out << (first ? "  " : ",\n  ") << json(name).dump() << ": " << rects.dump();
    first = false;
  };
  for (const auto& f : fixtures) {
    const std::string name = f["name"];
    for (const bool rounded : {false, true}) {
      boxlayout::LayoutTree tree;
      tree.set_rounding(rounded);
      Texts texts;
      const auto root = build(tree, f["root"], &texts);
      auto measure = [&](boxlayout::NodeId id, boxlayout::KnownDimensions known,
                         boxlayout::Size<boxlayout::AvailableSpace> available) {
        const auto it = texts.find(id);
        return it == texts.end() ? boxlayout::Size<float>{0, 0} : measure_text(it->second, known, available);
      };
      const Compute compute = [&](boxlayout::Size<boxlayout::AvailableSpace> space) {
        return static_cast<bool>(texts.empty() ? tree.compute(root, space) : tree.compute(root, space, measure));
      };
      const std::string key = rounded ? name + " rounded" : name;
      if (!lay_out_before(tree, root, f, compute) || !compute(space_of(f))) {
        put(key, "failed");
        continue;
      }
      std::vector<std::array<float, 4>> rects;
      flatten(tree, root, 0, 0, rounded, rects);
      json list = json::array();
      for (const auto& r : rects) list.push_back({double{r[0]}, double{r[1]}, double{r[2]}, double{r[3]}});
      put(key, list);
    }
  }
  out << "\n}\n";
  ASSERT_TRUE(out.good()) << out_path;
}

// Random trees of block, flex, grid and absolute boxes with every property
// the engine reads drawn at random.
TEST(BrowserOracle, EngineMatchesChromiumOnRandomMixedTreesButTheListedOnes) {
  expect_random_set_but_the_listed("random_mixed_fixtures.json", "random_mixed_expected.json");
}

// Larger and deeper random trees, percentages in every length, chains of
// absolute, grid and flex boxes.
TEST(BrowserOracle, EngineMatchesChromiumOnRandomWideTreesButTheListedOnes) {
  expect_random_set_but_the_listed("random_wide_fixtures.json", "random_wide_expected.json");
}

// Random trees of the rules of box layout: scroll containers holding
// absolute boxes, block containers' align-content among collapsing margins,
// flexible tracks whose factors sum below one, texts of words in ratio
// boxes, in boxes of no height and in grid items. The trees that differ are
// listed in platform/layout/box_known_differences.json.
TEST(BrowserOracle, EngineMatchesChromiumOnRandomBoxTreesButTheListedOnes) {
  expect_random_set_but_the_listed("random_box_fixtures.json", "random_box_expected.json",
                                   "box_known_differences.json");
}

// The same generator's long run from another seed, kept beside it.
TEST(BrowserOracle, DISABLED_EngineMatchesChromiumOnLongBoxTreesButTheListedOnes) {
  expect_random_set_but_the_listed("random_box_long_fixtures.json", "random_box_long_expected.json",
                                   "box_known_differences.json");
}

}  // namespace
