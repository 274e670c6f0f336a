#pragma once
// The frame's helpers over the toolkit's views: the two-pass expansion of
// size-dependent builders, the layout a selectable text is highlighted on,
// and the walks that collect the GPU step's work from the mounted list.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "richtext/selection.hpp"
#include "scene/scene.hpp"
#include "sorvane_compositor/layout_builder.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/text_spec.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/computed_layout.hpp"
#include "sorvane_layout/layout_tree.hpp"
#include "sorvane_text/typesetter.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/vigia.hpp"

namespace sorvane_ui::eventloop::helpers {

// The application's view for a W x H frame. A tree with size-dependent
// builders is laid out once as it stands, only to measure the builder
// views; then every builder in it is replaced by the view it builds for its
// measured size.
template <App A>
ViewOf<A> resolve_layout_builders(const typename A::Model& model, float width, float height,
                                  sorvane_text::Typesetter& typesetter) {
  namespace lb = sorvane_compositor::layout_builder;
  ViewOf<A> view = vigia::aplicar_view<A>(model);
  if (!lb::has_layout_builders(view)) return view;
  std::vector<std::pair<float, float>> sizes;
  sorvane_compositor::render::medicion::TypesetterMeasure medir{typesetter};
  lb::measured_builder_sizes(view, width, height, medir, sizes);
  std::size_t cursor = 0;
  return lb::expand_rec(std::move(view), sizes, cursor);
}

// The node's text laid out at exactly `max_width`, as the selection
// highlight and copying see it.
sorvane_text::Layout build_selectable_layout(sorvane_text::Typesetter& typesetter,
                                             const sorvane_compositor::TextSpec& text, float max_width);

// The highlight's colour: a translucent blue.
inline constexpr scene::Color kColorSeleccion{86.0f / 255.0f, 148.0f / 255.0f, 246.0f / 255.0f, 80.0f / 255.0f};

// A selectable node's text and rectangle, when it holds plain text (no
// spans, no runs) and has a layout rectangle; the first node carrying the
// key.
struct Seleccionable {
  const sorvane_compositor::TextSpec* text = nullptr;
  sorvane_layout::Rect rect;
};
std::optional<Seleccionable> selectable_node_in(std::span<const sorvane_compositor::MountedNode> nodes,
                                                const sorvane_layout::ComputedLayout& layout, std::uint64_t key);
// Whether the node can take a selection (plain text with a rectangle).
std::optional<Seleccionable> seleccionable(const sorvane_compositor::MountedNode& node,
                                           const sorvane_layout::ComputedLayout& layout);

// Fills the selection's rectangles over the selectable node with `key`.
void resaltar_seleccion(scene::Scene& scene, std::span<const sorvane_compositor::MountedNode> nodes,
                        const sorvane_layout::ComputedLayout& layout, sorvane_text::Typesetter& typesetter,
                        std::uint64_t key, const richtext::Selection& selection);

// Backdrop blurs in pre-order. A node with a blur and a rectangle hides its
// descendants; a node without a rectangle is passed over.
std::vector<DesenfoqueGpu> desenfoques_de_fondo(std::span<const sorvane_compositor::MountedNode> nodes,
                                                const sorvane_layout::ComputedLayout& layout);

// Node effects in pre-order, shadows left to painting. A node with effects
// (or a backdrop blur) and a rectangle hides its descendants' effects, so a
// blurred node's subtree is processed as the picture it shows.
std::vector<EfectoGpu> efectos_de_nodos(std::span<const sorvane_compositor::MountedNode> nodes,
                                        const sorvane_layout::ComputedLayout& layout);

}  // namespace sorvane_ui::eventloop::helpers
