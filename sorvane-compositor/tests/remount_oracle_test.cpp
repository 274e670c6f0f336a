// Frame after frame on one kept mount, against a fresh mount of each frame.
//
// A seeded generator describes a view tree, then changes it between frames
// the way applications do and the way they should not: a virtualised list
// scrolled, children reordered, swapped, inserted, removed and duplicated
// (siblings with equal subtrees), subtrees moved to other parents, texts
// changed to others of the same length or the same measure and to hostile
// shapes, styles changed under kept nodes (NaN, infinities, huge lengths,
// display none, absolute boxes), memos appearing, vanishing and changing
// keys, layout builders, the window resized, the same view again, an empty
// tree, and a frame that lost the previous frame's mounted list.
//
// Each frame runs the runtime's steps on the kept mount (layout builders
// resolved, memo builders taken, incremental mount on the kept layout tree
// with the recycled list and layout table, layout with the typesetter,
// memos spliced, painted) and the same steps on a new layout tree from a
// fresh mount. The oracle is the fresh side: every box's rectangle, bit for
// bit, the painted scene's encoding, and the node count of the layout tree
// must be the fresh frame's, whatever the frames before were.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/layout_builder.hpp"
#include "sorvane_compositor/render/invariantes.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/memo.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_compositor/render/retenido.hpp"
#include "sorvane_text/typesetter.hpp"

