/*
 * Computes hash values for pairing described views with kept nodes, and brings the layout tree in
 * line once pairing is done. The text hash feeds the view hash, which also folds in the children's
 * hashes and so stands for a whole subtree. Settling then drops the kept nodes nobody took and
 * gives each view its layout id.
 */
#include "sorvane_compositor/render/retenido.hpp"

#include <bit>
#include <functional>
#include <string_view>

#include "sorvane_compositor/invariant.hpp"

namespace sorvane_compositor::render::retenido {

namespace {

// A word-at-a-time mix over a match's inputs: stable within a run and
// cheap. A collision only pairs two subtrees that then differ node by node.
class MatchHasher {
 public:
  // The length goes in as well as the hash, so neighbouring strings are kept apart as separate
  // fields.
  void bytes(std::string_view s) {
    u64(s.size());
    u64(std::hash<std::string_view>{}(s));
  }
  void u64(std::uint64_t v) {
    h_ = (h_ ^ v) * 0x9e3779b97f4a7c15ULL;
    h_ ^= h_ >> 29;
  }
  // Hashes the bits, not the value, so 0.0 and -0.0 count as different.
  void f32(float f) { u64(std::bit_cast<std::uint32_t>(f)); }
  void flag(bool b) { u64(b ? 1 : 0); }
  void byte(unsigned char c) { u64(c); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace

// Text with runs gives 0, just like no text at all. Colour, underline and strikethrough are not
// mixed in, and of the spans only their presence, so texts that differ only there get the same
// value.
std::uint64_t text_match_of(const std::optional<TextSpec>& text) {
  if (!text || text->runs) return 0;
  const TextSpec& t = *text;
  MatchHasher h;
  h.bytes(t.text);
  h.f32(t.size);
  h.byte(t.align);
  h.f32(t.weight);
  h.f32(t.line_height);
  h.flag(t.italic);
  // The flag tells an absent limit from a limit of 0, which value_or would merge.
  h.flag(t.max_lines.has_value());
  h.u64(t.max_lines.value_or(0));
  h.flag(t.family.has_value());
  h.bytes(t.family ? std::string_view(*t.family) : std::string_view());
  h.flag(t.ellipsis);
  h.f32(t.letter_spacing);
  h.f32(t.word_spacing);
  h.flag(t.no_wrap);
  h.flag(t.break_anywhere);
  h.bytes(t.features);
  h.bytes(t.variations);
  h.f32(t.width);
  h.flag(t.spans.has_value());
  return h.value();
}

std::uint64_t view_match(std::uint64_t text_match, std::span<const KeptNode> views, std::size_t index,
                         const std::uint64_t* memo_key) {
  MatchHasher h;
  h.u64(text_match);
  h.flag(memo_key != nullptr);
  if (memo_key) h.u64(*memo_key);
  // Visits direct children only, jumping from one to the next by end: for a node 2 ending at 7
  // with children 3 to 5 and 5 to 7, p takes 3 and 5. The children's match must already be filled
  // in, and each end must lie past its own index.
  for (std::size_t p = index + 1; p < views[index].end; p = views[p].end) h.u64(views[p].match);
  h.u64(views[index].end - index);
  return h.value();
}

namespace detail {

void settle(LayoutTree& tree, std::span<const KeptNode> kept, std::span<const std::uint8_t> taken,
            std::vector<KeptNode>& views, std::span<const MountedNode> nodes) {
  // Checked before the tree is touched, because views and nodes are paired by position below.
  if (nodes.size() != views.size()) invariant_violation("mounted list and described views differ in length");
  for (std::size_t q = 0; q < kept.size(); ++q)
    if (!taken[q]) tree.remove(kept[q].id);
  for (std::size_t p = 0; p < views.size(); ++p) views[p].id = nodes[p].layout_node;
}

}  // namespace detail

}  // namespace sorvane_compositor::render::retenido
