#include "sorvane_compositor/render/retenido.hpp"

#include <bit>
#include <cstring>
#include <string_view>

namespace sorvane_compositor::render::retenido {

namespace {

// FNV-1a over the signature's inputs: stable within a run, cheap, and
// collisions only cost a missed re-measure of one text.
class SigHasher {
 public:
  void bytes(std::string_view s) {
    u64(s.size());
    for (unsigned char c : s) byte(c);
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(v >> (8 * i)));
  }
  void f32(float f) { u64(std::bit_cast<std::uint32_t>(f)); }
  void flag(bool b) { byte(b ? 1 : 0); }
  void byte(unsigned char c) {
    h_ ^= c;
    h_ *= 0x100000001b3ULL;
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::optional<std::uint64_t> measure_sig_of(const MountedNode& node) {
  if (!node.text || node.text->runs) return 0;
  const TextSpec& t = *node.text;
  if (t.spans) return std::nullopt;
  SigHasher h;
  h.bytes(t.text);
  h.f32(t.size);
  h.byte(t.align);
  h.f32(t.weight);
  h.f32(t.line_height);
  h.flag(t.italic);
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
  return h.value();
}

void intercambiar_retenido(RetainedLayout& retained, std::vector<std::uint64_t>&& new_shape,
                           std::vector<std::optional<std::uint64_t>>&& new_sigs) {
  retained.spare_shape = std::move(retained.shape);
  retained.shape = std::move(new_shape);
  retained.spare_sigs = std::move(retained.sigs);
  retained.sigs = std::move(new_sigs);
}

namespace detail {

void mark_changed_measures(LayoutTree& tree, std::span<const MountedNode> nodes,
                           const std::vector<std::optional<std::uint64_t>>& old_sigs,
                           std::vector<std::optional<std::uint64_t>>& new_sigs) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::optional<std::uint64_t> s = measure_sig_of(nodes[i]);
    bool changed = i >= old_sigs.size() || !s || !old_sigs[i] || *old_sigs[i] != *s;
    if (changed) tree.mark_dirty(nodes[i].layout_node);
    new_sigs.push_back(s);
  }
}

void record_fresh(std::span<const MountedNode> nodes, std::vector<LayoutNodeId>& ids,
                  std::vector<std::optional<std::uint64_t>>& sigs) {
  ids.clear();
  for (const MountedNode& n : nodes) {
    ids.push_back(n.layout_node);
    sigs.push_back(measure_sig_of(n));
  }
}

}  // namespace detail

}  // namespace sorvane_compositor::render::retenido