namespace sorvane_compositor {
namespace {

using boxlayout::Dimension;
using boxlayout::Display;
using boxlayout::LengthPercentage;
using boxlayout::Position;
using sorvane_layout::AvailableSize;
using sorvane_layout::ComputedLayout;
using sorvane_layout::KnownDimensions;
using sorvane_layout::Size;
using sorvane_layout::LayoutTree;
using testing::label;
using testing::TestMsg;
using testing::V;

sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter ts;
  return ts;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- The description of a view ----

// A virtualised list of rows of one height, shaped as the lazy-list widget
// shapes it: a clipped viewport holding an absolute content column placed at
// the shown offset, one row box per built row, and a scrollbar track.
struct Lazy {
  std::size_t count = 0;
  float row_height = 20;
  float offset = 0;
  float viewport = 200;
  std::size_t overscan = 2;
  std::size_t period = 1000;  // rows i and i + period look alike
  bool rich_rows = false;     // rows of several nodes, else one label
};

struct MemoDesc {
  std::uint64_t key = 0;
  std::uint64_t version = 0;
};

// Everything a view is built from: plain data, so that both sides build the
// same view and the generator can copy subtrees.
struct Desc {
  LayoutStyle style;
  std::optional<TextSpec> text;
  std::optional<scene::Color> background;
  std::optional<float> opacity;
  bool clip = false;
  double corner_radius = 0;
  std::optional<MemoDesc> memo;
  bool builder = false;  // a layout builder: its content depends on its size
  std::optional<std::uint64_t> repaint_boundary;
  std::optional<Lazy> lazy;
  std::vector<Desc> kids;
};

LayoutStyle sized(Dimension w, Dimension h) {
  LayoutStyle s;
  s.size = {w, h};
  return s;
}

// The lazy list's window arithmetic, as the widget does it.
struct Window {
  std::size_t first = 0;
  std::size_t count = 0;
  float top = 0;
};

Window visible_window(const Lazy& l, float offset) {
  if (l.count == 0 || !(l.row_height > 0.0f) || !(l.viewport > 0.0f)) return {};
  const float o = std::max(offset, 0.0f);
  const double fa = std::floor(o / l.row_height);
  const double fb = std::ceil((o + l.viewport) / l.row_height);
  const auto sat = [](double v) {
    if (!(v > 0)) return std::size_t{0};
    if (v >= 1e15) return std::size_t{1} << 50;
    return static_cast<std::size_t>(v);
  };
  const std::size_t a = sat(fa);
  const std::size_t b = sat(fb);
  const std::size_t end = b >= l.count || l.count - b <= l.overscan ? l.count : b + l.overscan;
  std::size_t first = a > l.overscan ? a - l.overscan : 0;
  first = std::min(first, end);
  return {first, end - first, l.row_height * static_cast<float>(first)};
}

std::string row_detail(std::size_t k) { return k % 3 == 0 ? "" : std::string(k % 5, 'x'); }

V row_content(const Lazy& l, std::size_t i) {
  const std::size_t k = i % l.period;
  if (!l.rich_rows) return label("fila " + std::to_string(k));
  V icon;
  icon.style = sized(Dimension::length(16), Dimension::length(16));
  icon.background = scene::Color{0.2f, 0.4f, static_cast<float>(k % 7) / 7.0f, 1};
  V name = V().text_aligned("objeto " + std::to_string(k), 13, {1, 1, 1, 1}, kAlignStart);
  name.style.flex_grow = 1;
  V detail = label(row_detail(k), 11);
  V row;
  row.style.align_items = boxlayout::AlignItems::Center;
  row.style.gap = {LengthPercentage::length(4), LengthPercentage::length(0)};
  row.child_views.push_back(std::move(icon));
  row.child_views.push_back(std::move(name));
  row.child_views.push_back(std::move(detail));
  return row;
}

V build_lazy(const Lazy& l) {
  const float shown = std::round(l.offset);
  const Window w = visible_window(l, shown);
  V content;
  content.style.position = Position::Absolute;
  content.style.inset.left = Dimension::zero();
  content.style.inset.right = Dimension::zero();
  content.style.inset.top = Dimension::length(w.top - shown);
  content.style.flex_direction = boxlayout::FlexDirection::Column;
  for (std::size_t i = w.first; i < w.first + w.count; ++i) {
    V row;
    row.style = sized(Dimension::percent(100), Dimension::length(l.row_height));
    row.style.flex_shrink = 0;
    row.child_views.push_back(row_content(l, i));
    content.child_views.push_back(std::move(row));
  }
  V viewport;
  viewport.style = sized(Dimension::percent(100), Dimension::length(l.viewport));
  viewport.clip = true;
  viewport.child_views.push_back(std::move(content));
  const float total = std::max(l.row_height, 0.0f) * static_cast<float>(l.count);
  if (total > l.viewport) {
    V thumb;
    thumb.style.position = Position::Absolute;
    thumb.style.inset.right = Dimension::zero();
    const float length = std::max(l.viewport * l.viewport / total, 8.0f);
    thumb.style.inset.top = Dimension::length((l.viewport - length) * std::clamp(shown / (total - l.viewport), 0.0f, 1.0f));
    thumb.style.size = {Dimension::length(6), Dimension::length(length)};
    thumb.background = scene::Color{1, 1, 1, 0.5f};
    V track;
    track.style.position = Position::Absolute;
    track.style.inset.right = Dimension::zero();
    track.style.inset.top = Dimension::zero();
    track.style.inset.bottom = Dimension::zero();
    track.style.size.width = Dimension::length(6);
    track.child_views.push_back(std::move(thumb));
    viewport.child_views.push_back(std::move(track));
  }
  return viewport;
}

// A memo's content depends on its key and version only, as the memo rule
// asks of the application.
V memo_content(MemoDesc m) {
  V col = testing::column({});
  const std::uint64_t rows = (m.key + m.version) % 4;
  for (std::uint64_t i = 0; i < rows; ++i) {
    V r = label("memo " + std::to_string(m.key) + "." + std::to_string(i));
    if (i == 1) r.style = sized(Dimension::length(30), Dimension::automatic());
    col.child_views.push_back(std::move(r));
  }
  return col;
}

// A layout builder's content: one box per 60 px of width it got, and a
// label naming its height.
V built_for(float w, float h) {
  V out = testing::column({});
  const int n = w >= 0 && w < 1e6f ? std::min(static_cast<int>(w / 60.0f), 5) : 0;
  for (int i = 0; i < n; ++i) {
    V b;
    b.style = sized(Dimension::length(10 + 5 * static_cast<float>(i)), Dimension::length(8));
    b.background = scene::Color{0.5f, 0.5f, 0.5f, 1};
    out.child_views.push_back(std::move(b));
  }
  out.child_views.push_back(label(h >= 0 && h < 1e6f ? "alto " + std::to_string(static_cast<int>(h)) : "alto ?"));
  return out;
}

// A digest of the style fields the generator sets.
std::uint64_t style_fingerprint(const LayoutStyle& s) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  const auto dim = [&](const Dimension& d) {
    mix(static_cast<std::uint64_t>(d.kind));
    mix(std::bit_cast<std::uint32_t>(d.value));
  };
  const auto lp = [&](const LengthPercentage& d) {
    mix(static_cast<std::uint64_t>(d.kind));
    mix(std::bit_cast<std::uint32_t>(d.value));
  };
  for (const Dimension* d : {&s.size.width, &s.size.height, &s.min_size.width, &s.min_size.height, &s.max_size.width,
                             &s.max_size.height, &s.inset.left, &s.inset.right, &s.inset.top, &s.inset.bottom,
                             &s.margin.left, &s.margin.right, &s.margin.top, &s.margin.bottom, &s.flex_basis})
    dim(*d);
  for (const LengthPercentage* d : {&s.padding.left, &s.padding.right, &s.padding.top, &s.padding.bottom,
                                    &s.gap.width, &s.gap.height})
    lp(*d);
  mix(static_cast<std::uint64_t>(s.display));
  mix(static_cast<std::uint64_t>(s.position));
  mix(static_cast<std::uint64_t>(s.flex_direction));
  mix(static_cast<std::uint64_t>(s.flex_wrap));
  mix(std::bit_cast<std::uint32_t>(s.flex_grow));
  mix(std::bit_cast<std::uint32_t>(s.flex_shrink));
  mix(s.align_items ? static_cast<std::uint64_t>(*s.align_items) + 1 : 0);
  mix(s.justify_content ? static_cast<std::uint64_t>(*s.justify_content) + 1 : 0);
  return h;
}

V build(const Desc& s) {
  if (s.lazy) {
    V v = build_lazy(*s.lazy);
    return v;
  }
  V v;
  v.style = s.style;
  v.text_spec() = s.text;
  v.background = s.background;
  v.opacity = s.opacity;
  v.clip = s.clip;
  v.corner_radius = s.corner_radius;
  for (const Desc& k : s.kids) v.child_views.push_back(build(k));
  if (s.memo) {
    MemoNode<TestMsg> m;
    m.key = s.memo->key;
    // The memo cache keeps content laid out for the placeholder's style as
    // it was: a style change comes with a new version, as it must.
    m.version = s.memo->version * 1000003u + style_fingerprint(s.style);
    const MemoDesc ms = *s.memo;
    m.builder = [ms] { return memo_content(ms); };
    v.rare_mut().memo = std::move(m);
  }
  if (s.repaint_boundary) v.rare_mut().repaint_boundary = *s.repaint_boundary;
  if (s.builder) v.rare_mut().layout_builder = [](float w, float h) { return built_for(w, h); };
  return v;
}

// A readable form of a description, for the report of a failing sequence.
void describe(const Desc& s, std::ostringstream& out, int depth) {
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
  if (s.lazy) {
    out << "lazy(count " << s.lazy->count << ", row " << s.lazy->row_height << ", offset " << s.lazy->offset
        << ", viewport " << s.lazy->viewport << ", period " << s.lazy->period << (s.lazy->rich_rows ? ", rich" : "")
        << ")\n";
    return;
  }
  out << "node";
  if (s.style.display == Display::None) out << " none";
  if (s.style.display == Display::Grid) out << " grid";
  if (s.style.display == Display::Block) out << " block";
  if (s.style.position == Position::Absolute) out << " absolute";
  if (s.style.flex_direction == boxlayout::FlexDirection::Column) out << " column";
  if (!s.style.size.width.is_auto()) out << " w=" << s.style.size.width.value;
  if (!s.style.size.height.is_auto()) out << " h=" << s.style.size.height.value;
  if (s.text) {
    out << " text=\"";
    const std::string_view shown = std::string_view(s.text->text).substr(0, 40);
    for (unsigned char c : shown) {
      if (c >= 0x20 && c < 0x7f && c != '"')
        out << c;
      else
        out << "\\x" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    }
    out << (shown.size() < s.text->text.size() ? "...\" (" + std::to_string(s.text->text.size()) + " bytes)" : "\"")
        << " size=" << s.text->size;
    if (s.text->runs) out << " runs";
    if (s.text->spans) out << " spans";
    if (s.text->no_wrap) out << " no-wrap";
  }
  if (s.memo) out << " memo(" << s.memo->key << "," << s.memo->version << ")";
  if (s.builder) out << " builder";
  if (s.repaint_boundary) out << " boundary(" << *s.repaint_boundary << ")";
  if (s.background) out << " background";
  out << "\n";
  for (const Desc& k : s.kids) describe(k, out, depth + 1);
}

// ---- The generator ----

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(int in) { return pick(static_cast<std::size_t>(in)) == 0; }

