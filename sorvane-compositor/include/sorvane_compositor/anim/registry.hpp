#pragma once
// AnimRegistry: the memory of the keyed animations. The view tree is rebuilt
// every frame, so the transitions of a node's transform, opacity, corner
// radius and background, its entry fade, and the pictures of nodes that left
// (ghosts) live here, keyed by the key of the node's AnimSpec. The registry
// writes the values of the moment into the frame's mounted nodes, so painting
// and hit testing see the animated values without knowing about animation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/color.hpp"
#include "scene/geometry.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/anim/timing.hpp"
#include "sorvane_compositor/anim_specs.hpp"
#include "sorvane_compositor/mounted.hpp"

namespace sorvane_compositor::anim {

// The animated property set: exactly the node fields the registry reads and
// writes.
struct AnimValues {
  std::optional<scene::Affine> transform;
  std::optional<float> opacity;
  double corner_radius = 0;
  std::optional<scene::Color> background;
  bool operator==(const AnimValues&) const = default;

  static AnimValues of(const MountedNode& n) { return {n.transform, n.opacity, n.corner_radius, n.background}; }
  void write_to(MountedNode& n) const;
};

struct AnimEntry {
  AnimValues from;
  AnimValues to;
  Instant start;
  Duration duration{0};
  Easing easing = &ease_linear;

  AnimValues value(Instant now) const;
  bool done(Instant now) const { return is_done(start, duration, now); }
};

// The latest picture of a node that may leave.
struct LiveExit {
  std::optional<scene::Affine> exit_transform;
  scene::Scene picture;
  Duration duration{0};
  Easing easing = &ease_linear;
  float origin_x = 0;
  float origin_y = 0;
  bool underlay = false;
  bool hold = false;
};

// A picture being animated out.
struct Ghost {
  std::optional<scene::Affine> exit_transform;
  std::shared_ptr<const scene::Scene> picture;
  Instant start;
  Duration duration{0};
  Easing easing = &ease_linear;
  float origin_x = 0;
  float origin_y = 0;
  bool underlay = false;
  bool hold = false;

  // The exit transform of the moment about the origin; none without one.
  std::optional<scene::Affine> xf(Instant now) const;
  float alpha(Instant now) const;
  bool done(Instant now) const { return is_done(start, duration, now); }
};

// One node whose picture is kept: its index, its subtree_end and its key.
struct LiveExitNode {
  std::size_t index = 0;
  std::size_t end = 0;
  std::uint64_t key = 0;
  bool operator==(const LiveExitNode&) const = default;
};

class AnimRegistry {
 public:
  static AnimRegistry create() { return AnimRegistry(); }

  // After layout, with the frame's instant: writes the values of the moment
  // into the nodes, turns removed or re-versioned pictures into ghosts.
  // True while a transition runs or a ghost remains.
  bool reconcile(std::span<MountedNode> nodes, Instant now);
  // Same instant as reconcile: attaches to every versioned node whose key has
  // an underlay ghost a picture of that ghost, painted under the node.
  void prepare_underlays(std::span<MountedNode> nodes, Instant now);
  // Every node that has `exit` or a `version`, in pre-order.
  static std::vector<LiveExitNode> live_exit_nodes(std::span<const MountedNode> nodes);
  void store_live_exit(std::uint64_t key, scene::Scene picture, float origin_x, float origin_y,
                       const AnimSpec& spec);
  // Paints the ghosts that are not underlays over the frame, in the order
  // they were born. True when any ghost exists, painted or not.
  bool replay_ghosts(scene::Scene& scene, Instant now, float width, float height) const;

  template <class Msg>
  bool reconcile(Mounted<Msg>& mounted, Instant now) {
    return reconcile(std::span<MountedNode>(mounted.nodes), now);
  }
  template <class Msg>
  void prepare_underlays(Mounted<Msg>& mounted, Instant now) {
    prepare_underlays(std::span<MountedNode>(mounted.nodes), now);
  }
  template <class Msg>
  static std::vector<LiveExitNode> live_exit_nodes(const Mounted<Msg>& mounted) {
    return live_exit_nodes(mounted.view());
  }

  // Inspection.
  const std::vector<std::uint64_t>& underlay_keys() const { return underlay_keys_; }
  const AnimEntry* entry(std::uint64_t key) const;
  const Ghost* ghost(std::uint64_t key) const;
  const LiveExit* live_exit(std::uint64_t key) const;
  // Ghost keys in birth order.
  std::vector<std::uint64_t> ghost_keys() const;
  std::size_t ghost_count() const { return ghosts_.size(); }
  std::size_t entry_count() const { return entries_.size(); }

 private:
  AnimRegistry() = default;

  bool reconcile_node(MountedNode& n, Instant now);
  bool track_content(const AnimSpec& spec, Instant now);
  void bury(std::uint64_t key, Ghost g);
  void drop_unseen();
  void bury_departed(Instant now);
  void forget_ghost(std::uint64_t key);

  std::vector<std::uint64_t> underlay_keys_;
  std::unordered_map<std::uint64_t, AnimEntry> entries_;
  // Live exits in the order they were stored and ghosts in the order they
  // were born: overlapping ghosts then stack the same way on every run.
  std::vector<std::pair<std::uint64_t, LiveExit>> live_exits_;
  std::vector<std::pair<std::uint64_t, Ghost>> ghosts_;
  std::unordered_map<std::uint64_t, std::uint64_t> versions_;

  // Per-frame key lists of reconcile, kept to reuse their storage.
  std::vector<std::uint64_t> seen_;
  std::vector<std::uint64_t> live_;
  std::vector<std::uint64_t> exiting_;
};

}  // namespace sorvane_compositor::anim
