#pragma once
// The accessibility tree of the primary window, read from the retained
// frame's mounted node list: which node becomes which accessible node, with
// which role, label, states and actions, and which node a click on it
// presses. Message-free: it reads the nodes' handler masks, so it compiles
// once for every application.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "a11y/tree.hpp"
#include "sorvane_compositor/mounted.hpp"
#include "sorvane_compositor/semantics_spec.hpp"
#include "sorvane_layout/computed_layout.hpp"

namespace sorvane_ui::a11y {

inline constexpr ::a11y::NodeId kIdRaiz = 1;
// The node at pre-order index i has id i + kIdPrimerNodo.
inline constexpr ::a11y::NodeId kIdPrimerNodo = 1000;
inline constexpr std::string_view kEtiquetaRaiz = "Sorvane";

inline ::a11y::NodeId id_de_indice(std::size_t i) { return kIdPrimerNodo + i; }
// The list index an id names, when it names one of a list of `n` nodes.
std::optional<std::size_t> indice_de_id(::a11y::NodeId id, std::size_t n);

// Label, description, value, toggled, expanded and the three flags.
void apply_semantics(::a11y::Node& node, const sorvane_compositor::SemanticsSpec& s);

// The node a click on node i presses: itself when it carries a click message
// or a position click handler; else, for a node with an explicit role, its
// one clickable descendant outside nested roles (none when there are zero or
// several).
std::optional<std::size_t> click_target(std::span<const sorvane_compositor::MountedNode> nodes,
                                        std::size_t i);

// The first node, in list order, whose focus key is `focus`.
std::optional<std::size_t> indice_de_foco(std::span<const sorvane_compositor::MountedNode> nodes,
                                          std::optional<std::uint64_t> focus);

// Node i as the tree shows it.
::a11y::Node nodo_de(std::span<const sorvane_compositor::MountedNode> nodes, std::size_t i,
                     const sorvane_layout::ComputedLayout& layout);

// The whole tree: the window root, then every mounted node. `focus` is a
// list index; without one the root has the focus.
::a11y::TreeUpdate build_tree(std::span<const sorvane_compositor::MountedNode> nodes,
                              const sorvane_layout::ComputedLayout& layout,
                              std::optional<std::size_t> focus, std::string_view root_label,
                              std::uint64_t generation);

// The tree of a frame with no node list: the root alone.
::a11y::TreeUpdate arbol_vacio(std::string_view root_label, std::uint64_t generation);

}  // namespace sorvane_ui::a11y