  float length() {
    static const float kLengths[] = {0, 1, 10, 24, 37.5f, 80, 150, 333.3f, 1e7f, -5, kNaN, kInf, -kInf, 0.25f};
    return kLengths[pick(std::size(kLengths))];
  }
  Dimension dimension() {
    switch (pick(6)) {
      case 0:
      case 1: return Dimension::automatic();
      case 2: return Dimension::percent(std::array<float, 5>{50, 100, 33.3f, kNaN, 250}[pick(5)]);
      default: return Dimension::length(length());
    }
  }
  LengthPercentage small_length() {
    return chance(6) ? LengthPercentage::percent(10) : LengthPercentage::length(std::array<float, 5>{0, 2, 5, 8.5f, kNaN}[pick(5)]);
  }

  std::string text() {
    static const std::string kTexts[] = {
        "",
        "uno",
        "dos",
        "Préstamo de la escalera",
        "\u200b\u200b\u200b",
        "a\u200db\u200c",
        std::string("con\0nulo", 8),
        "\x01\x02\x7f\t\r\n",
        "\xff\xfe\x80\xc3",
        "\xe2\x82",
        "\u05e9\u05dc\u05d5\u05dd abc",
        "e\u0301\u0301\u0301",
        "\U0001F600\U0001F3FD",
        "12345",
        "54321",
        "línea\nsegunda línea\n",
        "     ",
    };
    if (chance(12)) return std::string(300 + pick(3000), "aw. "[pick(4)]);
    return kTexts[pick(std::size(kTexts))];
  }

  TextSpec styled_text() {
    TextSpec t = TextSpec::plain(text(), std::array<float, 7>{14, 9.5f, 20, 0, -3, 300, kNaN}[pick(chance(8) ? 7 : 3)],
                                 {1, 1, 1, 1}, static_cast<std::uint8_t>(pick(4)));
    if (chance(5)) t.no_wrap = true;
    if (chance(6)) t.max_lines = std::array<std::uint64_t, 3>{1, 2, std::numeric_limits<std::uint64_t>::max()}[pick(3)];
    if (chance(6)) t.ellipsis = true;
    if (chance(7)) t.weight = 700;
    if (chance(7)) t.italic = true;
    if (chance(8)) t.letter_spacing = std::array<float, 3>{1.5f, -1, kNaN}[pick(3)];
    if (chance(8)) t.line_height = std::array<float, 3>{0, 2, kInf}[pick(3)];
    if (chance(9)) t.break_anywhere = true;
    if (chance(9)) t.underline = true;
    if (chance(9)) t.strikethrough = true;
    if (chance(12)) t.runs = std::vector<sorvane_text::ColorRun>{{0, t.text.size() / 2, {1, 0, 0, 1}}};
    if (chance(12)) {
      sorvane_text::TextSpan span;
      span.end = t.text.size();
      span.weight = 700;
      t.spans = std::vector<sorvane_text::TextSpan>{span};
    }
    return t;
  }

  void change_style(LayoutStyle& s) {
    switch (pick(14)) {
      case 0: s.size.width = dimension(); break;
      case 1: s.size.height = dimension(); break;
      case 2: s.flex_direction = static_cast<boxlayout::FlexDirection>(pick(4)); break;
      case 3: s.flex_wrap = static_cast<boxlayout::FlexWrap>(pick(3)); break;
      case 4: s.flex_grow = std::array<float, 4>{0, 1, 2.5f, kNaN}[pick(4)]; break;
      case 5: s.flex_shrink = std::array<float, 3>{0, 1, kInf}[pick(3)]; break;
      case 6: s.padding = {small_length(), small_length(), small_length(), small_length()}; break;
      case 7: s.margin.left = chance(3) ? Dimension::automatic() : Dimension::length(length() / 10); break;
      case 8: s.gap = {small_length(), small_length()}; break;
      case 9: s.display = chance(2) ? Display::None : static_cast<Display>(pick(4)); break;
      case 10:
        s.position = s.position == Position::Absolute ? Position::Relative : Position::Absolute;
        s.inset.left = chance(2) ? Dimension::length(length()) : Dimension::automatic();
        s.inset.top = chance(2) ? Dimension::percent(25) : Dimension::automatic();
        break;
      case 11: s.align_items = static_cast<boxlayout::AlignItems>(pick(7)); break;
      case 12: s.justify_content = static_cast<boxlayout::AlignContent>(pick(9)); break;
      case 13:
        s.min_size.width = dimension();
        s.max_size.height = dimension();
        break;
    }
  }

  Lazy lazy() {
    Lazy l;
    l.count = std::array<std::size_t, 5>{0, 3, 40, 500, 100000}[pick(5)];
    l.row_height = std::array<float, 4>{20, 24, 17.5f, 0}[pick(chance(10) ? 4 : 3)];
    l.viewport = std::array<float, 3>{120, 200, 333}[pick(3)];
    l.offset = static_cast<float>(pick(400));
    l.overscan = pick(4);
    l.period = std::array<std::size_t, 4>{1000000, 3, 2, 1}[pick(4)];
    l.rich_rows = chance(2);
    return l;
  }

  Desc subtree(int depth) {
    Desc s;
    if (depth > 0 && chance(14)) {
      s.lazy = lazy();
      return s;
    }
    if (chance(3)) s.style.flex_direction = boxlayout::FlexDirection::Column;
    for (int i = 0; i < 2; ++i)
      if (chance(3)) change_style(s.style);
    if (chance(4)) s.background = scene::Color{0.1f, static_cast<float>(pick(5)) / 4.0f, 0.3f, 1};
    if (chance(10)) s.opacity = std::array<float, 3>{0.5f, 0, kNaN}[pick(3)];
    if (chance(10)) s.clip = true;
    if (chance(10)) s.corner_radius = 4;
    const std::size_t n = depth >= 4 ? 0 : pick(depth == 0 ? 6 : 5);
    if (n == 0 || chance(8)) {
      if (!chance(4)) s.text = styled_text();
      if (chance(3)) s.style.size = {Dimension::length(std::array<float, 3>{20, 40, 64}[pick(3)]), dimension()};
    }
    for (std::size_t i = 0; i < n; ++i) s.kids.push_back(subtree(depth + 1));
    if (chance(16)) s.memo = MemoDesc{pick(4), pick(2)};
    if (chance(20)) s.builder = true;
    if (chance(8)) s.repaint_boundary = pick(4);
    return s;
  }

