/*
 * Turns a frame's flat list of mounted nodes into the tree handed to the accessibility service,
 * and turns ids from that service back into list positions. The list holds each parent before its
 * descendants, and subtree_end is the position just past a node's last descendant, so walks here
 * need no pointers. build_tree starts from arbol_vacio's lone window root, converts the nodes in
 * order through nodo_de and adds what depends on ancestors, the off-screen flag. An id is only a
 * position, so it has meaning solely for the list it was built from.
 */
#include "sorvane_ui/a11y/arbol.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace sorvane_ui::a11y {

namespace sc = sorvane_compositor;
using sc::Handler;
namespace tri = sc::tri;

namespace {

// Any byte other than 0 and 1 reads as unset.
std::optional<bool> tri_estado(std::uint8_t b) {
  if (b == tri::kTrue) return true;
  if (b == tri::kFalse) return false;
  return std::nullopt;
}

bool pulsable(const sc::MountedNode& n) {
  return n.handlers.has(Handler::Click) || n.handlers.has(Handler::ClickAt);
}

const std::string* texto_de(const sc::MountedNode& n) {
  return n.text ? &n.text->text : nullptr;
}

// The node's own text wins, even when empty; the alternative text counts only on a node that
// carries semantics.
std::string etiqueta_de_respaldo(const sc::MountedNode& n) {
  if (const std::string* t = texto_de(n)) return *t;
  if (n.semantics && n.alt_text) return *n.alt_text;
  return {};
}

std::optional<::a11y::Rect> limites(const sc::MountedNode& n,
                                    const sorvane_layout::ComputedLayout& layout) {
  const std::optional<sorvane_layout::Rect> r = layout.get(n.layout_node);
  if (!r) return std::nullopt;
  // The edges are summed in single precision, as the layout holds them.
  const float x1 = r->x + r->w;
  const float y1 = r->y + r->h;
  return ::a11y::Rect{r->x, r->y, x1, y1};
}

}  // namespace

::a11y::Node nodo_de(std::span<const sc::MountedNode> nodes, std::size_t i,
                     const sorvane_layout::ComputedLayout& layout) {
  const sc::MountedNode& m = nodes[i];
  ::a11y::Node n;
  n.id = id_de_indice(i);
  n.role = m.semantics ? ::a11y::role_from_code(m.semantics->role) : ::a11y::Role::GenericContainer;
  n.bounds = limites(m, layout);
  if (m.semantics) apply_semantics(n, *m.semantics);
  // A label set explicitly, even to an empty string, blocks the fallback.
  if (n.label.empty() && !(m.semantics && m.semantics->label)) n.label = etiqueta_de_respaldo(m);
  n.clickable = click_target(nodes, i).has_value();
  n.focusable = m.focusable.has_value();
  const std::size_t fin = std::min(m.subtree_end, nodes.size());
  // Visits direct children only, by jumping from one subtree's end to the next: with i = 0, fin =
  // 6 and nodes[1].subtree_end = 4, the children are 1 and 4. The j + 1 floor keeps the loop
  // advancing if a subtree_end is not past its node.
  for (std::size_t j = i + 1; j < fin; j = std::max(nodes[j].subtree_end, j + 1))
    n.children.push_back(id_de_indice(j));
  return n;
}

std::optional<std::size_t> indice_de_id(::a11y::NodeId id, std::size_t n) {
  // Checked before the subtraction, so the root's id or another low one never becomes an index.
  if (id < kIdPrimerNodo) return std::nullopt;
  const ::a11y::NodeId i = id - kIdPrimerNodo;
  if (i >= n) return std::nullopt;
  return static_cast<std::size_t>(i);
}

void apply_semantics(::a11y::Node& node, const sc::SemanticsSpec& s) {
  if (s.label) node.label = *s.label;
  if (s.description) node.description = *s.description;
  if (s.value) node.value = *s.value;
  // A set checked state hides pressed, even when false: checked false with pressed true gives
  // toggled false.
  if (auto c = tri_estado(s.checked))
    node.toggled = *c;
  else if (auto p = tri_estado(s.pressed))
    node.toggled = *p;
  if (auto e = tri_estado(s.expanded)) node.expanded = *e;
  if (s.disabled == tri::kTrue) node.disabled = true;
  if (s.read_only == tri::kTrue) node.read_only = true;
  if (s.required == tri::kTrue) node.required = true;
}

