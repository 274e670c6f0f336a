#include "sorvane_compositor/render/montaje.hpp"

#include <algorithm>
#include <string>

#include "sorvane_compositor/invariant.hpp"

namespace sorvane_compositor::render::montaje::detail {

namespace {

// Whether a leaf measures the same with either text: every input of its
// measured size (colour, underline and strike-through draw without moving
// a line). Rich spans are never taken as the same.
bool measures_alike(const TextMeasure& a, const TextMeasure& b) {
  if (a.spans || b.spans) return false;
  return a.text == b.text && a.size == b.size && a.align == b.align && a.weight == b.weight &&
         a.line_height == b.line_height && a.italic == b.italic && a.max_lines == b.max_lines &&
         a.family == b.family && a.ellipsis == b.ellipsis && a.letter_spacing == b.letter_spacing &&
         a.word_spacing == b.word_spacing && a.no_wrap == b.no_wrap && a.break_anywhere == b.break_anywhere &&
         a.features == b.features && a.variations == b.variations && a.width == b.width;
}

// Whether what the engine measures for a kept leaf differs from what it
// measured last frame.
bool measure_changed(const Reuse& reuse, LayoutNodeId id, const TextMeasure* now) {
  if (reuse.kept_measures == nullptr) return true;  // nothing is known of what it measured
  const TextMeasure* before = reuse.kept_measures->find(id.bits());
  if (before == nullptr || now == nullptr) return before != now;
  return !measures_alike(*before, *now);
}

}  // namespace

void pair_children(Reuse& reuse, std::size_t index) {
  const std::uint32_t k = reuse.assign[index];
  auto& kept = reuse.kept;
  auto& views = reuse.views;
  auto& scratch = reuse.scratch;
  scratch.clear();
  for (std::uint32_t q = k + 1; q < kept[k].end; q = kept[q].end) scratch.emplace_back(kept[q].match, q);
  if (scratch.empty()) return;
  // By match, then by position: among equal subtrees the earliest is taken
  // first, so an unchanged list keeps every child where it was.
  std::sort(scratch.begin(), scratch.end());
  const std::size_t end = views[index].end;
  bool unmatched = false;
  for (std::size_t p = index + 1; p < end; p = views[p].end) {
    auto it = std::lower_bound(scratch.begin(), scratch.end(), std::pair{views[p].match, std::uint32_t{0}});
    for (; it != scratch.end() && it->first == views[p].match; ++it) {
      if (reuse.taken[it->second]) continue;
      reuse.assign[p] = it->second;
      reuse.taken[it->second] = 1;
      break;
    }
    if (reuse.assign[p] == kNotKept) unmatched = true;
  }
  if (!unmatched) return;
  std::uint32_t q = k + 1;
  for (std::size_t p = index + 1; p < end; p = views[p].end) {
    if (reuse.assign[p] != kNotKept) continue;
    while (q < kept[k].end && reuse.taken[q]) q = kept[q].end;
    if (q >= kept[k].end) return;
    reuse.assign[p] = q;
    reuse.taken[q] = 1;
  }
}

LayoutNodeId finish_node(MountWalk& walk, std::size_t index, std::size_t stack_mark, const LayoutStyle& style) {
  const bool leaf = walk.child_stack.size() == stack_mark;
  std::span<const LayoutNodeId> kids(walk.child_stack.data() + stack_mark, walk.child_stack.size() - stack_mark);
  const std::uint32_t k = walk.reuse ? walk.reuse->assign[index] : kNotKept;
  LayoutNodeId id;
  if (k != kNotKept) {
    id = walk.reuse->kept[k].id;
    // Equal styles and children keep the engine's cached results; a change
    // marks the node and its ancestors dirty.
    if (!(walk.tree.style(id) == style)) walk.tree.set_style(id, style);
    const std::span<const LayoutNodeId> had = walk.tree.children(id);
    if (!std::equal(had.begin(), had.end(), kids.begin(), kids.end())) walk.tree.set_children(id, kids);
  } else if (leaf) {
    auto made = walk.tree.leaf(style);
    if (!made) invariant_violation("layout leaf: " + made.error().display());
    id = *made;
  } else {
    auto made = walk.tree.node(style, kids);
    if (!made) invariant_violation("layout node: " + made.error().display());
    id = *made;
  }
  walk.child_stack.resize(stack_mark);

  MountedNode& node = walk.nodes[index];
  node.layout_node = id;
  node.subtree_end = walk.nodes.size();
  const TextMeasure* measured = nullptr;
  if (leaf) {
    if (node.leaf_size) walk.leaf_sizes.insert_or_assign(id.bits(), *node.leaf_size);
    if (node.text && !node.text->runs)
      measured = &walk.text_measures.insert_or_assign(id.bits(), TextMeasure::of(*node.text));
  }
  if (k != kNotKept && leaf && measure_changed(*walk.reuse, id, measured)) walk.tree.mark_dirty(id);
  return id;
}

}  // namespace sorvane_compositor::render::montaje::detail