  // One change of the description between two frames; the name says which.
  const char* change(Desc& root, float& width, float& height, bool& drop_previous) {
    std::vector<Desc*> all;
    collect(root, all);
    Desc& at = *all[pick(all.size())];
    std::vector<Desc*> lists;
    for (Desc* s : all)
      if (s->lazy) lists.push_back(s);
    switch (pick(24)) {
      case 0:
      case 1:
      case 2: {
        if (lists.empty()) {
          Desc l;
          l.lazy = lazy();
          Desc& to = at.lazy ? root : at;
          to.kids.insert(to.kids.begin() + static_cast<std::ptrdiff_t>(pick(to.kids.size() + 1)), std::move(l));
          return "list added";
        }
        Lazy& l = *lists[pick(lists.size())]->lazy;
        switch (pick(5)) {
          case 0: l.offset += l.row_height * static_cast<float>(1 + pick(3)); break;
          case 1: l.offset = std::max(0.0f, l.offset - l.row_height * static_cast<float>(1 + pick(3))); break;
          case 2: l.offset += static_cast<float>(pick(7)) + 0.4f; break;
          case 3: l.offset = static_cast<float>(pick(100000)); break;
          case 4: l.count = pick(2) ? l.count + 1 : l.count / 2; break;
        }
        return "list scrolled";
      }
      case 3:
        std::shuffle(at.kids.begin(), at.kids.end(), rng_);
        return "children reordered";
      case 4:
        if (at.kids.size() >= 2) std::swap(at.kids[pick(at.kids.size())], at.kids[pick(at.kids.size())]);
        return "two children swapped";
      case 5:
        if (!at.lazy) at.kids.insert(at.kids.begin() + static_cast<std::ptrdiff_t>(pick(at.kids.size() + 1)), subtree(3));
        return "child inserted";
      case 6:
        if (!at.kids.empty()) at.kids.erase(at.kids.begin() + static_cast<std::ptrdiff_t>(pick(at.kids.size())));
        return "child removed";
      case 7:
        if (!at.kids.empty()) {
          Desc copy = at.kids[pick(at.kids.size())];
          at.kids.insert(at.kids.begin() + static_cast<std::ptrdiff_t>(pick(at.kids.size() + 1)), std::move(copy));
        }
        return "child duplicated";
      case 8: return move_subtree(root) ? "subtree moved to another parent" : "nothing moved";
      case 9:
        if (at.text && !at.text->text.empty()) {
          // Same length, other bytes: a hash over the length alone would
          // take it as unchanged.
          std::string& t = at.text->text;
          t[pick(t.size())] = "aZ.\x01\xff"[pick(5)];
          return "text changed, same length";
        }
        at.text = styled_text();
        return "text set";
      case 10:
        if (at.text) {
          // What measures the same: digits permuted, colour and lines drawn
          // over it.
          if (at.text->text == "12345") at.text->text = "54321";
          at.text->color = {0, 1, 0, 1};
          at.text->underline = !at.text->underline;
          at.text->strikethrough = chance(2);
        }
        return "text drawn otherwise";
      case 11:
        if (at.text) at.text.reset();
        else
          at.text = styled_text();
        return "text toggled";
      case 12:
        change_style(at.style);
        return "style changed";
      case 13:
        if (at.memo) {
          if (chance(2)) at.memo.reset();
          else if (chance(2))
            at.memo->key = pick(6);
          else
            ++at.memo->version;
        } else {
          at.memo = MemoDesc{pick(6), pick(2)};
        }
        return "memo changed";
      case 14:
        if (chance(2)) {
          at.builder = !at.builder;
          return "layout builder toggled";
        }
        at.repaint_boundary = at.repaint_boundary ? std::nullopt : std::optional<std::uint64_t>(pick(4));
        return "repaint boundary toggled";
      case 15:
        at.style.display = at.style.display == Display::None ? Display::Flex : Display::None;
        return "display toggled";
      case 16:
        at.style.size = {Dimension::length(std::array<float, 5>{kNaN, kInf, 1e30f, -kInf, 3e38f}[pick(5)]), dimension()};
        return "hostile size";
      case 17:
        width = std::array<float, 6>{800, 640, 320.5f, 1, 0, 4000}[pick(6)];
        height = std::array<float, 5>{600, 480, 200, 0, 3000}[pick(5)];
        return "window resized";
      case 18: return "same view again";
      case 19:
        if (chance(3)) {
          root = Desc{};
          return "empty tree";
        }
        at.kids.clear();
        return "children cleared";
      case 20:
        drop_previous = true;
        return "previous list lost";
      case 21:
        if (!at.kids.empty()) {
          Desc& k = at.kids[pick(at.kids.size())];
          k.style.position = Position::Absolute;
          k.style.inset.right = Dimension::length(length());
          k.style.inset.bottom = Dimension::length(5);
        }
        return "child made absolute";
      case 22:
      case 23: {
        // Insets alone, on any node (the root too): where the box stands
        // moves, and with two opposite insets of an absolute box its size.
        boxlayout::Rect<Dimension>& in = at.style.inset;
        Dimension& side = std::array<Dimension*, 4>{&in.left, &in.right, &in.top, &in.bottom}[pick(4)][0];
        side = chance(4) ? Dimension::automatic() : chance(4) ? Dimension::percent(std::array<float, 3>{10, 50, kNaN}[pick(3)])
                                                              : Dimension::length(length());
        return "an inset changed";
      }
    }
    return "nothing";
  }

  std::mt19937& rng() { return rng_; }

 private:
  static void collect(Desc& s, std::vector<Desc*>& out) {
    out.push_back(&s);
    for (Desc& k : s.kids) collect(k, out);
  }

