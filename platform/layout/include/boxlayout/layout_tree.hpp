#pragma once
// LayoutTree: the node store of the box layout engine and its entry point.
//
// Nodes are created with a style (and children), restyled, re-parented and
// removed through their NodeId; `compute` lays a subtree out and leaves one
// Layout per node (relative to its parent's border box), rounded to whole
// pixels unless rounding is switched off. Results are cached per node and
// survive between computations: changing a node's style or children, or
// marking it dirty, invalidates that node and its ancestors and nothing else,
// so a computation over an unchanged tree does no work.
//
// Display flex, display block (normal flow, with vertical margins
// collapsing between block boxes) and display grid (placement, track
// sizing and alignment) are the engine's layout algorithms, each with
// absolute positioning inside it. Display none
// takes no space and hides its subtree (every node in it gets an empty
// layout).
//
// The root's percentages resolve against the available space; a root of auto
// size takes its content's size (fit-content within a definite space), not
// the whole space, so hosts that want the window give the root 100 %. The
// root roots a formatting context: the margins of a block root's children
// stay inside it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "boxlayout/error.hpp"
#include "boxlayout/geometry.hpp"
#include "boxlayout/node_id.hpp"
#include "boxlayout/style.hpp"

namespace boxlayout {

// The space a box may take along one axis: a definite number of pixels, or
// the min-content / max-content constraint of intrinsic sizing.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;  // pixels when Definite

  static constexpr AvailableSpace definite(float px) { return {Kind::Definite, px}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  bool is_definite() const { return kind == Kind::Definite; }
  std::optional<float> as_definite() const {
    return kind == Kind::Definite ? std::optional<float>(value) : std::nullopt;
  }
  bool operator==(const AvailableSpace&) const = default;
};

// Known width and height of a leaf (each present when the layout already
// fixed it); the measure callback returns the content size it needs.
using KnownDimensions = Size<std::optional<float>>;

// The callback that sizes the content of leaves (text, images). It is called
// only for nodes without children, with the node's id, the dimensions already
// fixed (content box), and the space available to the content. A non-owning
// reference to any callable; the callable must outlive the `compute` call.
class MeasureFn {
 public:
  using Function = Size<float>(NodeId, KnownDimensions, Size<AvailableSpace>);

  // A plain function.
  MeasureFn(Function* f)  // NOLINT: implicit, like the callable form
      : function_(f), call_([](const MeasureFn& self, NodeId id, KnownDimensions known,
                               Size<AvailableSpace> avail) { return self.function_(id, known, avail); }) {}

  // Any callable object (a lambda, typically), by reference.
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, MeasureFn> &&
             !std::is_function_v<std::remove_reference_t<F>> &&
             std::is_invocable_r_v<Size<float>, F&, NodeId, KnownDimensions, Size<AvailableSpace>>)
  MeasureFn(F&& f)  // NOLINT: implicit, to pass lambdas directly
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](const MeasureFn& self, NodeId id, KnownDimensions known, Size<AvailableSpace> avail) -> Size<float> {
          return (*static_cast<std::remove_reference_t<F>*>(self.object_))(id, known, avail);
        }) {}

  Size<float> operator()(NodeId id, KnownDimensions known, Size<AvailableSpace> available) const {
    return call_(*this, id, known, available);
  }

 private:
  void* object_ = nullptr;
  Function* function_ = nullptr;
  Size<float> (*call_)(const MeasureFn&, NodeId, KnownDimensions, Size<AvailableSpace>);
};

// The result of one node: its border box relative to its parent's border box,
// and the size of what it holds (its children's extent or its measured
// content, padding included), for scrolling.
struct Layout {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float content_width = 0;
  float content_height = 0;
  bool operator==(const Layout&) const = default;
};

class LayoutTree {
 public:
  static constexpr std::size_t kDefaultCapacity = 16;

  LayoutTree();
  explicit LayoutTree(std::size_t capacity);
  ~LayoutTree();
  LayoutTree(LayoutTree&&) noexcept;
  LayoutTree& operator=(LayoutTree&&) noexcept;
  LayoutTree(const LayoutTree&) = delete;
  LayoutTree& operator=(const LayoutTree&) = delete;

  // A childless node with the style.
  base::Result<NodeId, Error> new_leaf(const Style& style);
  // A node with the style and the given children, in order. Each child must
  // be a live node without a parent.
  base::Result<NodeId, Error> new_with_children(const Style& style, std::span<const NodeId> children);

  // Replaces the node's style and marks it dirty (even when equal: callers
  // compare first when they want to keep the cache). A style is kept with
  // every value the engine can compute with, here and in new nodes: a NaN
  // or infinite length or factor as its property's initial value, and one
  // beyond the engine's range (10^9 px, a factor of 10^9) clamped to it;
  // `style` returns what was kept.
  base::Result<void, Error> set_style(NodeId node, const Style& style);
  base::Result<const Style*, Error> style(NodeId node) const;

  // Replaces the children: the old ones lose their parent, the new ones must
  // be live and parentless (or already children of this node).
  base::Result<void, Error> set_children(NodeId parent, std::span<const NodeId> children);
  base::Result<void, Error> add_child(NodeId parent, NodeId child);
  base::Result<void, Error> insert_child_at(NodeId parent, std::size_t index, NodeId child);
  base::Result<void, Error> remove_child(NodeId parent, NodeId child);
  base::Result<NodeId, Error> remove_child_at(NodeId parent, std::size_t index);
  // Removes one node: it leaves its parent, its children become parentless
  // (they stay in the tree), and its id becomes stale.
  base::Result<void, Error> remove(NodeId node);
  // Removes every node; every id handed out before becomes stale. Storage is
  // kept for the nodes to come.
  void clear();

  // Invalidates the node's cached results and those of its ancestors.
  base::Result<void, Error> mark_dirty(NodeId node);
  base::Result<bool, Error> dirty(NodeId node) const;

  bool contains(NodeId node) const;
  std::size_t size() const;  // live nodes
  base::Result<std::size_t, Error> child_count(NodeId node) const;
  base::Result<NodeId, Error> child_at(NodeId node, std::size_t index) const;
  base::Result<std::span<const NodeId>, Error> children(NodeId node) const;
  base::Result<std::optional<NodeId>, Error> parent(NodeId node) const;

  // Lays out the subtree of `root` in the available space, then (with
  // rounding on) rounds it to whole pixels. Leaves are sized by `measure`; the
  // overload without one measures every leaf's content as empty.
  base::Result<void, Error> compute(NodeId root, Size<AvailableSpace> available, MeasureFn measure);
  base::Result<void, Error> compute(NodeId root, Size<AvailableSpace> available);

  // The node's last result: rounded when rounding is on, else the unrounded.
  base::Result<Layout, Error> layout(NodeId node) const;
  base::Result<Layout, Error> unrounded_layout(NodeId node) const;

  // How many times the node was laid out rather than served from its cache
  // since it was created: for tests of the cache, and for profiling.
  base::Result<std::uint64_t, Error> layout_runs(NodeId node) const;

  // Rounding is on by default. Switching it applies from the next compute.
  void set_rounding(bool on);
  bool rounding() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace boxlayout
