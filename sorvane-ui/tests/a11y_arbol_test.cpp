// The accessibility tree read from small mounted view trees: which nodes
// enter it, with which ids, roles, labels, states and actions, and which
// node a click presses.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_layout/layout_tree.hpp"
#include "sorvane_ui/a11y/arbol.hpp"

namespace sorvane_ui::a11y {
namespace {

namespace sc = sorvane_compositor;
using ::a11y::Role;

struct M {
  std::string tag;
  bool operator==(const M&) const = default;
};
using V = sc::View<M>;

// Children are pushed in argument order. The tests below name nodes by their place in the tree, so
// swapping two arguments changes the expected ids.
template <class... Hs>
V caja(float w, float h, Hs&&... hijos) {
  V v;
  v.style.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  (v.child_views.push_back(std::forward<Hs>(hijos)), ...);
  return v;
}
V texto(std::string t) { return caja(80, 20).text(std::move(t), 14, scene::Color{1, 1, 1, 1}); }
V con_semantica(V v, sc::SemanticsSpec s) {
  v.semantics = std::move(s);
  return v;
}
// Takes the raw code rather than a named role, so that a case can also pass one outside the table,
// such as 200.
sc::SemanticsSpec rol(std::uint8_t code) {
  sc::SemanticsSpec s;
  s.role = code;
  return s;
}
// Puts the click point, cut to whole numbers, in the message: (50.7, 20.2) gives "50,20". The last
// two arguments are ignored.
sc::PositionHandler<M> en_posicion() {
  return [](float x, float y, float, float) -> std::optional<M> {
    return M{std::to_string(int(x)) + "," + std::to_string(int(y))};
  };
}

// A mounted and laid-out tree; every box has a fixed size, so no text is
// measured.
struct Montado {
  // Must stay declared before m: members are initialised in declaration order, and the initialiser
  // of m mounts the view into this tree.
  sorvane_layout::LayoutTree tree;
  sc::Mounted<M> m;
  sorvane_layout::ComputedLayout layout;
  explicit Montado(V v) : m(sc::render::montaje::mount(tree, std::move(v))) {
    auto medir = [](boxlayout::NodeId, boxlayout::KnownDimensions, boxlayout::Size<boxlayout::AvailableSpace>) {
      return boxlayout::Size<float>{0, 0};
    };
    auto laid = tree.compute_with_measure_reciclando(m.root, 960, 540, medir, std::nullopt);
    // A constructor cannot use ASSERT, which returns from the function. If the layout fails, the
    // test is marked as failed but goes on with an empty layout.
    EXPECT_TRUE(laid.ok());
    if (laid) layout = std::move(laid).value();
  }
  ::a11y::TreeUpdate arbol(std::optional<std::size_t> foco = std::nullopt) const {
    // The focus is an index into the mounted list, not a focus key; indice_de_foco turns a key
    // into one. The generation is fixed at 5, which the table test checks for.
    return build_tree(m.view(), layout, foco, kEtiquetaRaiz, 5);
  }
};

const ::a11y::Node& nodo(const ::a11y::TreeUpdate& t, ::a11y::NodeId id) {
  for (const auto& n : t.nodes)
    if (n.id == id) return n;
  // Static, because the function returns a reference and ADD_FAILURE does not stop the test: the
  // caller goes on to read this node.
  static const ::a11y::Node ninguno{};
  ADD_FAILURE() << "no node " << id;
  return ninguno;
}

// What one accessible node is expected to show.
struct Esperado {
  ::a11y::NodeId id;
  Role role;
  std::string label;
  // The defaults from here on describe a node that offers nothing, so a row in the table stops at
  // its last unusual value. The rows are filled by position, so new fields belong at the end.
  bool clickable = false;
  std::vector<::a11y::NodeId> children = {};
  std::optional<bool> toggled = std::nullopt;
  std::optional<bool> expanded = std::nullopt;
  bool focusable = false;
};

// Ids are 1000 plus the index in the mounted list, which runs depth first with a parent before its
// children. The outermost view is therefore 1000 and its first child 1001. The window root has an
// id of its own and is checked apart from the rows.
TEST(ArbolA11y, NodesRolesLabelsAndActionsOfSmallTrees) {
  struct Caso {
    const char* nombre;
    // A function rather than a view, so each case builds its tree inside the loop and hands it
    // over to be mounted.
    std::function<V()> vista;
    std::vector<Esperado> nodos;  // after the root
  };
  const Caso casos[] = {
      {"a plain text node is a generic container labelled with its text",
       [] { return caja(200, 100, texto("hola")); },
       {{1000, Role::GenericContainer, "", false, {1001}}, {1001, Role::GenericContainer, "hola"}}},
      {"the list screen's button: an unnamed clickable box whose text child says Tomar",
       [] { return caja(200, 100, caja(120, 40, texto("Tomar")).on_click(M{"tomar 7"})); },
       {{1000, Role::GenericContainer, "", false, {1001}},
        {1001, Role::GenericContainer, "", true, {1002}},
        {1002, Role::GenericContainer, "Tomar"}}},
      {"a button role with one clickable plain child offers the click",
       [] { return con_semantica(caja(120, 40, texto("ok").on_click(M{"ok"})), rol(0)); },
       {{1000, Role::Button, "", true, {1001}}, {1001, Role::GenericContainer, "ok", true}}},
      {"a button role with two clickable children offers none",
       [] {
         // With two candidates there is no single click to stand for the button, so 1000 is not
         // clickable while both children keep their own clicks.
         return con_semantica(caja(200, 40, texto("a").on_click(M{"a"}), texto("b").on_click(M{"b"})), rol(0));
       },
       {{1000, Role::Button, "", false, {1001, 1002}},
        {1001, Role::GenericContainer, "a", true},
        {1002, Role::GenericContainer, "b", true}}},
      {"a clickable descendant that declares its own role is not the button's",
       [] { return con_semantica(caja(200, 40, con_semantica(caja(100, 40), rol(5)).on_click(M{"x"})), rol(0)); },
       {{1000, Role::Button, "", false, {1001}}, {1001, Role::Link, "", true}}},
      {"the plain children of a nested role still count for the button",
       [] {
         // Unlike the link in the case before, the group is not clickable itself. The search
         // passes through it to the text, so the one handler makes the text, the group and the
         // button clickable.
         return con_semantica(caja(200, 40, con_semantica(caja(100, 40, texto("x").on_click(M{"x"})), rol(10))),
                              rol(0));
       },
       {{1000, Role::Button, "", true, {1001}},
        {1001, Role::Group, "", true, {1002}},
        {1002, Role::GenericContainer, "x", true}}},
      {"a generic role does not look into its children",
       [] { return con_semantica(caja(120, 40, texto("ok").on_click(M{"ok"})), rol(32)); },
       {{1000, Role::GenericContainer, "", false, {1001}}, {1001, Role::GenericContainer, "ok", true}}},
      {"a position click handler makes its node clickable",
       [] { return caja(100, 100).on_click_at(en_posicion()); },
       {{1000, Role::GenericContainer, "", true}}},
      {"semantics without a label take the text, then the alternative text",
       [] {
         V con_alt = con_semantica(caja(40, 40), rol(8));
         con_alt.rare_mut().alt_text = "foto";
         // Alternative text is used as a label only on a node with semantics, so 1003 is expected
         // to have an empty one.
         V alt_sin_semantica = caja(40, 40);
         alt_sin_semantica.rare_mut().alt_text = "oculta";
         return caja(300, 100, con_semantica(texto("título"), rol(2)), std::move(con_alt),
                                std::move(alt_sin_semantica));
       },
       {{1000, Role::GenericContainer, "", false, {1001, 1002, 1003}},
        {1001, Role::Heading, "título"},
        {1002, Role::Image, "foto"},
        {1003, Role::GenericContainer, ""}}},
      {"an explicit label wins over the text",
       [] { return texto("×").aria_label("Cerrar").role(0); },
       {{1000, Role::Button, "Cerrar"}}},
      {"toggled from checked, else from the second tri-state; expanded from the third",
       [] {
         sc::SemanticsSpec presionado = rol(27);
         presionado.pressed = sc::tri::kTrue;
         sc::SemanticsSpec ambos = rol(3);
         // A checked state that is set to false still wins over pressed: 1002 expects toggled to
         // be false, not true and not empty.
         ambos.checked = sc::tri::kFalse;
         ambos.pressed = sc::tri::kTrue;
         sc::SemanticsSpec abierto = rol(18);
         abierto.expanded = sc::tri::kTrue;
         return caja(300, 100, con_semantica(caja(10, 10), presionado), con_semantica(caja(10, 10), ambos),
                                con_semantica(caja(10, 10), abierto));
       },
       {{1000, Role::GenericContainer, "", false, {1001, 1002, 1003}},
        {1001, Role::Switch, "", false, {}, true},
        {1002, Role::CheckBox, "", false, {}, false},
        {1003, Role::TreeItem, "", false, {}, std::nullopt, true}}},
      {"a role code outside the table is a generic container",
       [] { return con_semantica(caja(10, 10), rol(200)); },
       {{1000, Role::GenericContainer, ""}}},
      {"children follow the subtree ends in order, grandchildren under their parent",
       [] {
         // The focusable box has index 4, because the first box (1) and its two texts (2 and 3)
         // are numbered before it. Its parent must skip those grandchildren and list 1001 and
         // 1004.
         V focal = caja(10, 10);
         focal.rare_mut().focusable = 9;
         return caja(300, 300, caja(100, 100, texto("a"), texto("b")), std::move(focal));
       },
       {{1000, Role::GenericContainer, "", false, {1001, 1004}},
        {1001, Role::GenericContainer, "", false, {1002, 1003}},
        {1002, Role::GenericContainer, "a"},
        {1003, Role::GenericContainer, "b"},
        {1004, Role::GenericContainer, "", false, {}, std::nullopt, std::nullopt, true}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Montado mt(c.vista());
    const ::a11y::TreeUpdate t = mt.arbol();
    // The extra one is the window root. Without this check a surplus node would go unnoticed, as
    // the loop below looks up only the expected ids; ASSERT ends the test at the first case that
    // differs.
    ASSERT_EQ(t.nodes.size(), c.nodos.size() + 1);
    const ::a11y::Node& raiz = nodo(t, kIdRaiz);
    EXPECT_EQ(raiz.role, Role::Window);
    EXPECT_EQ(raiz.label, "Sorvane");
    // The braces make a list with the single id 1000, not a vector of 1000 elements.
    EXPECT_EQ(raiz.children, std::vector<::a11y::NodeId>{1000});
    EXPECT_EQ(t.root, kIdRaiz);
    EXPECT_EQ(t.focus, kIdRaiz);
    EXPECT_EQ(t.generation, 5u);
    for (const Esperado& e : c.nodos) {
      SCOPED_TRACE(e.id);
      const ::a11y::Node& n = nodo(t, e.id);
      EXPECT_EQ(n.role, e.role);
      EXPECT_EQ(n.label, e.label);
      EXPECT_EQ(n.clickable, e.clickable);
      EXPECT_EQ(n.children, e.children);
      EXPECT_EQ(n.toggled, e.toggled);
      EXPECT_EQ(n.expanded, e.expanded);
      EXPECT_EQ(n.focusable, e.focusable);
    }
  }
}

TEST(ArbolA11y, AnEmptyListLeavesTheRootAloneWithTheFocus) {
  const sorvane_layout::ComputedLayout nada;
  const ::a11y::TreeUpdate t = build_tree({}, nada, std::nullopt, kEtiquetaRaiz, 1);
  ASSERT_EQ(t.nodes.size(), 1u);
  EXPECT_TRUE(t.nodes[0].children.empty());
  EXPECT_EQ(t.focus, kIdRaiz);
}

TEST(ArbolA11y, BoundsAreTheLayoutEdgesInWindowPixels) {
  V v = caja(960, 540, caja(100, 50), caja(30.5f, 20.25f));
  // The values 10 and 7 are the left and top padding, so the 100 by 50 box spans 10 to 110 across
  // and 7 to 57 down. A Rect holds two corners, not a corner and a size.
  v.style.padding = {boxlayout::LengthPercentage::length(10), boxlayout::LengthPercentage::length(0),
                     boxlayout::LengthPercentage::length(7), boxlayout::LengthPercentage::length(0)};
  Montado mt(std::move(v));
  const ::a11y::TreeUpdate t = mt.arbol();
  EXPECT_EQ(nodo(t, 1000).bounds, (::a11y::Rect{0, 0, 960, 540}));
  EXPECT_EQ(nodo(t, 1001).bounds, (::a11y::Rect{10, 7, 110, 57}));
  const auto r = mt.layout.get(mt.m.nodes[2].layout_node);
  ASSERT_TRUE(r.has_value());
  // The expected edges are worked out from the layout's own position and size, so the check does
  // not depend on where the fractional box is placed.
  EXPECT_EQ(nodo(t, 1002).bounds, (::a11y::Rect{r->x, r->y, r->x + r->w, r->y + r->h}));
}

TEST(ArbolA11y, FocusIsTheFirstNodeCarryingTheKey) {
  V a = caja(10, 10), b = caja(10, 10), c = caja(10, 10);
  b.rare_mut().focusable = 4;
  c.rare_mut().focusable = 4;
  a.rare_mut().focusable = 3;
  Montado mt(caja(100, 100, std::move(a), std::move(b), std::move(c)));
  struct Caso {
    std::optional<std::uint64_t> clave;
    ::a11y::NodeId foco;
  };
  // The outer box has index 0, so a, b and c are 1001, 1002 and 1003. Key 4 is on both b and c and
  // gives b; an unknown key and no key both leave the focus on the root.
  for (const Caso& k : {Caso{4, 1002}, Caso{3, 1001}, Caso{99, kIdRaiz}, Caso{std::nullopt, kIdRaiz}}) {
    SCOPED_TRACE(k.clave.value_or(0));
    EXPECT_EQ(mt.arbol(indice_de_foco(mt.m.view(), k.clave)).focus, k.foco);
  }
}

TEST(ArbolA11y, ClickTargetOutsideTheListIsNone) {
  Montado mt(caja(10, 10).on_click(M{"a"}));
  EXPECT_EQ(click_target(mt.m.view(), 0), std::optional<std::size_t>{0});
  EXPECT_FALSE(click_target(mt.m.view(), 1).has_value());
  // The second argument is the length of the list. With one node only 1000 is valid: 999 lies
  // below the first id and 1001 is already past the end.
  EXPECT_FALSE(indice_de_id(999, 1).has_value());
  EXPECT_FALSE(indice_de_id(1001, 1).has_value());
  EXPECT_EQ(indice_de_id(1000, 1), std::optional<std::size_t>{0});
}

TEST(ArbolA11y, SemanticsFlagsCountOnlyWhenSetTrue) {
  sc::SemanticsSpec s;
  s.label = sc::shared_text("Nombre");
  s.description = sc::shared_text("tu nombre");
  s.value = sc::shared_text("Ana");
  s.disabled = sc::tri::kTrue;
  // Set to false on purpose: the flag must come out as false, and not as true merely because a
  // value is present.
  s.read_only = sc::tri::kFalse;
  s.required = sc::tri::kTrue;
  ::a11y::Node n;
  apply_semantics(n, s);
  EXPECT_EQ(n.label, "Nombre");
  EXPECT_EQ(n.description, "tu nombre");
  EXPECT_EQ(n.value, "Ana");
  EXPECT_TRUE(n.disabled);
  EXPECT_FALSE(n.read_only);
  EXPECT_TRUE(n.required);
  // With neither checked, pressed nor expanded set, these stay empty instead of false, which keeps
  // a node without such a state apart from one that is switched off.
  EXPECT_FALSE(n.toggled.has_value());
  EXPECT_FALSE(n.expanded.has_value());
}

// A clipping box 100 high over a column of rows 60 high: the first two
// rows reach into it, the third lies wholly below it and is off screen, as
// is what it holds; the box itself and its parent are not.
TEST(Arbol, RowsClippedOutOfAViewportAreOffScreen) {
  // The column is exactly three rows of 60 high, so the rows start at 0, 60 and 120. Against the
  // clip at 100 the second row is cut but still visible, and the third starts 20 below the edge.
  V columna = caja(400, 180, caja(400, 60), caja(400, 60), caja(400, 60, caja(10, 10)));
  columna.style.flex_direction = boxlayout::FlexDirection::Column;
  columna.style.flex_shrink = 0;
  V ventana = caja(400, 100, std::move(columna));
  ventana.clip = true;
  const Montado t(caja(960, 540, std::move(ventana)));
  const ::a11y::TreeUpdate a = t.arbol();
  // Depth-first indices: 0 is the outer box, 1 the clipping box, 2 the column, 3 to 5 the rows,
  // and 6 the small box inside the third row.
  const struct {
    std::size_t indice;
    bool fuera;
  } casos[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, true}, {6, true}};
  for (const auto& c : casos) EXPECT_EQ(nodo(a, id_de_indice(c.indice)).offscreen, c.fuera) << c.indice;
}

}  // namespace
}  // namespace sorvane_ui::a11y