  // Moves a random subtree under a node outside it.
  bool move_subtree(Desc& root) {
    std::vector<std::pair<Desc*, std::size_t>> edges;  // parent, child index
    std::vector<Desc*> stack{&root};
    while (!stack.empty()) {
      Desc* s = stack.back();
      stack.pop_back();
      for (std::size_t i = 0; i < s->kids.size(); ++i) {
        edges.emplace_back(s, i);
        stack.push_back(&s->kids[i]);
      }
    }
    if (edges.empty()) return false;
    auto [parent, i] = edges[pick(edges.size())];
    Desc moved = std::move(parent->kids[i]);
    parent->kids.erase(parent->kids.begin() + static_cast<std::ptrdiff_t>(i));
    std::vector<Desc*> targets;
    collect(root, targets);
    std::erase_if(targets, [&](Desc* t) { return t == parent || t->lazy; });
    Desc* to = targets.empty() ? &root : targets[pick(targets.size())];
    to->kids.insert(to->kids.begin() + static_cast<std::ptrdiff_t>(pick(to->kids.size() + 1)), std::move(moved));
    return true;
  }

  std::mt19937 rng_;
};

// ---- One frame of the runtime, on either side ----

// Layout builders resolved as the runtime resolves them: the view as it
// stands is laid out to measure its builder views, and each builder in it
// is replaced by what it builds for its size. Those sizes must be the ones
// a mount of the same view, laid out, gives its builder nodes.
V resolve(const Desc& desc, float width, float height) {
  V view = build(desc);
  if (!layout_builder::has_layout_builders(view)) return view;
  render::medicion::TypesetterMeasure measure{typesetter()};
  std::vector<std::pair<float, float>> sizes;
  layout_builder::measured_builder_sizes(view, width, height, measure, sizes);
  std::vector<std::pair<float, float>> mounted_sizes;
  {
    LayoutTree tree;
    auto mounted = render::montaje::mount(tree, build(desc));
    auto cb = render::medicion::text_measure_callback(mounted.text_measures, measure);
    auto laid = tree.compute_with_measure_reciclando(mounted.root, width, height, cb, std::nullopt);
    EXPECT_TRUE(laid.ok());
    if (laid) layout_builder::builder_sizes(mounted.view(), *laid, mounted_sizes);
  }
  const auto bits = [](const std::vector<std::pair<float, float>>& v) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (auto [w, h] : v) out.emplace_back(std::bit_cast<std::uint32_t>(w), std::bit_cast<std::uint32_t>(h));
    return out;
  };
  EXPECT_EQ(bits(sizes), bits(mounted_sizes)) << "builder sizes differ from those of the mounted view";
  std::size_t cursor = 0;
  return layout_builder::expand_rec(std::move(view), sizes, cursor);
}

struct Result {
  std::vector<std::array<std::uint32_t, 4>> rects;  // by mounted position, as bits
  std::size_t layout_entries = 0;
  std::size_t tree_nodes = 0;
  scene::Encoding scene;  // painted whole
};

Result read_frame(const Mounted<TestMsg>& m, const ComputedLayout& layout, const LayoutTree& tree) {
  Result r;
  r.rects = render::rect_bits(m.nodes, layout);
  r.layout_entries = layout.size();
  r.tree_nodes = tree.size();
  scene::Scene s;
  render::rango::paint_range(s, m, layout, typesetter(), std::nullopt, std::nullopt, 0, m.size(),
                             scene::Affine::identity());
  r.scene = s.encoding();
  return r;
}

// The typesetter's measure, counting the texts it was asked for.
struct CountedMeasure {
  static constexpr bool kByMaxWidth = true;
  std::map<std::string, int>* calls = nullptr;
  Size operator()(const TextMeasure& m, KnownDimensions known, AvailableSize available) const {
    if (calls) ++(*calls)[m.text];
    return render::medicion::measure_text_node(typesetter(), m, known.width, available.width);
  }
};

ComputedLayout lay_out(LayoutTree& tree, const Mounted<TestMsg>& m, float w, float h,
                       std::optional<ComputedLayout> previous, std::map<std::string, int>* calls = nullptr) {
  CountedMeasure measure{calls};
  auto cb = render::medicion::text_measure_callback(m.text_measures, measure);
  auto laid = tree.compute_with_measure_reciclando(m.root, w, h, cb, std::move(previous));
  EXPECT_TRUE(laid.ok()) << (laid ? "" : laid.error().display());
  return laid ? std::move(*laid) : ComputedLayout{};
}

// The kept side: the runtime's state from frame to frame.
struct KeptMount {
  LayoutTree tree;
  std::optional<render::retenido::RetainedLayout> retained;
  std::optional<Mounted<TestMsg>> previous;
  std::optional<ComputedLayout> layout;
  render::memo::MemoRegistry<TestMsg> memos;
  std::map<std::string, int> measured;  // texts the frames' layouts measured

  Result frame(const Desc& desc, float w, float h, bool drop_previous) {
    V view = resolve(desc, w, h);
    std::vector<render::memo::MemoRequest<TestMsg>> requests;
    render::memo::take_memo_builders(view, requests);
    if (drop_previous) previous.reset();
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(view), std::move(retained),
                                                            std::move(previous));
    retained = std::move(r.retained);
    previous = std::move(r.mounted);
    EXPECT_EQ(render::check_mounted(*previous, &tree), std::nullopt);
    const std::size_t mounted = previous->size();
    layout = lay_out(tree, *previous, w, h, std::move(layout), &measured);
    render::medicion::TypesetterMeasure measure{typesetter()};
    render::memo::splice_memos(*previous, *layout, std::span(requests), requests.size(), memos, measure);
    Result out = read_frame(*previous, *layout, tree);
    // Kept nodes no view took must leave the tree.
    out.tree_nodes = tree.size() == mounted ? 0 : tree.size();
    return out;
  }
};

Result fresh_frame(const Desc& desc, float w, float h) {
  V view = resolve(desc, w, h);
  std::vector<render::memo::MemoRequest<TestMsg>> requests;
  render::memo::take_memo_builders(view, requests);
  LayoutTree tree;
  Mounted<TestMsg> m = render::montaje::mount(tree, std::move(view));
  ComputedLayout layout = lay_out(tree, m, w, h, std::nullopt);
  render::memo::MemoRegistry<TestMsg> memos;
  render::medicion::TypesetterMeasure measure{typesetter()};
  render::memo::splice_memos(m, layout, std::span(requests), requests.size(), memos, measure);
  Result r = read_frame(m, layout, tree);
  r.tree_nodes = 0;  // a fresh tree holds exactly the mounted nodes
  return r;
}

std::string rect_text(const std::array<std::uint32_t, 4>& bits) {
  std::ostringstream out;
  out << "(";
  for (std::size_t i = 0; i < 4; ++i) out << (i ? ", " : "") << std::bit_cast<float>(bits[i]);
  out << ")";
  return out.str();
}

