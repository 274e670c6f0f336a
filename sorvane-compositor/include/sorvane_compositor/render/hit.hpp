#pragma once
// Hit testing, focus order and the scroll chain: one pre-order walk over
// the frame's mounted list that honours node transforms, clip nodes and the
// precedence of over layers. Pure reads; UI thread only.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "scene/geometry.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/rango.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_compositor::render::hit {

using sorvane_layout::ComputedLayout;

namespace detail {

// Visits every node under (x, y) in pre-order, calling
// visit(index, inside_over_layer). Subtrees of clip nodes that miss the
// point and of transforms that collapse (|det| < 1e-9) are skipped.
template <class Visit>
void walk(std::span<const MountedNode> nodes, const ComputedLayout& layout, float x, float y, Visit&& visit) {
  struct Saved {
    std::size_t end;
    scene::Affine m;
  };
  std::vector<Saved> stack;
  scene::Affine m;
  std::size_t over_end = 0;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const MountedNode& n = nodes[i];
    while (!stack.empty() && stack.back().end <= i) {
      m = stack.back().m;
      stack.pop_back();
    }
    if (n.over_layer && i >= over_end) over_end = n.subtree_end;
    const bool in_over = i < over_end;
    const std::optional<sorvane_layout::Rect> r = layout.get(n.layout_node);
    if (!r) {
      ++i;
      continue;
    }
    const std::size_t skip_to = std::max(i + 1, n.subtree_end);
    if (std::optional<scene::Affine> t =
            pintado::resolve_node_transform(n.transform, n.translate_fraction, n.transform_origin, *r)) {
      stack.push_back({n.subtree_end, m});
      m = m * *t;
    }
    double lx = x;
    double ly = y;
    if (!stack.empty()) {
      const auto& a = m.m;
      const double det = a[0] * a[3] - a[1] * a[2];
      if (!(std::abs(det) >= 1e-9)) {
        i = skip_to;
        continue;
      }
      lx = (a[3] * (x - a[4]) - a[2] * (y - a[5])) / det;
      ly = (a[0] * (y - a[5]) - a[1] * (x - a[4])) / det;
    }
    const float right = r->x + r->w;
    const float bottom = r->y + r->h;
    const bool inside = lx >= r->x && lx < right && ly >= r->y && ly < bottom;
    if (n.clip && !inside) {
      i = skip_to;
      continue;
    }
    if (inside) visit(i, in_over);
    ++i;
  }
}

}  // namespace detail

// The topmost node under (x, y) for which pred(node) holds: the last match
// in list order, a match inside an over layer beating every match outside.
template <class Pred>
std::optional<std::size_t> hit_test_pred(std::span<const MountedNode> nodes, const ComputedLayout& layout, float x,
                                         float y, Pred&& pred) {
  std::optional<std::size_t> outside, over;
  detail::walk(nodes, layout, x, y, [&](std::size_t i, bool in_over) {
    if (!pred(nodes[i])) return;
    (in_over ? over : outside) = i;
  });
  return over ? over : outside;
}

// The predicates the runtime routes input with.
namespace pred {
bool click(const MountedNode& n);         // click message or handler, or a drag handler
bool selectable(const MountedNode& n);    // a selection key
bool hover(const MountedNode& n);         // a hover background
bool pointer_move(const MountedNode& n);  // a pointer-move handler
bool double_click(const MountedNode& n);  // double-click message or handler
bool long_press(const MountedNode& n);    // long-press message or handler
bool ripple(const MountedNode& n);        // a ripple declaration
bool drop(const MountedNode& n);          // a drop handler
bool right_click(const MountedNode& n);   // right-click message or handler
bool middle_click(const MountedNode& n);  // a middle-click message
bool pinch(const MountedNode& n);         // a pinch handler
bool rotate(const MountedNode& n);        // a rotation handler
bool scroll(const MountedNode& n);        // a scroll or scroll-take handler
}  // namespace pred

using NodeIndex = std::optional<std::size_t>;
using Nodes = std::span<const MountedNode>;

NodeIndex hit_test_click(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_selectable(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_hover(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_pointer_move(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_double_click(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_long_press(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_ripple(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_drop(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_right_click(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_middle_click(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_pinch(Nodes nodes, const ComputedLayout& layout, float x, float y);
NodeIndex hit_test_rotate(Nodes nodes, const ComputedLayout& layout, float x, float y);

// The cursor code of the topmost node under the point that declares one;
// none when no node does (the caller shows its default cursor).
std::optional<std::uint8_t> hit_test_cursor(Nodes nodes, const ComputedLayout& layout, float x, float y);
// The focus key of the topmost focusable node under the point.
std::optional<std::uint64_t> hit_test_focusable(Nodes nodes, const ComputedLayout& layout, float x, float y);

// The focus keys of focusable nodes with a rectangle, in list order.
std::vector<std::uint64_t> focus_order(Nodes nodes, const ComputedLayout& layout);
// The key after (backwards: before) `current`, wrapping; the first (last)
// when `current` is absent or not in the order; none for an empty order.
std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order, std::optional<std::uint64_t> current,
                                        bool backwards);

// ---- The scroll chain ----

// The nodes under the point with a scroll or scroll-take handler,
// innermost (latest in list order) first. Over layers get no precedence.
std::vector<std::size_t> hit_test_scroll_chain(Nodes nodes, const ComputedLayout& layout, float x, float y);

// The returned rest r held between 0 and the offered rest q; a rest that is
// not a number counts as 0.
float clamp_rest(float r, float q);

// Offers (dx, dy) along the chain: scroll-take handlers pass on what they
// did not use; the first plain scroll handler that answers ends the walk,
// as does a rest of at most 1e-4 on both axes.
template <class Msg>
std::vector<Msg> consume_scroll_chain(const Mounted<Msg>& mounted, std::span<const std::size_t> chain, float dx,
                                      float dy) {
  constexpr float kEpsilon = 1e-4f;
  std::vector<Msg> out;
  float rx = dx;
  float ry = dy;
  for (std::size_t index : chain) {
    if (std::abs(rx) <= kEpsilon && std::abs(ry) <= kEpsilon) break;
    if (index >= mounted.handlers.size()) continue;
    const MountedHandlers<Msg>& h = mounted.handlers[index];
    if (h.on_scroll_take) {
      ScrollTake<Msg> taken = h.on_scroll_take(rx, ry);
      if (taken.message) out.push_back(std::move(*taken.message));
      rx = clamp_rest(taken.rest_x, rx);
      ry = clamp_rest(taken.rest_y, ry);
      continue;
    }
    if (h.on_scroll) {
      std::optional<Msg> m = h.on_scroll(rx, ry);
      if (m) {
        out.push_back(std::move(*m));
        break;
      }
    }
  }
  return out;
}

template <class Msg>
std::vector<std::size_t> hit_test_scroll_chain(const Mounted<Msg>& m, const ComputedLayout& layout, float x,
                                               float y) {
  return hit_test_scroll_chain(m.view(), layout, x, y);
}

}  // namespace sorvane_compositor::render::hit
