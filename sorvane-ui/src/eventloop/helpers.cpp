/*
 * Finds the text a selection acts on, paints its highlight, and lists the nodes' blur and
 * colour-matrix effects for the GPU. Rectangles come from the computed layout, and a node without
 * one contributes nothing itself. The two effect walks jump over a whole subtree once its root has
 * been taken.
 */
#include "sorvane_ui/eventloop/helpers.hpp"

#include <type_traits>
#include <variant>

namespace sorvane_ui::eventloop::helpers {

namespace {

using sorvane_compositor::MountedNode;

RectGpu rect_gpu(const sorvane_layout::Rect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

sorvane_text::Layout build_selectable_layout(sorvane_text::Typesetter& typesetter,
                                             const sorvane_compositor::TextSpec& t, float max_width) {
  std::optional<std::string_view> family;
  if (t.family) family = *t.family;
  return typesetter.layout(t.text, t.size, max_width, t.align, t.line_height, t.italic, family, t.weight,
                           t.underline, t.strikethrough, t.letter_spacing, t.word_spacing);
}

// The result points at the node's own text, so it must not outlive the node. Text with spans or
// runs is refused, as build_selectable_layout lays out only the plain text.
std::optional<Seleccionable> seleccionable(const MountedNode& node, const sorvane_layout::ComputedLayout& layout) {
  if (!node.text || node.text->spans || node.text->runs) return std::nullopt;
  const std::optional<sorvane_layout::Rect> r = layout.get(node.layout_node);
  if (!r) return std::nullopt;
  return Seleccionable{&*node.text, *r};
}

// The first node with the key decides: if it is refused or has no rectangle, the search ends
// empty.
std::optional<Seleccionable> selectable_node_in(std::span<const MountedNode> nodes,
                                                const sorvane_layout::ComputedLayout& layout, std::uint64_t key) {
  for (const MountedNode& n : nodes)
    if (n.selectable == key) return seleccionable(n, layout);
  return std::nullopt;
}

void resaltar_seleccion(scene::Scene& scene, std::span<const MountedNode> nodes,
                        const sorvane_layout::ComputedLayout& layout, sorvane_text::Typesetter& typesetter,
                        std::uint64_t key, const richtext::Selection& selection) {
  const std::optional<Seleccionable> sel = selectable_node_in(nodes, layout, key);
  if (!sel) return;
  const sorvane_layout::Rect& r = sel->rect;
  const sorvane_text::Layout texto = build_selectable_layout(typesetter, *sel->text, r.w);
  for (const richtext::Rect& s : selection.geometry(texto)) {
    if (s.x0 == s.x1) continue;
    // Selection rectangles are relative to the text, so the node's origin is added: x from 5 to 25
    // in a node at x 100 fills 105 to 125.
    scene.fill(scene::FillRule::NonZero, scene::Affine::identity(), kColorSeleccion, std::nullopt,
               scene::Rect{s.x0 + r.x, s.y0 + r.y, s.x1 + r.x, s.y1 + r.y});
  }
}

std::vector<DesenfoqueGpu> desenfoques_de_fondo(std::span<const MountedNode> nodes,
                                                const sorvane_layout::ComputedLayout& layout) {
  std::vector<DesenfoqueGpu> out;
  for (std::size_t i = 0; i < nodes.size();) {
    const MountedNode& n = nodes[i];
    if (n.backdrop_blur) {
      if (const auto r = layout.get(n.layout_node)) {
        out.push_back({rect_gpu(*r), *n.backdrop_blur});
        // With the blur at index 2 and subtree_end 5, the walk resumes at 5, so blurs on nodes 3
        // and 4 are not listed. The fallback to i + 1 keeps the loop moving when subtree_end is
        // not past i.
        i = n.subtree_end > i ? n.subtree_end : i + 1;
        continue;
      }
    }
    ++i;
  }
  return out;
}

std::vector<EfectoGpu> efectos_de_nodos(std::span<const MountedNode> nodes,
                                        const sorvane_layout::ComputedLayout& layout) {
  std::vector<EfectoGpu> out;
  for (std::size_t i = 0; i < nodes.size();) {
    const MountedNode& n = nodes[i];
    // A node with just a backdrop blur adds no entry here, yet its subtree is still skipped.
    if (!n.effects.empty() || n.backdrop_blur) {
      if (const auto r = layout.get(n.layout_node)) {
        const RectGpu rect = rect_gpu(*r);
        for (const sorvane_compositor::Effect& e : n.effects) {
          if (const auto* b = std::get_if<sorvane_compositor::BlurEffect>(&e))
            out.emplace_back(DesenfoqueGpu{rect, b->sigma});
          else if (const auto* m = std::get_if<sorvane_compositor::ColorMatrixEffect>(&e))
            out.emplace_back(MatrizGpu{rect, m->matrix});
        }
        i = n.subtree_end > i ? n.subtree_end : i + 1;
        continue;
      }
    }
    ++i;
  }
  return out;
}

}  // namespace sorvane_ui::eventloop::helpers