// Floats compared by their bits: a NaN the painter recorded on both sides
// is the same NaN.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

bool same_transform(const scene::Transform& a, const scene::Transform& b) {
  for (std::size_t i = 0; i < 4; ++i)
    if (bits(a.matrix[i]) != bits(b.matrix[i])) return false;
  return bits(a.translation[0]) == bits(b.translation[0]) && bits(a.translation[1]) == bits(b.translation[1]);
}

template <class T, class Same>
bool same_list(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

// The first part of two encodings that differs, if any.
std::optional<std::string> scene_difference(const scene::Encoding& a, const scene::Encoding& b) {
  if (a.path_tags != b.path_tags) return "path tags";
  if (a.path_data != b.path_data) return "path data";
  if (a.draw_tags != b.draw_tags) return "draw tags";
  if (a.draw_data != b.draw_data) return "draw data";
  if (!same_list(a.transforms, b.transforms, same_transform)) return "transforms";
  if (a.styles != b.styles) return "styles";
  if (!(a.counters == b.counters)) return "counters";
  const scene::Resources& x = a.resources;
  const scene::Resources& y = b.resources;
  if (!(x.patches == y.patches)) return "patches";
  if (!same_list(x.color_stops, y.color_stops, [](const scene::ColorStop& p, const scene::ColorStop& q) {
        return std::memcmp(&p, &q, sizeof p) == 0;
      }))
    return "colour stops";
  if (!same_list(x.glyphs, y.glyphs, [](const scene::Glyph& p, const scene::Glyph& q) {
        return p.id == q.id && bits(p.x) == bits(q.x) && bits(p.y) == bits(q.y);
      }))
    return "glyphs";
  if (x.normalized_coords != y.normalized_coords) return "variation coordinates";
  if (!same_list(x.glyph_runs, y.glyph_runs, [](const scene::GlyphRunRecord& p, const scene::GlyphRunRecord& q) {
        const bool same_glyph_transform = p.glyph_transform.has_value() == q.glyph_transform.has_value() &&
                                          (!p.glyph_transform || same_transform(*p.glyph_transform, *q.glyph_transform));
        return p.font == q.font && same_transform(p.transform, q.transform) && same_glyph_transform &&
               bits(p.font_size) == bits(q.font_size) && p.hint == q.hint && p.style == q.style &&
               p.glyphs_begin == q.glyphs_begin && p.glyphs_end == q.glyphs_end && p.coords_begin == q.coords_begin &&
               p.coords_end == q.coords_end && p.offsets == q.offsets;
      }))
    return "glyph runs";
  return std::nullopt;
}

// The first difference between the kept and the fresh frame, if any.
std::optional<std::string> difference(const Result& kept, const Result& fresh) {
  if (kept.rects.size() != fresh.rects.size())
    return "mounted " + std::to_string(kept.rects.size()) + " nodes, fresh " + std::to_string(fresh.rects.size());
  for (std::size_t i = 0; i < kept.rects.size(); ++i)
    if (kept.rects[i] != fresh.rects[i])
      return "node " + std::to_string(i) + ": " + rect_text(kept.rects[i]) + " where fresh " + rect_text(fresh.rects[i]);
  if (kept.layout_entries != fresh.layout_entries)
    return "layout holds " + std::to_string(kept.layout_entries) + " boxes, fresh " + std::to_string(fresh.layout_entries);
  if (kept.tree_nodes != 0) return "layout tree holds " + std::to_string(kept.tree_nodes) + " nodes, more than mounted";
  if (auto part = scene_difference(kept.scene, fresh.scene)) return "painted scene differs in its " + *part;

  return std::nullopt;
}

// A memo key names one memo of the frame: a later view with a key taken
// already keeps its content and loses the memo.
void unique_memo_keys(Desc& s, std::vector<std::uint64_t>& seen) {
  if (s.memo) {
    if (std::find(seen.begin(), seen.end(), s.memo->key) != seen.end())
      s.memo.reset();
    else
      seen.push_back(s.memo->key);
  }
  for (Desc& k : s.kids) unique_memo_keys(k, seen);
}
void unique_memo_keys(Desc& s) {
  std::vector<std::uint64_t> seen;
  unique_memo_keys(s, seen);
}

// One frame of a sequence: the view's description and the window.
struct FrameStep {
  Desc desc;
  float width = 800;
  float height = 600;
  bool drop_previous = false;
};

std::string describe_step(const FrameStep& step) {
  std::ostringstream out;
  out << "  " << step.width << " x " << step.height << (step.drop_previous ? ", previous list lost" : "") << "\n";
  describe(step.desc, out, 2);
  return out.str();
}

// Plays the frames on one kept mount; the first frame that differs from a
// fresh mount, with the difference.
std::optional<std::pair<std::size_t, std::string>> replay(const std::vector<FrameStep>& steps) {
  KeptMount kept;
  for (std::size_t f = 0; f < steps.size(); ++f) {
    const FrameStep& s = steps[f];
    const Result k = kept.frame(s.desc, s.width, s.height, s.drop_previous);
    const Result fresh = fresh_frame(s.desc, s.width, s.height);
    if (auto d = difference(k, fresh)) return std::pair{f, *d};
  }
  return std::nullopt;
}

// Makes node `index` (pre-order) of the description plainer in one way;
// whether there was such a node and anything to change.
bool simplify(Desc& root, std::size_t index, int how) {
  std::vector<std::pair<Desc*, Desc*>> all;  // node, parent
  std::vector<std::pair<Desc*, Desc*>> stack{{&root, nullptr}};
  while (!stack.empty()) {
    auto [s, parent] = stack.back();
    stack.pop_back();
    all.emplace_back(s, parent);
    for (auto it = s->kids.rbegin(); it != s->kids.rend(); ++it) stack.emplace_back(&*it, s);
  }
  if (index >= all.size()) return false;
  auto [s, parent] = all[index];
  switch (how) {
    case 0: {
      if (!parent) return false;
      auto at = std::find_if(parent->kids.begin(), parent->kids.end(), [&](const Desc& k) { return &k == s; });
      parent->kids.erase(at);
      return true;
    }
    case 1:
      if (s->kids.empty() || !parent) return false;
      {
        // The node replaced by its first child.
        Desc child = std::move(s->kids.front());
        *s = std::move(child);
      }
      return true;
    case 2:
      if (!s->text) return false;
      s->text.reset();
      return true;
    case 3:
      if (s->style == LayoutStyle{}) return false;
      s->style = LayoutStyle{};
      return true;
    case 4:
      if (!s->memo && !s->builder && !s->background && !s->opacity && !s->clip && s->corner_radius == 0 &&
          !s->repaint_boundary)
        return false;
      s->repaint_boundary.reset();
      s->memo.reset();
      s->builder = false;
      s->background.reset();
      s->opacity.reset();
      s->clip = false;
      s->corner_radius = 0;
      return true;
    case 5:
      if (!s->text || s->text->text.size() <= 1) return false;
      s->text->text.resize(s->text->text.size() / 2);
      return true;
  }
  return false;
}

// A failing sequence made short: frames are dropped while it still fails.
std::string reduce(std::vector<FrameStep> steps, std::size_t failing) {
  steps.resize(failing + 1);
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      std::vector<FrameStep> shorter = steps;
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      if (auto r = replay(shorter); r && r->first + 1 == shorter.size()) {
        steps = std::move(shorter);
        progress = true;
        --i;
      }
    }
  }
  // Then the views themselves: a node dropped, or made plainer, in one
  // frame or in every frame at once, while the last frame still fails.
  const auto fails = [](const std::vector<FrameStep>& candidate) {
    auto r = replay(candidate);
    return r && r->first + 1 == candidate.size();
  };
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t f = 0; f <= steps.size(); ++f) {  // f == size: every frame
      for (std::size_t node = 0;; ++node) {
        bool any = false;
        for (int how = 0; how < 6; ++how) {
          std::vector<FrameStep> candidate = steps;
          bool applied = false;
          for (std::size_t g = 0; g < candidate.size(); ++g)
            if (f == steps.size() || g == f) applied |= simplify(candidate[g].desc, node, how);
          if (!applied) continue;
          any = true;
          if (fails(candidate)) {
            steps = std::move(candidate);
            progress = true;
          }
        }
        if (!any) break;
      }
    }
  }
  std::string out = "reduced to " + std::to_string(steps.size()) + " frames:\n";
  for (std::size_t i = 0; i < steps.size(); ++i) out += "frame " + std::to_string(i) + ":\n" + describe_step(steps[i]);
  if (auto r = replay(steps)) out += "fails with: " + r->second + "\n";
  return out;
}

