#include "sorvane_compositor/render/montaje.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "sorvane_compositor/invariant.hpp"

namespace sorvane_compositor::render::montaje::detail {

namespace {

// Whether a leaf measures the same with either text: every input of its
// measured size (colour, underline and strike-through draw without moving
// a line), floats by their bits as the typesetter sees them. Rich spans
// are never taken as the same.
bool measures_alike(const TextMeasure& a, const TextSpec& b) {
  const auto same = [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); };
  if (a.spans || b.spans) return false;
  return a.text == b.text && same(a.size, b.size) && a.align == b.align && same(a.weight, b.weight) &&
         same(a.line_height, b.line_height) && a.italic == b.italic && a.max_lines == b.max_lines &&
         a.family == b.family && a.ellipsis == b.ellipsis && same(a.letter_spacing, b.letter_spacing) &&
         same(a.word_spacing, b.word_spacing) && a.no_wrap == b.no_wrap && a.break_anywhere == b.break_anywhere &&
         a.features == b.features && a.variations == b.variations && same(a.width, b.width);
}

// The measured text of a kept leaf: last frame's entry where it measures
// the same (moved, not copied), else the new text, which marks the leaf
// dirty; so does a text gained or lost, and any leaf when last frame's
// texts are unknown.
void keep_measure(MountWalk& walk, LayoutNodeId id, const TextSpec* now) {
  TextMeasure* before = walk.reuse->kept_measures ? walk.reuse->kept_measures->find(id.bits()) : nullptr;
  if (before && now && measures_alike(*before, *now)) {
    // What only draws (colour, underline) is the new frame's.
    before->underline = now->underline;
    before->strikethrough = now->strikethrough;
    walk.text_measures.insert_or_assign(id.bits(), std::move(*before));
    return;
  }
  if (now) walk.text_measures.insert_or_assign(id.bits(), TextMeasure::of(*now));
  if (now || before || !walk.reuse->kept_measures) walk.tree.mark_dirty(id);
}

}  // namespace

void pair_children(Reuse& reuse, std::size_t index) {
  const std::uint32_t k = reuse.assign[index];
  auto& kept = reuse.kept;
  auto& views = reuse.views;
  auto& scratch = reuse.scratch;
  const std::size_t end = views[index].end;
  // Most frames keep most children where they were: those of the leading
  // run that match in place are paired without a search.
  std::size_t p = index + 1;
  std::uint32_t q = k + 1;
  for (; p < end && q < kept[k].end && views[p].match == kept[q].match; p = views[p].end, q = kept[q].end) {
    reuse.assign[p] = q;
    reuse.taken[q] = 1;
  }
  if (p >= end) return;
  scratch.clear();
  for (; q < kept[k].end; q = kept[q].end) scratch.emplace_back(kept[q].match, q);
  if (scratch.empty()) return;
  // By match, then by position: among equal subtrees the earliest is taken
  // first, so an unchanged list keeps every child where it was.
  std::sort(scratch.begin(), scratch.end());
  const std::size_t first_unpaired = p;
  bool unmatched = false;
  for (; p < end; p = views[p].end) {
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
  q = k + 1;
  for (p = first_unpaired; p < end; p = views[p].end) {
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
  if (leaf) {
    if (node.leaf_size) walk.leaf_sizes.insert_or_assign(id.bits(), *node.leaf_size);
    const TextSpec* text = node.text && !node.text->runs ? &*node.text : nullptr;
    if (k != kNotKept) keep_measure(walk, id, text);
    else if (text) walk.text_measures.insert_or_assign(id.bits(), TextMeasure::of(*text));
  }
  return id;
}

}  // namespace sorvane_compositor::render::montaje::detail
