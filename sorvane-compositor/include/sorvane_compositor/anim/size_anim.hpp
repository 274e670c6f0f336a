#pragma once
// Size animations act on the layout itself: before the tree is mounted, the
// fixed pixel width and height of a view with a SizeAnimSpec are replaced by
// the size of the moment, so the layout engine lays out the intermediate
// sizes and everything around the view follows.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "boxlayout/style.hpp"
#include "sorvane_compositor/anim/timing.hpp"
#include "sorvane_compositor/anim_specs.hpp"
#include "sorvane_compositor/view.hpp"

namespace sorvane_compositor::anim {

struct SizeAnimEntry {
  std::pair<float, float> from;
  std::pair<float, float> to;
  Easing easing = &ease_linear;
  Instant start;
  Duration duration{0};

  std::pair<float, float> value(Instant now) const;
  bool done(Instant now) const { return is_done(start, duration, now); }
};

class SizeAnimRegistry {
 public:
  static SizeAnimRegistry create() { return SizeAnimRegistry(); }

  bool is_animating(std::uint64_t key, Instant now) const;
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  const SizeAnimEntry* entry(std::uint64_t key) const;

  // The walk's steps, used by reconcile_size_anim.
  void begin() { seen_.clear(); }
  // Steps 2 to 5 for one view with target size (w, h): the size to lay out,
  // and whether its transition is still running.
  std::pair<std::pair<float, float>, bool> step(const SizeAnimSpec& spec, float w, float h, Instant now);
  // Removes the entries of keys not seen in this walk.
  void finish();

 private:
  SizeAnimRegistry() = default;

  std::unordered_map<std::uint64_t, SizeAnimEntry> entries_;
  std::vector<std::uint64_t> seen_;
};

namespace detail {

template <class Msg>
bool reconcile_size_rec(View<Msg>& v, SizeAnimRegistry& reg, Instant now) {
  bool animating = false;
  auto& size = v.style.size;
  using Kind = boxlayout::Dimension::Kind;
  if (v.rare && v.rare->size_anim && size.width.kind == Kind::Length && size.height.kind == Kind::Length) {
    auto [wh, running] = reg.step(*v.rare->size_anim, size.width.value, size.height.value, now);
    size.width = boxlayout::Dimension::length(wh.first);
    size.height = boxlayout::Dimension::length(wh.second);
    animating = running;
  }
  for (View<Msg>& child : v.child_views)
    if (reconcile_size_rec(child, reg, now)) animating = true;
  return animating;
}

}  // namespace detail

// Walks the tree in pre-order and writes the size of the moment into every
// view with a SizeAnimSpec and pixel width and height. True while any size
// transition still runs.
template <class Msg>
bool reconcile_size_anim(View<Msg>& root, SizeAnimRegistry& reg, Instant now) {
  reg.begin();
  const bool animating = detail::reconcile_size_rec(root, reg, now);
  reg.finish();
  return animating;
}

}  // namespace sorvane_compositor::anim