// Runs `frames` frames of one seeded sequence; returns the failure with the
// changes that led to it and the last frame's description (and, with
// ORMEL_REMOUNT_REDUCE set, the shortest sequence of those frames found to
// fail).
std::optional<std::string> run_sequence(std::uint32_t seed, int frames) {
  Generator g(seed);
  std::vector<FrameStep> steps;
  FrameStep step{g.subtree(0)};
  std::ostringstream log;
  for (int f = 0; f < frames; ++f) {
    step.drop_previous = false;
    if (f > 0) {
      const std::size_t changes = g.pick(4);
      for (std::size_t c = 0; c < changes; ++c)
        log << "  frame " << f << ": " << g.change(step.desc, step.width, step.height, step.drop_previous) << "\n";
      if (changes == 0) log << "  frame " << f << ": same view again\n";
    }
    unique_memo_keys(step.desc);
    steps.push_back(step);
  }
  auto r = replay(steps);
  if (!r) return std::nullopt;
  std::string out = "seed " + std::to_string(seed) + ", frame " + std::to_string(r->first) + ": " + r->second +
                    "\nchanges:\n" + log.str() + "view:\n" + describe_step(steps[r->first]);
  if (std::getenv("ORMEL_REMOUNT_REDUCE") != nullptr) out += reduce(steps, r->first);
  return out;
}

int env_count(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atoi(v) : fallback;
}

std::uint32_t env_seed(std::uint32_t own) {
  const char* v = std::getenv("ORMEL_REMOUNT_FIRST_SEED");
  return v != nullptr ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)) : own;
}

void run_sequences(std::uint32_t first, int sequences, int frames) {
  for (int i = 0; i < sequences; ++i) {
    const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
    if (auto failure = run_sequence(seed, frames)) {
      ADD_FAILURE() << *failure;
      return;
    }
  }
}

Desc leaf_under_root(std::optional<TextSpec> text) {
  Desc leaf;
  leaf.text = std::move(text);
  Desc root;
  root.kids.push_back(std::move(leaf));
  return root;
}

// A frame whose mount did not get the last frame's list back (the runtime
// recycles none after a dropped render cache) knows nothing of what its
// kept leaves measured: each must be measured again, whatever it holds now.
TEST(RemountOracle, KeptLeavesAreMeasuredAgainWhenTheLastListIsLost) {
  auto runs = [] {
    TextSpec t = TextSpec::plain("rojo", 14, {1, 1, 1, 1}, kAlignStart);
    t.runs = std::vector<sorvane_text::ColorRun>{{0, 2, {1, 0, 0, 1}}};
    return t;
  };
  const TextSpec plain = TextSpec::plain("a\xe2", 9.5f, {1, 1, 1, 1}, kAlignCenter);
  struct Case {
    const char* name;
    std::optional<TextSpec> before;
    std::optional<TextSpec> after;
  };
  const Case cases[] = {
      {"the text dropped", plain, std::nullopt},
      {"the text given colour runs, which are not measured", plain, runs()},
      {"the text changed", plain, TextSpec::plain("otra", 9.5f, {1, 1, 1, 1}, kAlignCenter)},
      {"a text given", std::nullopt, plain},
  };
  for (const Case& c : cases) {
    std::vector<FrameStep> steps{{leaf_under_root(c.before)}, {leaf_under_root(c.after)}};
    steps[1].drop_previous = true;
    auto r = replay(steps);
    EXPECT_FALSE(r) << c.name << ": frame " << r->first << ": " << r->second;
  }
}

Desc text_leaf(std::string t) {
  Desc s;
  s.text = TextSpec::plain(std::move(t), 14, {1, 1, 1, 1}, kAlignStart);
  return s;
}

Desc row_of(std::vector<Desc> kids, boxlayout::FlexDirection direction = boxlayout::FlexDirection::Row) {
  Desc s;
  s.style.flex_direction = direction;
  s.kids = std::move(kids);
  return s;
}

