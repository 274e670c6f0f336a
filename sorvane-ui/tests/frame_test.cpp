// The full frame over the toolkit's views with the scripted GPU: what the
// mount recycles, size-dependent builders, memos, the animation-driven
// redraws (ripples, exit ghosts), the selection highlight and the GPU work
// collected from the mounted list.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app_prueba.hpp"
#include "sorvane_compositor/render/medicion.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_raster/huella.hpp"
#include "sorvane_ui/eventloop/helpers.hpp"

namespace sorvane_ui::prueba {
namespace {

using namespace std::chrono_literals;
using V = sorvane_compositor::View<int>;
namespace sc = sorvane_compositor;

constexpr scene::Color kBlanco{1, 1, 1, 1};

V caja(float w, float h) {
  V v;
  v.style.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  return v;
}
// Mounting numbers the tree parent first, so in these tests node 0 is the column and its first
// child is node 1.
V columna(std::vector<V> kids) {
  V v;
  v.style.flex_direction = boxlayout::FlexDirection::Column;
  v.child_views = std::move(kids);
  return v;
}
// Moves each view into the vector through a fold over push_back. A braced vector initializer would
// go through std::initializer_list, whose elements are const and can only be copied.
template <class... Vs>
std::vector<V> lista(Vs&&... vs) {
  std::vector<V> out;
  (out.push_back(std::forward<Vs>(vs)), ...);
  return out;
}
V etiqueta(std::string s) { return V().text(std::move(s), 14, kBlanco); }

// The view each test builds from the model, and how often it was built.
struct Escenario {
  std::function<V(int)> vista = [](int) { return columna(lista(etiqueta("a"), etiqueta("b"))); };
  int vistas = 0;
};
// AppCuadros::view is a static function with no object to hold state, so the view to build and its
// counter live in this one static instance. BancoCuadros resets it, which keeps one test's count
// out of the next.
Escenario& escenario() {
  static Escenario e;
  return e;
}

struct AppCuadros {
  using Model = int;
  using Msg = int;
  static std::string title() { return "cuadros"; }
  static Model init(Handle<Msg>&) { return 0; }
  static V view(const Model& n) {
    escenario().vistas += 1;
    return escenario().vista(n);
  }
  static Model update(Model, Msg m, Handle<Msg>&) { return m; }
};
static_assert(App<AppCuadros>);

// Couples a runtime to a fake shell and the scripted GPU. A test schedules its steps, starts the
// loop with sh->run(rt) and then reads the state that is left. An empty function, such as the one
// made from nullptr, leaves the default two-label view in place.
struct BancoCuadros {
  explicit BancoCuadros(std::function<V(int)> vista) : sh(shell::FakeShell::create()), rt(hacer(*sh, gpu)) {
    escenario() = Escenario{};
    if (vista) escenario().vista = std::move(vista);
  }
  // Static because it runs in the initializer list, while rt does not exist yet. Both ends come
  // from one channel: the proxy goes into the Handle that tasks post through, the receiver into
  // the runtime.
  static eventloop::Runtime<AppCuadros> hacer(shell::FakeShell& s, GpuGuion& g) {
    auto [proxy, receiver] = shell::make_channel<UserEvent<int>>(s);
    return eventloop::Runtime<AppCuadros>(Handle<int>::proxy(std::move(proxy)), std::move(receiver), g.proveedor);
  }
  // Dereferences the state without a check, so it is called from scheduled steps or after the run,
  // not before the loop has started.
  eventloop::RuntimeState<AppCuadros>& s() { return *rt.state(); }
  // A frame produced here and now, at `t` on the frame's clock.
  void cuadro(shell::Instant t) { eventloop::redraw::handle_redraw(s(), rt.handle(), t); }
  void redraw_at(std::chrono::milliseconds t) {
    sh->call_at(t, [this] { s().window.request_redraw(); });
  }
  int vistas() const { return escenario().vistas; }