// A node with its own click handler is its own target. Otherwise a node with a non-generic role
// borrows the handler of its single clickable descendant; two candidates are ambiguous and give
// none. Descendants with a role of their own are skipped, but the nodes below them are still
// examined.
std::optional<std::size_t> click_target(std::span<const sc::MountedNode> nodes, std::size_t i) {
  if (i >= nodes.size()) return std::nullopt;
  const sc::MountedNode& n = nodes[i];
  if (pulsable(n)) return i;
  if (!n.semantics || n.semantics->role == sc::kRoleGeneric) return std::nullopt;
  std::optional<std::size_t> unico;
  const std::size_t fin = std::min(n.subtree_end, nodes.size());
  for (std::size_t j = i + 1; j < fin; ++j) {
    const sc::MountedNode& d = nodes[j];
    if (d.semantics && d.semantics->role != sc::kRoleGeneric) continue;
    if (!pulsable(d)) continue;
    if (unico) return std::nullopt;
    unico = j;
  }
  return unico;
}

std::optional<std::size_t> indice_de_foco(std::span<const sc::MountedNode> nodes,
                                          std::optional<std::uint64_t> focus) {
  // Without this return, an empty focus would equal the empty focusable of the first node that
  // cannot take focus.
  if (!focus) return std::nullopt;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].focusable == focus) return i;
  return std::nullopt;
}

::a11y::TreeUpdate arbol_vacio(std::string_view root_label, std::uint64_t generation) {
  ::a11y::TreeUpdate t;
  t.root = kIdRaiz;
  t.focus = kIdRaiz;
  t.generation = generation;
  t.nodes.push_back({.id = kIdRaiz, .role = ::a11y::Role::Window, .label = std::string(root_label)});
  return t;
}

::a11y::TreeUpdate build_tree(std::span<const sc::MountedNode> nodes,
                              const sorvane_layout::ComputedLayout& layout,
                              std::optional<std::size_t> focus, std::string_view root_label,
                              std::uint64_t generation) {
  ::a11y::TreeUpdate t = arbol_vacio(root_label, generation);
  t.nodes.reserve(nodes.size() + 1);
  if (!nodes.empty()) t.nodes.front().children.push_back(id_de_indice(0));
  // The clip of the nearest clipping ancestors, with the end of the subtree
  // each one covers: a node wholly outside it (a list's overscan row) is
  // off screen.
  struct Recorte {
    std::size_t fin;
    ::a11y::Rect r;
  };
  // Works as a stack: each entry is already intersected with the one below it, so only the top
  // needs consulting.
  std::vector<Recorte> recortes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    while (!recortes.empty() && recortes.back().fin <= i) recortes.pop_back();
    ::a11y::Node n = nodo_de(nodes, i, layout);
    if (n.bounds && !recortes.empty()) {
      const ::a11y::Rect& c = recortes.back().r;
      const ::a11y::Rect& b = *n.bounds;
      // Edges that merely touch count as outside: a row from y 100 to 120 under a clip ending at
      // 100 is off screen.
      n.offscreen = !(b.x0 < c.x1 && c.x0 < b.x1 && b.y0 < c.y1 && c.y0 < b.y1);
    }
    // Pushed after the node's own test, so a node is measured against its ancestors' clips and not
    // its own.
    if (nodes[i].clip && n.bounds) {
      ::a11y::Rect r = *n.bounds;
      if (!recortes.empty()) {
        const ::a11y::Rect& c = recortes.back().r;
        r = {std::max(r.x0, c.x0), std::max(r.y0, c.y0), std::min(r.x1, c.x1), std::min(r.y1, c.y1)};
      }
      recortes.push_back({std::max(nodes[i].subtree_end, i + 1), r});
    }
    t.nodes.push_back(std::move(n));
  }
  // A missing or out-of-range focus stays on the root.
  if (focus && *focus < nodes.size()) t.focus = id_de_indice(*focus);
  return t;
}

}  // namespace sorvane_ui::a11y