// Named frame pairs (and a few longer runs) of the changes that move kept
// nodes among their siblings or out of them, each held against a fresh
// mount of every frame.
TEST(RemountOracle, ChangesThatMoveKeptNodesLayOutAsFreshMounts) {
  const auto col = boxlayout::FlexDirection::Column;
  Desc memo_row = row_of({text_leaf("dentro"), text_leaf("memo")});
  memo_row.memo = MemoDesc{7, 1};
  Desc hidden = row_of({text_leaf("uno"), text_leaf("dos")}, col);
  hidden.style.display = Display::None;
  Desc absolute = text_leaf("suelto");
  absolute.style.position = Position::Absolute;
  absolute.style.inset.right = Dimension::length(3);
  Desc moved_absolute = absolute;
  moved_absolute.style.inset.right = Dimension::length(40);
  Desc wide = text_leaf("ancho");
  wide.style.size.width = Dimension::length(kNaN);
  struct Case {
    const char* name;
    std::vector<Desc> frames;
  };
  const std::vector<Case> cases = {
      {"two siblings swapped", {row_of({text_leaf("a"), text_leaf("bbbb")}), row_of({text_leaf("bbbb"), text_leaf("a")})}},
      {"a duplicate added", {row_of({text_leaf("igual")}), row_of({text_leaf("igual"), text_leaf("igual")})}},
      {"one of two duplicates removed",
       {row_of({text_leaf("igual"), text_leaf("igual"), text_leaf("otro")}), row_of({text_leaf("igual"), text_leaf("otro")})}},
      {"the first of two duplicates changed",
       {row_of({text_leaf("igual"), text_leaf("igual")}), row_of({text_leaf("distinto"), text_leaf("igual")})}},
      {"a text passed to a sibling", {row_of({text_leaf("texto"), text_leaf("")}), row_of({text_leaf(""), text_leaf("texto")})}},
      {"same length, other bytes", {row_of({text_leaf("abc")}), row_of({text_leaf("abd")})}},
      {"a leaf given children and back",
       {row_of({text_leaf("hoja")}), row_of({row_of({text_leaf("hoja"), text_leaf("hija")})}), row_of({text_leaf("hoja")})}},
      {"a subtree moved to another parent",
       {row_of({row_of({text_leaf("a")}, col), row_of({text_leaf("b")}, col)}),
        row_of({row_of({text_leaf("a"), text_leaf("b")}, col), row_of({}, col)})}},
      {"a memo over children, then gone",
       {row_of({row_of({text_leaf("dentro"), text_leaf("memo")}), text_leaf("fuera")}), row_of({memo_row, text_leaf("fuera")}),
        row_of({row_of({text_leaf("dentro"), text_leaf("memo")}), text_leaf("fuera")})}},
      {"a kept subtree hidden and shown",
       {row_of({row_of({text_leaf("uno"), text_leaf("dos")}, col)}), row_of({hidden}), row_of({row_of({text_leaf("uno"), text_leaf("dos")}, col)})}},
      {"an absolute child moved by its inset", {row_of({text_leaf("fijo"), absolute}), row_of({text_leaf("fijo"), moved_absolute})}},
      {"the root a leaf, then a tree again", {row_of({text_leaf("a"), text_leaf("b")}), text_leaf("a"), row_of({text_leaf("a"), text_leaf("b")})}},
      {"a NaN width on a kept leaf", {row_of({text_leaf("ancho")}), row_of({wide}), row_of({text_leaf("ancho")})}},
      {"an empty tree between two", {row_of({text_leaf("a")}), Desc{}, row_of({text_leaf("a")})}},
  };
  for (const Case& c : cases) {
    std::vector<FrameStep> steps;
    for (const Desc& f : c.frames) steps.push_back({f});
    if (auto r = replay(steps)) ADD_FAILURE() << c.name << ": frame " << r->first << ": " << r->second;
  }
}

// The honest side: a list scrolled on the kept mount keeps its rows. Each
// step measures no text but those of rows that came into view (none when
// the content only moved), and every frame is the fresh one.
TEST(RemountOracle, AScrolledListMeasuresOnlyTheRowsThatCameIntoView) {
  struct Case {
    const char* name;
    float from, to;
    std::size_t period;
    bool rich;
  };
  const Case cases[] = {
      {"one row down", 200, 220, 1000000, false},
      {"two rows up", 200, 160, 1000000, true},
      {"within a row", 200, 207.4f, 1000000, true},
      {"less than a row, no row enters", 205, 212, 1000000, true},
      {"a fraction of a pixel", 200, 200.3f, 1000000, false},
      {"a whole viewport down", 200, 420, 1000000, true},
      {"rows that repeat, one row down", 200, 220, 3, false},
      {"rows that repeat, three rows up", 200, 140, 2, true},
  };
  for (const Case& c : cases) {
    Lazy l;
    l.count = 500;
    l.row_height = 20;
    l.viewport = 200;
    l.overscan = 2;
    l.period = c.period;
    l.rich_rows = c.rich;
    Desc root;
    root.style.flex_direction = boxlayout::FlexDirection::Column;
    root.kids.emplace_back().lazy = l;
    KeptMount kept;
    for (float offset : {c.from, c.to}) {
      root.kids[0].lazy->offset = offset;
      kept.measured.clear();
      const Result k = kept.frame(root, 800, 600, false);
      ASSERT_EQ(difference(k, fresh_frame(root, 800, 600)), std::nullopt) << c.name;
    }
    // The texts of the rows built now and not before.
    const Window was = visible_window(l, std::round(c.from));
    const Window is = visible_window(l, std::round(c.to));
    std::set<std::string> entered;
    for (std::size_t i = is.first; i < is.first + is.count; ++i) {
      if (i >= was.first && i < was.first + was.count) continue;
      const std::size_t k = i % c.period;
      entered.insert({"fila " + std::to_string(k), "objeto " + std::to_string(k), row_detail(k)});
    }
    for (const auto& [text, n] : kept.measured)
      EXPECT_TRUE(entered.contains(text)) << c.name << ": measured \"" << text << "\", a row kept in view";
  }
}

TEST(RemountOracle, KeptMountLaysOutAndPaintsAsAFreshOneFrameAfterFrame) {
  run_sequences(env_seed(1), 20, 12);
}

// The long run: ORMEL_REMOUNT_SEQUENCES sequences (default 2000) of
// ORMEL_REMOUNT_FRAMES frames (default 30).
TEST(RemountOracle, DISABLED_LongRun) {
  run_sequences(env_seed(1000), env_count("ORMEL_REMOUNT_SEQUENCES", 2000), env_count("ORMEL_REMOUNT_FRAMES", 30));
}

}  // namespace
}  // namespace sorvane_compositor