  // The order of these members matters: rt is built from sh and gpu, so both must be declared
  // before it, and it is destroyed before them.
  std::shared_ptr<shell::FakeShell> sh;
  GpuGuion gpu;
  eventloop::Runtime<AppCuadros> rt;
};

// The frame instant is read once the view is built: the clock is asked
// exactly once per full frame, and only after the application's view.
TEST(Cuadro, TheFrameInstantIsTakenAfterTheView) {
  BancoCuadros b(nullptr);
  struct Lectura {
    int vistas_al_leer = -1;
    int lecturas = 0;
  } l;
  b.sh->call_at(10ms, [&] {
    const int antes = b.vistas();
    b.s().invalidar_render();
    // The clock goes in as a callable here, not as an instant, so the test can see at which point
    // of the frame it is read.
    eventloop::redraw::handle_redraw(b.s(), b.rt.handle(), [&] {
      ++l.lecturas;
      l.vistas_al_leer = b.vistas();
      return b.sh->now();
    });
    EXPECT_EQ(l.lecturas, 1);
    EXPECT_EQ(l.vistas_al_leer, antes + 1);
  });
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  EXPECT_EQ(l.lecturas, 1);
}

// Frames are presented at the start and at 10, 20, 30, 40 and 50 ms. The view count goes 1, 2, 3,
// 4 over the first four, because of the drag and then the invalidation, and stays at 4 for the
// last two.
TEST(Cuadro, DragKeepsTheFullPathAndRecyclesTheCacheOwnNodes) {
  BancoCuadros b([](int) { return columna(lista(etiqueta("a"), etiqueta("b"), etiqueta("c"))); });
  const void* nodos = nullptr;
  b.sh->call_at(10ms, [&] {
    ASSERT_EQ(b.vistas(), 1);
    // The address of the node storage identifies it: the same pointer in later frames means the
    // vector was recycled and not allocated anew.
    nodos = b.s().render_cache->retenido.mounted.nodes.data();
    b.s().drag = eventloop::DragState<int>{};
    b.s().window.request_redraw();
  });
  b.sh->call_at(20ms, [&] {
    // The render cache stayed, and its own node list was mounted into.
    EXPECT_EQ(b.vistas(), 2);
    ASSERT_TRUE(b.s().render_cache.has_value());
    EXPECT_EQ(b.s().render_cache->retenido.mounted.nodes.data(), nodos);
    b.s().window.request_redraw();
  });
  b.sh->call_at(30ms, [&] {
    EXPECT_EQ(b.vistas(), 3);
    // The drag ends, which invalidates the frame.
    b.s().drag.reset();
    b.s().invalidar_render();
    b.s().window.request_redraw();
  });
  b.sh->call_at(35ms, [&] {
    // The invalidated frame's nodes went through the recycling slot.
    EXPECT_EQ(b.vistas(), 4);
    EXPECT_EQ(b.s().render_cache->retenido.mounted.nodes.data(), nodos);
  });
  b.redraw_at(40ms);
  b.redraw_at(50ms);
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  // One full frame after the drag, then the fast path.
  EXPECT_EQ(b.vistas(), 4);
  EXPECT_EQ(b.gpu.cuenta.presents, 6);
  EXPECT_EQ(b.s().render_cache->retenido.mounted.size(), 4u);
}

// While the gesture is set, a redraw rebuilds the view: the first frame and those at 10 and 20 ms
// make three. The gesture is cleared at 30 ms, so the redraw at 40 ms adds none.
TEST(Cuadro, LongPressArmedKeepsTheFullPath) {
  BancoCuadros b(nullptr);
  b.sh->call_at(10ms, [&] {
    // The deadline is an hour away, so it cannot come due between these steps.
    b.s().gesture = eventloop::GestureResolved<int>{0, b.sh->now() + 1h};
    b.s().window.request_redraw();
  });
  b.redraw_at(20ms);
  b.sh->call_at(30ms, [&] { b.s().gesture.reset(); });
  b.redraw_at(40ms);
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  EXPECT_EQ(b.vistas(), 3);
}

TEST(Cuadro, SizeDependentBuilderIsBuiltForItsMeasuredSize) {
  std::vector<std::pair<float, float>> medidas;
  BancoCuadros b([&](int) {
    V conBuilder = caja(120, 40);
    conBuilder.rare_mut().layout_builder = [&](float w, float h) {
      medidas.emplace_back(w, h);
      return etiqueta("medido");
    };
    return columna(lista(caja(10, 10), std::move(conBuilder)));
  });
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  // The view is built once: laid out as it stands to measure the builder,
  // then expanded and mounted.
  EXPECT_EQ(b.vistas(), 1);
  ASSERT_EQ(medidas.size(), 1u);
  EXPECT_EQ(medidas[0], (std::pair<float, float>{120, 40}));
  const auto& m = b.s().render_cache->retenido.mounted;
  // Column, plain box, the box with the builder and the label it returned, which is therefore node
  // 3.
  ASSERT_EQ(m.size(), 4u);
  ASSERT_TRUE(m.nodes[3].text.has_value());
  EXPECT_EQ(m.nodes[3].text->text, "medido");
}

TEST(Cuadro, MemoSubtreeIsSplicedIntoTheFrame) {
  int construidas = 0;
  BancoCuadros b([&](int n) {
    V memo = caja(100, 20);
    memo.rare_mut().memo = sc::MemoNode<int>{[&] {
                                               construidas += 1;
                                               return etiqueta("memo");
                                             },
                                             1, 1};
    // The label shows the model, so message 5 changes the tree around the memo while the memo's
    // own key, version and box stay the same.
    return columna(lista(etiqueta(std::to_string(n)), std::move(memo)));
  });
  b.sh->call_at(10ms, [&] { b.rt.aplicar_mensaje(5); });
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  const auto& m = b.s().render_cache->retenido.mounted;
  bool hallado = false;
  // The second frame did not run the builder, so finding the text here shows that the cached
  // subtree was put into the new node list.
  for (const auto& n : m.nodes) hallado = hallado || (n.text && n.text->text == "memo");
  EXPECT_TRUE(hallado);
  // Same key, version and size: the second frame reused the entry.
  EXPECT_EQ(construidas, 1);
}

TEST(Cuadro, RipplesRecordTheFrameUntilTheyEnd) {
  BancoCuadros b([](int) {
    V boton = caja(80, 30);
    boton.rare_mut().ripple = sc::RippleSpec{scene::Color{1, 1, 1, 0.5f}, 7, 30ms};
    return columna(lista(std::move(boton)));
  });
  b.sh->call_at(5ms, [&] {
    const shell::Instant t = b.sh->now();
    // Triggered by hand with the key of the button's RippleSpec and a life of 30 ms, so it is
    // alive at t + 10 ms and over at t + 40 ms.
    b.s().composicion.ripples().trigger(7, 4, 4, scene::Color{1, 1, 1, 0.5f}, 30ms, t);
    b.s().invalidar_render();
    b.cuadro(t + 10ms);
    ASSERT_TRUE(b.s().last_frame.has_value());
    EXPECT_TRUE(b.s().last_frame->ripples);
    // Still alive: the next frame cannot take the fast path.
    const int antes = b.vistas();
    b.cuadro(t + 40ms);
    EXPECT_EQ(b.vistas(), antes + 1);
    EXPECT_FALSE(b.s().last_frame->ripples);
    EXPECT_TRUE(b.s().composicion.ripples().splashes().empty());
  });
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  // The redraw the live ripple asked for took the fast path.
  EXPECT_EQ(b.vistas(), 3);
  EXPECT_EQ(b.gpu.cuenta.presents, 4);
}

TEST(Cuadro, ExitGhostKeepsAnimatingUntilItFades) {
  BancoCuadros b([](int n) {
    std::vector<V> kids;
    kids.push_back(etiqueta("fijo"));
    if (n == 0) {
      V sale = caja(40, 40);
      sale.background = scene::Color{1, 0, 0, 1};
      sc::AnimSpec a;
      a.key = 9;
      // With exit set, the box stays as a ghost for its duration once the view stops returning it.
      a.exit = true;
      a.duration = 50ms;
      sale.rare_mut().anim = a;
      kids.push_back(std::move(sale));
    }
    return columna(std::move(kids));
  });
  b.sh->call_at(5ms, [&] {
    const shell::Instant t = b.sh->now();
    ASSERT_NE(b.s().composicion.anim().live_exit(9), nullptr);
    // The model is written directly, without a message, so the frame has to be invalidated
    // explicitly for the view to be built without the box.
    b.s().model = 1;
    b.s().invalidar_render();
    b.cuadro(t + 1ms);
    EXPECT_EQ(b.s().composicion.anim().ghost_count(), 1u);
    EXPECT_TRUE(b.s().last_frame->animating);
    // Well past the 50 ms of the fade that began at t + 1 ms, so the ghost is gone and the frame
    // no longer counts as animating.
    b.cuadro(t + 200ms);
    EXPECT_EQ(b.s().composicion.anim().ghost_count(), 0u);
    EXPECT_FALSE(b.s().last_frame->animating);
  });
  ASSERT_TRUE(b.sh->run(b.rt).ok());
}

TEST(Cuadro, GpuWorkOfTheMountedListReachesTheGpuStep) {
  BancoCuadros b([](int) {
    V fondo = caja(100, 100);
    fondo.rare_mut().backdrop_blur = 6.0f;
    V encima = caja(50, 50);
    encima.over_layer = true;
    encima.background = scene::Color{0, 0, 1, 1};
    return columna(lista(std::move(fondo), std::move(encima)));
  });
  b.redraw_at(10ms);
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  ASSERT_TRUE(b.gpu.ultimo_trabajo.has_value());
  const auto& t = *b.gpu.ultimo_trabajo;
  ASSERT_EQ(t.backdrop.size(), 1u);
  // The blurred box is the first child of an unpadded column, so its rectangle starts at the
  // origin.
  EXPECT_EQ(t.backdrop[0], (eventloop::DesenfoqueGpu{{0, 0, 100, 100}, 6.0f}));
  EXPECT_TRUE(t.over_presentes);
  EXPECT_TRUE(t.over_pinto);
  EXPECT_FALSE(t.pintores);
  EXPECT_TRUE(b.s().last_frame->gpu_work);
  // A frame with GPU work is never presented again from the retained scene.
  EXPECT_EQ(b.vistas(), 2);
}

TEST(Cuadro, WithoutGpuWorkTheEncoderStepReportsNone) {
  BancoCuadros b([](int) { return columna(lista(etiqueta("a"))); });
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  ASSERT_TRUE(b.gpu.ultimo_trabajo.has_value());
  EXPECT_FALSE(b.gpu.ultimo_trabajo->over_presentes);
  EXPECT_FALSE(b.s().last_frame->gpu_work);
}

TEST(Cuadro, SelectionIsHighlightedOverItsNodeInTheRetainedScene) {
  BancoCuadros b([](int) {
    V v = etiqueta("hola mundo");
    v.rare_mut().selectable = 5;
    return columna(lista(std::move(v)));
  });
  std::size_t sin = 0, con = 0;
  b.sh->call_at(5ms, [&] {
    sin = sorvane_raster::huella::coords_de_paths(b.s().retained_scene).size();
    // The range from 0 to 4 is the word hola, and 5 is the selectable key of the label; a key that
    // no node carries would draw nothing.
    b.s().selection = eventloop::TextSelection{richtext::Selection(richtext::Cursor{0}, richtext::Cursor{4}), 5, false};
    b.s().invalidar_render();
    b.cuadro(b.sh->now());
    con = sorvane_raster::huella::coords_de_paths(b.s().retained_scene).size();
  });
  ASSERT_TRUE(b.sh->run(b.rt).ok());
  EXPECT_GT(con, sin);
}

// ---- the walks and the highlight, over a mounted and laid-out tree ----

struct Montado {
  sorvane_layout::LayoutTree tree;
  sc::Mounted<int> m;
  sorvane_layout::ComputedLayout layout;
};

// Consumes the view, mounts it and lays it out in a space of 400 by 300, measuring text through
// the given typesetter. A failed layout is recorded as a test failure and leaves the layout empty.
std::unique_ptr<Montado> montar(V view, sorvane_text::Typesetter& ts) {
  auto out = std::make_unique<Montado>();
  out->m = sc::render::montaje::mount(out->tree, std::move(view));
  sc::render::medicion::TypesetterMeasure medir{ts};
  auto cb = sc::render::medicion::text_measure_callback(out->m.text_measures, medir);
  auto laid = out->tree.compute_with_measure_reciclando(out->m.root, 400, 300, cb, std::nullopt);
  EXPECT_TRUE(laid.ok());
  if (laid) out->layout = std::move(laid).value();
  return out;
}

// The layout without the rectangle of node `sin`.
sorvane_layout::ComputedLayout sin_rect(const Montado& t, std::size_t sin) {
  sorvane_layout::ComputedLayout out;
  // The rectangles are keyed by layout node, not by position, so each index is translated through
  // the mounted list. The skipped node stays unset, and get then finds nothing for it.
  for (std::size_t i = 0; i < t.m.size(); ++i)
    if (i != sin)
      if (auto r = t.layout.get(t.m.nodes[i].layout_node)) out.set(t.m.nodes[i].layout_node, *r);
  return out;
}

sorvane_text::Typesetter& typesetter() {
  static sorvane_text::Typesetter* ts = new sorvane_text::Typesetter();
  return *ts;
}

TEST(TrabajoGpuDeNodos, ABlurredNodeHidesItsDescendantsBlursAndEffects) {
  const sc::ColorMatrixEffect gris{{0.3f, 0.6f, 0.1f, 0, 0, 0.3f, 0.6f, 0.1f, 0, 0, 0.3f, 0.6f, 0.1f, 0, 0, 0, 0, 0, 1, 0}};
  auto con_blur = [](V v, float s) {
    v.rare_mut().backdrop_blur = s;
    return v;
  };
  auto con_efectos = [](V v, std::vector<sc::Effect> e) {
    v.rare_mut().effects = std::move(e);
    return v;
  };
  // 0 root, 1 A (blur 4, matrix), 2 A1 (blur 2, blur effect 3), 3 B (shadow,
  // blur effect 5), 4 B1 (matrix), 5 C, 6 C1 (blur 6).
  V arbol = columna(lista(
      con_efectos(con_blur(columna(lista(con_efectos(con_blur(caja(10, 10), 2), {sc::BlurEffect{3}}))), 4), {gris}),
      con_efectos(columna(lista(con_efectos(caja(10, 10), {gris}))), {sc::Shadow{}, sc::BlurEffect{5}}),
      columna(lista(con_blur(caja(10, 10), 6)))));
  auto t = montar(std::move(arbol), typesetter());
  ASSERT_EQ(t->m.size(), 7u);
  auto rect = [&](std::size_t i) {
    auto r = *t->layout.get(t->m.nodes[i].layout_node);
    return eventloop::RectGpu{r.x, r.y, r.w, r.h};
  };

  const auto fondo = eventloop::helpers::desenfoques_de_fondo(t->m.view(), t->layout);
  // Node 2 lies under node 1, which already blurs, so its 2 is left out; node 6 has no blurred
  // ancestor and is kept.
  EXPECT_EQ(fondo, (std::vector<eventloop::DesenfoqueGpu>{{rect(1), 4}, {rect(6), 6}}));
  const auto efectos = eventloop::helpers::efectos_de_nodos(t->m.view(), t->layout);
  // Node 1 gives its matrix and node 3 its blur effect of 5. The shadow is not reported, and
  // neither are the effects of nodes 2 and 4, each below a node that gave one.
  EXPECT_EQ(efectos, (std::vector<eventloop::EfectoGpu>{eventloop::MatrizGpu{rect(1), gris.matrix},
                                                        eventloop::DesenfoqueGpu{rect(3), 5}}));

  // Without its rectangle, A is passed over and its descendant counts.
  const auto sin_a = sin_rect(*t, 1);
  EXPECT_EQ(eventloop::helpers::desenfoques_de_fondo(t->m.view(), sin_a),
            (std::vector<eventloop::DesenfoqueGpu>{{rect(2), 2}, {rect(6), 6}}));
  EXPECT_EQ(eventloop::helpers::efectos_de_nodos(t->m.view(), sin_a),
            (std::vector<eventloop::EfectoGpu>{eventloop::DesenfoqueGpu{rect(2), 3},
                                               eventloop::DesenfoqueGpu{rect(3), 5}}));
}

TEST(ResaltadoSeleccion, DrawnOnlyOverThePlainTextOfTheFirstNodeWithTheKey) {
  auto seleccionable = [](V v, std::uint64_t key) {
    v.rare_mut().selectable = key;
    return v;
  };
  auto con_runs = [](V v) {
    // An empty list is enough: what counts is that runs is set, not what it holds.
    v.text_spec()->runs = std::vector<sorvane_text::ColorRun>{};
    return v;
  };
  auto con_spans = [](V v) {
    v.text_spec()->spans = std::vector<sorvane_text::TextSpan>{};
    return v;
  };
  struct Caso {
    const char* nombre;
    // A function and not a view, because montar consumes the tree it is given and the table is
    // const.
    std::function<V()> arbol;
    std::uint64_t key;
    std::optional<std::size_t> sin_rect;  // node left without a rectangle
    bool dibuja;
  };
  const std::vector<Caso> casos = {
      {"plain text", [&] { return columna(lista(seleccionable(etiqueta("hola mundo"), 3))); }, 3, {}, true},
      {"no node with the key", [&] { return columna(lista(seleccionable(etiqueta("hola mundo"), 3))); }, 4, {}, false},
      {"text runs", [&] { return columna(lista(seleccionable(con_runs(etiqueta("hola mundo")), 3))); }, 3, {}, false},
      {"rich spans", [&] { return columna(lista(seleccionable(con_spans(etiqueta("hola mundo")), 3))); }, 3, {}, false},
      {"no layout", [&] { return columna(lista(seleccionable(etiqueta("hola mundo"), 3))); }, 3, 1, false},
      {"no text", [&] { return columna(lista(seleccionable(caja(50, 20), 3))); }, 3, {}, false},
      {"the first match decides",
       [&] {
         // Both labels have key 3. The first one has runs and is not drawn over, and the search
         // does not go on to the plain second one.
         return columna(lista(seleccionable(con_runs(etiqueta("uno")), 3), seleccionable(etiqueta("hola mundo"), 3)));
       },
       3,
       {},
       false},
  };
  // Not empty, so a case that draws nothing does so because of its node and not because of the
  // selection.
  const richtext::Selection sel(richtext::Cursor{0}, richtext::Cursor{4});
  for (const Caso& c : casos) {
    auto t = montar(c.arbol(), typesetter());
    const auto layout = c.sin_rect ? sin_rect(*t, *c.sin_rect) : t->layout;
    scene::Scene s;
    eventloop::helpers::resaltar_seleccion(s, t->m.view(), layout, typesetter(), c.key, sel);
    EXPECT_EQ(!sorvane_raster::huella::coords_de_paths(s).empty(), c.dibuja) << c.nombre;
  }
}

TEST(ResaltadoSeleccion, RectanglesLieOverTheNodeAndACollapsedSelectionDrawsNothing) {
  V v = caja(300, 40);
  v = std::move(v).text("hola mundo", 14, kBlanco);
  v.rare_mut().selectable = 1;
  auto t = montar(columna(lista(caja(10, 25), std::move(v))), typesetter());
  const auto r = *t->layout.get(t->m.nodes[2].layout_node);
  // The 25-pixel box above pushes the label down, so a highlight drawn from the scene's origin
  // would fall outside the bounds checked below. With the label near y = 0 the two could not be
  // told apart.
  ASSERT_GT(r.y, 20.0f);

  scene::Scene s;
  eventloop::helpers::resaltar_seleccion(s, t->m.view(), t->layout, typesetter(), 1,
                                         richtext::Selection(richtext::Cursor{0}, richtext::Cursor{10}));
  const std::vector<float> coords = sorvane_raster::huella::coords_de_paths(s);
  ASSERT_FALSE(coords.empty());
  // The list is flat, x then y, so it is read in pairs. Half a pixel of slack is allowed on each
  // side.
  for (std::size_t i = 0; i + 1 < coords.size(); i += 2) {
    EXPECT_GE(coords[i], r.x - 0.5f);
    EXPECT_LE(coords[i], r.x + r.w + 0.5f);
    EXPECT_GE(coords[i + 1], r.y - 0.5f);
    EXPECT_LE(coords[i + 1], r.y + r.h + 0.5f);
  }

  scene::Scene vacia;
  // A single cursor puts both ends of the selection at 3, so it covers no text.
  eventloop::helpers::resaltar_seleccion(vacia, t->m.view(), t->layout, typesetter(), 1,
                                         richtext::Selection(richtext::Cursor{3}));
  EXPECT_TRUE(sorvane_raster::huella::coords_de_paths(vacia).empty());
}

}  // namespace
}  // namespace sorvane_ui::prueba
