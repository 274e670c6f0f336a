/*
 * Runs enter, change and exit animations for nodes, matched from frame to frame by key. reconcile
 * compares each animated node with its stored entry, starts or retargets a transition and writes
 * the eased values back into the node. Pictures saved through store_live_exit become fading ghosts
 * once their node leaves or its version changes. prepare_underlays hands some ghosts to the node
 * of the same key, and replay_ghosts draws those whose keys it did not take. Within a frame
 * reconcile therefore comes first and prepare_underlays before replay_ghosts; a picture stored
 * after that is what a later reconcile can bury.
 */
#include "sorvane_compositor/anim/registry.hpp"

#include <algorithm>

#include "scene/blend.hpp"

namespace sorvane_compositor::anim {

namespace {

// A linear search, for underlay_keys_, which stays in node order and is not sorted.
bool contains(const std::vector<std::uint64_t>& keys, std::uint64_t k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// For the key lists sorted after the walk.
bool contains_sorted(const std::vector<std::uint64_t>& keys, std::uint64_t k) {
  // Binary search gives wrong answers on an unsorted list, so reconcile must have sorted seen_ and
  // live_ before this is called. Duplicate keys do no harm.
  return std::binary_search(keys.begin(), keys.end(), k);
}

// The pair lists keep insertion order, which for ghosts_ is the drawing order, so the search is
// linear.
template <class T>
auto find_key(std::vector<std::pair<std::uint64_t, T>>& v, std::uint64_t k) {
  return std::find_if(v.begin(), v.end(), [k](const auto& p) { return p.first == k; });
}

// The pointer leads into the vector's own storage and is good only until the list next changes.
template <class T>
const T* find_value(const std::vector<std::pair<std::uint64_t, T>>& v, std::uint64_t k) {
  auto it = std::find_if(v.begin(), v.end(), [k](const auto& p) { return p.first == k; });
  return it == v.end() ? nullptr : &it->second;
}

// At t = 1 rounding can leave the result slightly off b; reconcile_node avoids that by writing the
// target itself once an entry is done.
double lerp(double a, double b, float t) { return a + (b - a) * static_cast<double>(t); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The layer every ghost picture is drawn in: normal blending at `alpha`.
void push_ghost_layer(scene::Scene& s, float alpha, const scene::Rect& clip) {
  s.push_layer(scene::BlendMode{}, alpha, scene::Affine::identity(), clip);
}

// Moves the picture out of `live`, so the caller has to erase that record afterwards. The clock
// starts at burial, not when the picture was stored.
Ghost ghost_from(LiveExit&& live, Instant now) {
  Ghost g;
  g.exit_transform = live.exit_transform;
  g.picture = std::make_shared<const scene::Scene>(std::move(live.picture));
  g.start = now;
  g.duration = live.duration;
  g.easing = live.easing;
  g.origin_x = live.origin_x;
  g.origin_y = live.origin_y;
  g.underlay = live.underlay;
  g.hold = live.hold;
  return g;
}

}  // namespace

// All four fields are overwritten, so an empty optional here also clears what the node had.
void AnimValues::write_to(MountedNode& n) const {
  n.transform = transform;
  n.opacity = opacity;
  n.corner_radius = corner_radius;
  n.background = background;
}

// A side without a transform counts as the identity and one without an opacity as 1: entering from
// 0 towards an unset opacity gives 0.5 at t = 0.5. When both sides lack a value the result stays
// empty.
AnimValues AnimEntry::value(Instant now) const {
  const float t = eased_progress(start, duration, easing, now);
  AnimValues v;
  if (from.transform || to.transform) {
    const scene::Affine a = from.transform.value_or(scene::Affine::identity());
    const scene::Affine b = to.transform.value_or(scene::Affine::identity());
    scene::Affine m;
    // The coefficients are blended one by one, not as angle and scale: halfway between the
    // identity and a half turn the linear part is 0.
    for (std::size_t i = 0; i < 6; ++i) m.m[i] = lerp(a.m[i], b.m[i], t);
    v.transform = m;
  }
  if (from.opacity || to.opacity) v.opacity = lerp(from.opacity.value_or(1.0f), to.opacity.value_or(1.0f), t);
  v.corner_radius = lerp(from.corner_radius, to.corner_radius, t);
  if (from.background && to.background) {
    const scene::Color& a = *from.background;
    const scene::Color& b = *to.background;
    v.background = scene::Color{lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
  } else {
    // A colour that appears or disappears switches at once.
    v.background = to.background;
  }
  return v;
}

// Goes from the identity to the exit transform about the origin point, which stays in place. With
// an exit scale of 0.5, t = 0.5 gives a scale of 0.75.
std::optional<scene::Affine> Ghost::xf(Instant now) const {
  if (!exit_transform) return std::nullopt;
  const float t = eased_progress(start, duration, easing, now);
  const auto& x = exit_transform->m;
  const scene::Affine m{{lerp(1.0, x[0], t), lerp(0.0, x[1], t), lerp(0.0, x[2], t), lerp(1.0, x[3], t),
                         lerp(0.0, x[4], t), lerp(0.0, x[5], t)}};
  const double ox = origin_x;
  const double oy = origin_y;
  return scene::Affine::translate(ox, oy) * m * scene::Affine::translate(-ox, -oy);
}

// A held ghost stays opaque until it is done and then vanishes at once. Otherwise an easing that
// leaves 0 to 1 takes the result out of that range too, so the caller has to bound it.
float Ghost::alpha(Instant now) const {
  if (hold) return done(now) ? 0.0f : 1.0f;
  return 1.0f - eased_progress(start, duration, easing, now);
}

// ---- reconcile ----------------------------------------------------------

bool AnimRegistry::reconcile(std::span<MountedNode> nodes, Instant now) {
  // These lists describe one frame; a key left from the last one would keep the entry of a
  // departed node alive.
  seen_.clear();
  live_.clear();
  exiting_.clear();
  bool animating = false;
  for (MountedNode& n : nodes)
    if (n.anim && reconcile_node(n, now)) animating = true;
  // Only membership is asked of these lists from here on: sorted, the
  // frame stays n log n in the animated nodes.
  std::sort(seen_.begin(), seen_.end());
  std::sort(live_.begin(), live_.end());
  drop_unseen();
  bury_departed(now);
  // A mounted node with `exit` set may have come back while its ghost was still fading; keeping
  // both would show it twice.
  for (std::uint64_t k : exiting_) forget_ghost(k);
  // Finished ghosts go before the result is formed, so a fade that has ended does not count as
  // running.
  std::erase_if(ghosts_, [now](const auto& g) { return g.second.done(now); });
  return animating || !ghosts_.empty();
}

// Steps 1 to 6 for one node: true when its entry is still running.
bool AnimRegistry::reconcile_node(MountedNode& n, Instant now) {
  const AnimSpec& spec = *n.anim;
  const std::uint64_t k = spec.key;
  seen_.push_back(k);
  // Read before write_to overwrites the node, since these are the values the transition has to
  // reach.
  const AnimValues target = AnimValues::of(n);
  const bool changed = track_content(spec, now);

  auto [it, fresh] = entries_.try_emplace(k);
  AnimEntry& e = it->second;
  if (fresh) {
    e.to = target;
    e.start = now;
    if (spec.enter) {
      e.from = target;
      e.from.opacity = 0.0f;
      // Without an enter transform both ends are equal, so the node fades in without moving.
      e.from.transform = spec.enter_transform ? spec.enter_transform : n.transform;
      e.duration = spec.duration;
      e.easing = spec.easing;
    } else {
      // With no enter animation the zero duration makes progress 1 at once, and the first frame
      // shows the final values.
      e.from = target;
      e.duration = Duration{0};
      e.easing = &ease_linear;
    }
  }

  // New content starts over from its entering values, not from the screen, as the old content
  // fades separately as a ghost. Radius and background start at their targets and so do not
  // animate here.
  if (changed) {
    e.from = target;
    e.from.opacity = spec.fade_on_change ? std::optional<float>(0.0f) : n.opacity;
    e.from.transform = spec.enter_transform ? spec.enter_transform : n.transform;
    e.to = target;
    e.start = now;
    e.duration = spec.duration;
    e.easing = spec.easing;
  } else if (!(e.to == target)) {
    // From the value on screen, so a change in mid-transition stays smooth.
    e.from = e.value(now);
    // The new start value must be taken before these assignments, because value() still reads the
    // old target, start and duration.
    e.to = target;
    e.start = now;
    e.duration = spec.duration;
    e.easing = spec.easing;
  }

  const bool done = e.done(now);
  (done ? e.to : e.value(now)).write_to(n);
  return !done;
}

// Step 2: whether the node's content changed this frame; a changed version
// turns the stored picture into a ghost.
bool AnimRegistry::track_content(const AnimSpec& spec, Instant now) {
  const std::uint64_t k = spec.key;
  // `exit` wins over a version: such a node plays no change animation. Listing it in live_ keeps
  // its picture from being buried while it is mounted.
  if (spec.exit) {
    live_.push_back(k);
    exiting_.push_back(k);
    return false;
  }
  if (!spec.version) return false;
  live_.push_back(k);
  auto [it, fresh] = versions_.try_emplace(k, *spec.version);
  // The first version seen for a key is only recorded; there is no earlier content to replace.
  if (fresh || it->second == *spec.version) return false;
  it->second = *spec.version;
  auto live = find_key(live_exits_, k);
  if (live != live_exits_.end()) {
    Ghost g = ghost_from(std::move(live->second), now);
    live_exits_.erase(live);
    // The flags and exit transform of the node as it is now.
    g.exit_transform = spec.exit_transform;
    g.underlay = spec.underlay;
    g.hold = spec.hold;
    bury(k, std::move(g));
  }
  // True even when no picture was stored: the new content still animates, just without a ghost.
  return true;
}

// A new ghost of a key replaces the earlier one and takes the newest place.
void AnimRegistry::bury(std::uint64_t key, Ghost g) {
  forget_ghost(key);
  ghosts_.emplace_back(key, std::move(g));
}

// Erasing one match is enough, since bury keeps at most one ghost per key.
void AnimRegistry::forget_ghost(std::uint64_t key) {
  auto it = find_key(ghosts_, key);
  if (it != ghosts_.end()) ghosts_.erase(it);
}

// Forgetting the version along with the entry makes a returning node count as new, so it can play
// its enter animation again.
void AnimRegistry::drop_unseen() {
  std::erase_if(entries_, [this](const auto& e) { return !contains_sorted(seen_, e.first); });
  std::erase_if(versions_, [this](const auto& v) { return !contains_sorted(seen_, v.first); });
}

// Step 8: the pictures of nodes that left become ghosts, in the order the
// pictures were stored.
void AnimRegistry::bury_departed(Instant now) {
  for (std::size_t i = 0; i < live_exits_.size();) {
    if (contains_sorted(live_, live_exits_[i].first)) {
      ++i;
      continue;
    }
    const std::uint64_t k = live_exits_[i].first;
    Ghost g = ghost_from(std::move(live_exits_[i].second), now);
    // The next record slides into slot i, so i is not advanced. The key was copied beforehand
    // because this erase overwrites the slot.
    live_exits_.erase(live_exits_.begin() + static_cast<std::ptrdiff_t>(i));
    bury(k, std::move(g));
  }
}

// ---- underlays, live exits and ghosts ------------------------------------

void AnimRegistry::prepare_underlays(std::span<MountedNode> nodes, Instant now) {
  // Cleared before the early return, or old keys would make replay_ghosts skip ghosts that no node
  // carries any more.
  underlay_keys_.clear();
  if (ghosts_.empty()) return;
  for (MountedNode& n : nodes) {
    if (!n.anim || !n.anim->version) continue;
    const Ghost* g = ghost(n.anim->key);
    if (!g || !g->underlay) continue;
    const float a = g->alpha(now);
    if (!(a > 0.0f)) continue;
    auto pic = std::make_shared<scene::Scene>();
    push_ghost_layer(*pic, std::min(a, 1.0f), scene::Rect{-1e6, -1e6, 1e6, 1e6});
    pic->append(*g->picture, g->xf(now));
    pic->pop_layer();
    n.underlay = std::move(pic);
    // Noted only once the node has the picture; a ghost without a matching node is still drawn by
    // replay_ghosts.
    underlay_keys_.push_back(n.anim->key);
  }
}

// The condition matches the one by which track_content fills live_, so a picture stored for a
// listed node is not taken for a departed one while the node stays.
std::vector<LiveExitNode> AnimRegistry::live_exit_nodes(std::span<const MountedNode> nodes) {
  std::vector<LiveExitNode> out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& a = nodes[i].anim;
    if (a && (a->exit || a->version)) out.push_back({i, nodes[i].subtree_end, a->key});
  }
  return out;
}

// Timing and flags are saved with the picture, because the spec is gone once the node has left.
// Replacing moves the key to the end, and bury_departed follows that order.
void AnimRegistry::store_live_exit(std::uint64_t key, scene::Scene picture, float origin_x, float origin_y,
                                   const AnimSpec& spec) {
  auto it = find_key(live_exits_, key);
  if (it != live_exits_.end()) live_exits_.erase(it);
  live_exits_.emplace_back(key, LiveExit{spec.exit_transform, std::move(picture), spec.duration, spec.easing,
                                         origin_x, origin_y, spec.underlay, spec.hold});
}

bool AnimRegistry::replay_ghosts(scene::Scene& scene, Instant now, float width, float height) const {
  for (const auto& [k, g] : ghosts_) {
    if (contains(underlay_keys_, k)) continue;
    float a = 1.0f;
    if (g.hold) {
      if (g.done(now)) continue;
    } else {
      a = 1.0f - eased_progress(g.start, g.duration, g.easing, now);
      if (!(a > 0.0f)) continue;
    }
    push_ghost_layer(scene, std::clamp(a, 0.0f, 1.0f), scene::Rect{0, 0, width, height});
    scene.append(*g.picture, g.xf(now));
    scene.pop_layer();
  }
  // Also true when each ghost was skipped above, for example because it is drawn as an underlay.
  return !ghosts_.empty();
}

const AnimEntry* AnimRegistry::entry(std::uint64_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}
const Ghost* AnimRegistry::ghost(std::uint64_t key) const { return find_value(ghosts_, key); }
const LiveExit* AnimRegistry::live_exit(std::uint64_t key) const { return find_value(live_exits_, key); }

std::vector<std::uint64_t> AnimRegistry::ghost_keys() const {
  std::vector<std::uint64_t> out;
  for (const auto& g : ghosts_) out.push_back(g.first);
  return out;
}

}  // namespace sorvane_compositor::anim
