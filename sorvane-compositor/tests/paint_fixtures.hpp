#pragma once
// Hand-built mounted lists for the painter, cache and hit tests, and a
// reader of the draw objects a scene recorded.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/encoding.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_compositor::testing {

using sorvane_layout::ComputedLayout;
using sorvane_layout::Rect;

// Nodes are opened and closed in pre-order; node i gets layout id i + 1.
struct Frame {
  std::vector<MountedNode> nodes;
  ComputedLayout layout;
  std::vector<std::size_t> open_nodes;

  std::size_t open(std::optional<Rect> r) {
    const std::size_t i = nodes.size();
    nodes.emplace_back();
    nodes[i].layout_node = LayoutNodeId(i + 1);
    nodes[i].subtree_end = i + 1;
    if (r) layout.set(nodes[i].layout_node, *r);
    open_nodes.push_back(i);
    return i;
  }
  void close() {
    nodes[open_nodes.back()].subtree_end = nodes.size();
    open_nodes.pop_back();
  }
  std::size_t leaf(std::optional<Rect> r) {
    const std::size_t i = open(r);
    close();
    return i;
  }
  MountedNode& operator[](std::size_t i) { return nodes[i]; }
  std::span<const MountedNode> view() const { return nodes; }
};

// One draw object of a scene: its op, brush kind, transform, style, the
// bounding box of its path and its own words of draw data (after any
// stroke extras).
struct Op {
  std::uint32_t op = 0;
  std::uint32_t brush = 0;
  scene::Transform xf;
  bool stroke = false;
  float line_width = 0;
  scene::Rect bbox;
  std::vector<std::uint32_t> words;

  bool is(std::uint32_t o) const { return op == o; }
  float word_f(std::size_t k) const;
  // For a layer: kind, mix, compose, alpha.
  std::uint32_t layer_kind() const { return words.at(0); }
  scene::Compose compose() const { return static_cast<scene::Compose>(words.at(2)); }
  scene::Mix mix() const { return static_cast<scene::Mix>(words.at(1)); }
  float alpha() const { return word_f(3); }
};

std::vector<Op> decode(const scene::Scene& s);

// Ops of one kind, in order.
std::vector<Op> only(const std::vector<Op>& ops, std::uint32_t op);

// A compact trace: "L" begin layer, "E" end layer, "B" blurred rectangle,
// "F" fill, "S" stroke, "G" glyph run, "I" image fill.
std::string trace(const std::vector<Op>& ops);

// A solid image of w × h pixels.
scene::ImageBrush solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                              std::uint8_t a = 255);

}  // namespace sorvane_compositor::testing
