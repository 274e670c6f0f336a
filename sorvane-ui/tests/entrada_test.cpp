// Pointer, touch and keyboard input through the runtime, on the fake shell
// with its virtual clock: scripted window events in, the messages that
// reached update (with the virtual millisecond they arrived) out.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_prueba.hpp"
#include "sorvane_compositor/render/montaje.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_ui/eventloop/puntero.hpp"
#include "sorvane_ui/eventloop/teclado.hpp"

namespace sorvane_ui::entrada_prueba {
namespace {

using namespace std::chrono_literals;
using Msg = std::string;
using V = sorvane_compositor::View<Msg>;

// Each scenario installs a view factory, builds a runtime over the fake shell, schedules window
// events at virtual milliseconds and compares the strings that update logged. The factory and the
// clock are shared statics, because the app's hooks are static functions that cannot reach the
// fixture; a test therefore sets the factory first and runs one fixture at a time. A log entry
// reads message@millisecond, so a wrong time fails as plainly as a wrong message. The remaining
// tests call the pointer and keyboard helpers directly, without a runtime.
struct Modelo {
  std::vector<std::string> log;
};

// Returns a reference to one static slot: a test assigns its factory there and AppEntrada::view
// calls it for each view. Calling it while empty throws std::bad_function_call. The factory stays
// installed after its test ends, so it must not capture locals by reference.
std::function<V()>& vista() {
  static std::function<V()> v;
  return v;
}
// Points at the shell of the Banco built last. It owns nothing and is not reset when that Banco
// dies, so ms_ahora may be called only while the Banco lives.
shell::FakeShell*& reloj() {
  static shell::FakeShell* s = nullptr;
  return s;
}
// Virtual time since the shell started, cut to whole milliseconds. This is the number after the @
// in the expected logs.
long ms_ahora() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(reloj()->now() - reloj()->start()).count());
}

// A character key gives its text, a named key a # and its numeric code. The expected logs
// therefore depend on the enumerator values: #1 is Escape, #3 Tab and #12 ArrowDown.
std::string nombre(const sorvane_entrada::Tecla& t) {
  if (const auto* c = std::get_if<sorvane_entrada::Caracter>(&t)) return c->text;
  return fmt::format("#{}", static_cast<int>(std::get<sorvane_entrada::Nombrada>(t).code));
}

struct AppEntrada {
  using Model = Modelo;
  using Msg = entrada_prueba::Msg;
  static std::string title() { return "entrada"; }
  static Model init(Handle<Msg>&) { return {}; }
  static V view(const Model&) { return vista()(); }
  static Model update(Model m, Msg msg, Handle<Msg>&) {
    // The time is read when update runs, not when the input was scripted, so a message held back
    // by a timer carries its delivery time: an exclusive click pressed at 10 logs click@410.
    m.log.push_back(fmt::format("{}@{}", msg, ms_ahora()));
    return m;
  }
  // Answers each key event with a message, which makes the hook's calls visible in the log: "k #12
  // p r@610" is a repeated ArrowDown press at 610 ms. A key that the runtime consumes itself
  // leaves no entry.
  static std::optional<Msg> on_key(const Model&, const sorvane_entrada::KeyEvent& e) {
    return fmt::format("k {} {}{}", nombre(e.key),
                       e.state == sorvane_entrada::EstadoTecla::Pressed ? "p" : "u", e.repeat ? " r" : "");
  }
};
static_assert(App<AppEntrada>);

using Runtime = eventloop::Runtime<AppEntrada>;

// One fake shell, one scripted GPU and one runtime. Members are initialised in declaration order
// and the runtime is built from the other two, so sh and gpu must stay declared above it; they
// also outlive it on destruction.
struct Banco {
  Banco() : sh(shell::FakeShell::create()), runtime(hacer(*sh, gpu)) { reloj() = sh.get(); }
  // Static because it runs in the constructor's initialiser list, before the runtime member
  // exists. The channel is made on the same shell that later runs the runtime.
  static Runtime hacer(shell::FakeShell& s, prueba::GpuGuion& g) {
    auto [proxy, receiver] = shell::make_channel<UserEvent<Msg>>(s);
    return Runtime(Handle<Msg>::proxy(std::move(proxy)), std::move(receiver), g.proveedor);
  }
  // Only schedules the event; nothing is delivered until correr runs the shell.
  void at(int ms, shell::WindowEvent e) { sh->at(std::chrono::milliseconds(ms), win, std::move(e)); }
  std::vector<std::string> correr() {
    // An empty callback at 3 s, later than the last scripted event, so the timers of 400, 500 and
    // 600 ms fall inside the run. It also gives unwanted messages time to show: a key that kept
    // repeating after a focus loss would log from 610 ms on.
    sh->call_at(3s, [] {});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns the log.
    EXPECT_TRUE(sh->run(runtime).ok());
    return runtime.state()->model->log;
  }
  std::shared_ptr<shell::FakeShell> sh;
  prueba::GpuGuion gpu;
  Runtime runtime;
  // The window that the scripted events are addressed to; the hover test also looks up the cursor
  // by this id.
  shell::WindowId win{1};
};

// Both sides are absolute lengths, so the tests can work out by hand which node lies under a
// coordinate.
sorvane_compositor::LayoutStyle fijo(float w, float h) {
  sorvane_compositor::LayoutStyle s;
  s.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  return s;
}
// The pointer scripts rely on this size: in a column, y = 50 is the middle of the first box and y
// = 150 the middle of the second.
V caja() {
  V v;
  v.style = fijo(200, 100);
  return v;
}
// A column of boxes 200 x 100 from the window's top-left corner: box i
// spans y = 100 i .. 100 (i + 1).
V columna(std::vector<V> cajas) {
  V v;
  // The same size as the area in which Arbol computes its layouts. The point (500, 500) of the
  // miss case lies inside this root but right of the 200 wide boxes, and the root has no handler.
  v.style = fijo(960, 540);
  v.style.flex_direction = boxlayout::FlexDirection::Column;
  v.child_views = std::move(cajas);
  return v;
}
// Takes the boxes as a pack, since the elements of an initializer list are const and could only be
// copied. The constraint accepts nothing but V, so the vector passed on below goes to the other
// overload instead of back into this one. An empty pack satisfies it too: columna() gives a column
// without boxes.
template <class... Vs>
  requires(std::is_same_v<std::remove_cvref_t<Vs>, V> && ...)
V columna(Vs&&... cajas) {
  std::vector<V> v;
  (v.push_back(std::forward<Vs>(cajas)), ...);
  return columna(std::move(v));
}

// Scripted pointer steps.
struct Paso {
  int ms;
  shell::WindowEvent e;
};
// A mouse button event carries no position, so a script moves the pointer before it presses.
Paso mover(int ms, double x, double y) { return {ms, shell::PointerMoved{x, y}}; }
Paso pulsar(int ms, shell::MouseButton b = shell::MouseButton::Primary) { return {ms, shell::MouseInput{b, true}}; }
Paso soltar(int ms, shell::MouseButton b = shell::MouseButton::Primary) { return {ms, shell::MouseInput{b, false}}; }
// A touch brings its own position and finger id, so touch scripts need no move before the first
// contact.
Paso dedo(int ms, shell::TouchPhase f, std::uint64_t id, double x, double y) {
  return {ms, shell::Touch{f, id, x, y}};
}

V con_click() { return std::move(caja()).on_click("click"); }
// Without exclusivo the first click goes out at its release and the double click at the second
// press. With it, the single click waits until a second tap can no longer come.
V con_doble(bool exclusivo) {
  V v = con_click();
  v.rare_mut().on_double_click = "doble";
  return std::move(v).hold_click_for_double(exclusivo);
}
// Keeps the click beside the long press, so the log shows what becomes of the release after the
// press has fired or was disarmed.
V con_largo() {
  V v = con_click();
  v.rare_mut().on_long_press = "largo";
  return v;
}
// The deltas count from the previous pointer position, not from the press: pressed at (50, 50),
// moves to (53, 54) and (63, 54) give "3 4" and then "10 0". A move to the same place logs
// nothing. The first number is the phase, 0 while moving and 1 at the end, where the deltas are
// zero.
V arrastre() {
  return std::move(caja()).on_click("click").draggable(
      [](std::uint8_t f, float dx, float dy) -> std::optional<Msg> { return fmt::format("d {} {} {}", f, dx, dy); });
}
// The last two numbers are the press point within the node, and they stay the same until the end.
// A press at (50, 150) on the second box, which starts at y = 100, reports @50,50.
V arrastre_origen() {
  return std::move(caja()).drag_with_origin([](std::uint8_t f, float dx, float dy, float x, float y) -> std::optional<Msg> {
    return fmt::format("a {} {} {} @{},{}", f, dx, dy, x, y);
  });
}
// The velocity is zero while moving and is filled in at the end. Moves of (10, 0) at 20 ms and
// (10, -5) at 30 ms, released at 40 ms, sum to (20, -5) over 20 ms: 1000 and -250 per second.
V arrastre_inercial() {
  return std::move(caja()).drag_with_velocity([](std::uint8_t f, float dx, float dy, float vx, float vy) -> std::optional<Msg> {
    return fmt::format("i {} {} {} v {} {}", f, dx, dy, vx, vy);
  });
}

TEST(Puntero, ScenariosFromPressToMessage) {
  using B = shell::MouseButton;
  using F = shell::TouchPhase;
  struct Case {
    const char* name;
    std::function<V()> view;
    std::vector<Paso> pasos;
    std::vector<std::string> expected;
  };
  // Several rows stand in pairs on either side of a limit. The double tap time runs from press to
  // press: 10 to 410 is 400 ms and counts, 10 to 411 does not. The exclusive wait also starts at
  // the press, so a release at 20 gives the click at 410, while a release at 600 comes after the
  // wait and clicks at once.
  const std::vector<Case> cases = {
      {"a click is delivered at the release", [] { return columna(con_click()); },
       {mover(5, 50, 50), pulsar(10), soltar(80)}, {"click@80"}},
      {"a press outside every node delivers nothing", [] { return columna(con_click()); },
       {mover(5, 500, 500), pulsar(10), soltar(80)}, {}},
      {"moving 6 pixels keeps the click", [] { return columna(con_click()); },
       {mover(5, 50, 50), pulsar(10), mover(20, 56, 50), soltar(80)}, {"click@80"}},
      {"moving 7 pixels drops the click", [] { return columna(con_click()); },
       {mover(5, 50, 50), pulsar(10), mover(20, 57, 50), soltar(80)}, {}},
      {"a double tap elsewhere gives click, double click, click", [] { return columna(con_doble(false)); },
       {mover(5, 50, 50), pulsar(10), soltar(20), pulsar(410), soltar(420)},
       {"click@20", "doble@410", "click@420"}},
      {"401 ms apart is no double tap", [] { return columna(con_doble(false)); },
       {mover(5, 50, 50), pulsar(10), soltar(20), pulsar(411), soltar(420)}, {"click@20", "click@420"}},
      {"16 pixels apart is a double tap", [] { return columna(con_doble(false)); },
       {mover(5, 50, 50), pulsar(10), soltar(20), mover(30, 66, 50), pulsar(100), soltar(110)},
       {"click@20", "doble@100", "click@110"}},
      {"16.1 pixels apart is none", [] { return columna(con_doble(false)); },
       {mover(5, 50, 50), pulsar(10), soltar(20), mover(30, 66.1, 50), pulsar(100), soltar(110)},
       {"click@20", "click@110"}},
      {"an exclusive node holds the single click 400 ms", [] { return columna(con_doble(true)); },
       {mover(5, 50, 50), pulsar(10), soltar(20)}, {"click@410"}},
      {"an exclusive node held longer clicks at the release", [] { return columna(con_doble(true)); },
       {mover(5, 50, 50), pulsar(10), soltar(600)}, {"click@600"}},
      {"an exclusive double tap gives only the double click", [] { return columna(con_doble(true)); },
       {mover(5, 50, 50), pulsar(10), soltar(20), pulsar(200), soltar(210)}, {"doble@200"}},
      {"a long press fires at 500 ms and the click still follows", [] { return columna(con_largo()); },
       {mover(5, 50, 50), pulsar(10), soltar(700)}, {"largo@510", "click@700"}},
      {"moving more than 8 pixels disarms the long press", [] { return columna(con_largo()); },
       {mover(5, 50, 50), pulsar(10), mover(100, 59, 50), soltar(700)}, {}},
      {"a plain drag reports deltas and never its click", [] { return columna(arrastre()); },
       {mover(5, 50, 50), pulsar(10), mover(20, 53, 54), mover(30, 53, 54), mover(40, 63, 54), soltar(50)},
       {"d 0 3 4@20", "d 0 10 0@40", "d 1 0 0@50"}},
      {"a drag with origin reports the press point", [] { return columna(caja(), arrastre_origen()); },
       {mover(5, 50, 150), pulsar(10), mover(20, 40, 160), soltar(30)},
       {"a 0 -10 10 @50,50@20", "a 1 0 0 @50,50@30"}},
      {"an inertial drag ends with its velocity", [] { return columna(arrastre_inercial()); },
       {mover(5, 50, 50), pulsar(10), mover(20, 60, 50), mover(30, 70, 45), soltar(40)},
       {"i 0 10 0 v 0 0@20", "i 0 10 -5 v 0 0@30", "i 1 0 0 v 1000 -250@40"}},
      {"an inertial drag at rest for 100 ms ends still", [] { return columna(arrastre_inercial()); },
       {mover(5, 50, 50), pulsar(10), mover(20, 60, 50), soltar(121)}, {"i 0 10 0 v 0 0@20", "i 1 0 0 v 0 0@121"}},
      {"a drag with a payload drops on the node it is released over",
       [] {
         V destino = std::move(caja()).on_drop([](std::uint64_t p) -> std::optional<Msg> { return fmt::format("drop {}", p); });
         // The source spans y = 0 to 100 and the target y = 100 to 200, so the release at (50,
         // 150) is over the target. The drop is logged before the drag's own end, both at 30 ms.
         return columna(std::move(arrastre()).drag_payload(7), std::move(destino));
       },
       {mover(5, 50, 50), pulsar(10), mover(20, 50, 150), soltar(30)}, {"d 0 0 100@20", "drop 7@30", "d 1 0 0@30"}},
      {"a right click takes its message at the press", [] { return columna(std::move(con_click()).on_right_click("derecho")); },
       {mover(5, 50, 50), pulsar(10, B::Secondary), soltar(20, B::Secondary)}, {"derecho@10"}},
      {"a screen handler takes the whole press",
       [] {
         // Starts from a node that already has a click and a drag. Neither shows in the log,
         // although the script moves and releases.
         V v = arrastre();
         v.rare_mut().on_click_screen = [](float x, float y, float w, float h) -> std::optional<Msg> {
           return fmt::format("pantalla {} {} {} {}", x, y, w, h);
         };
         // The empty box above pushes the node down to y = 100. The handler gets the node's
         // rectangle in the window, 0 100 200 100, and not the press point (50, 150); in the first
         // row a local and a window position would look the same.
         return columna(caja(), std::move(v));
       },
       {mover(5, 50, 150), pulsar(10), mover(20, 60, 150), soltar(30)}, {"pantalla 0 100 200 100@10"}},
      {"one finger clicks and a second is ignored", [] { return columna(con_click()); },
       {dedo(10, F::Started, 1, 50, 50), dedo(15, F::Started, 2, 150, 250), dedo(20, F::Ended, 2, 150, 250),
        dedo(30, F::Ended, 1, 52, 50)},
       {"click@30"}},
      {"a cancelled touch delivers no click", [] { return columna(con_click()); },
       {dedo(10, F::Started, 1, 50, 50), dedo(30, F::Cancelled, 1, 50, 50)}, {}},
      {"a cancelled touch still ends its drag", [] { return columna(arrastre()); },
       {dedo(10, F::Started, 1, 50, 50), dedo(20, F::Moved, 1, 50, 60), dedo(30, F::Cancelled, 1, 50, 60)},
       {"d 0 0 10@20", "d 1 0 0@30"}},
      {"losing the focus ends a drag", [] { return columna(arrastre()); },
       {mover(5, 50, 50), pulsar(10), mover(20, 50, 60), {30, shell::Focused{false}}, soltar(40)},
       {"d 0 0 10@20", "d 1 0 0@30"}},
  };
  for (const Case& c : cases) {
    // Set before the Banco exists, so the runtime cannot ask for a view left over from the
    // previous row.
    vista() = c.view;
    // A new shell and runtime for each row: the clock starts at zero again and no tap, drag or log
    // entry carries over.
    Banco b;
    for (const Paso& p : c.pasos) b.at(p.ms, p.e);
    EXPECT_EQ(b.correr(), c.expected) << c.name;
  }
}

TEST(Puntero, HoverSetsTheCursorAndDeliversLeaveThenEnter) {
  vista() = [] {
    V a = caja();
    a.hover_background = scene::Color{1, 0, 0, 1};
    a.rare_mut().on_hover_enter = "entra a";
    a.rare_mut().on_hover_leave = "sale a";
    // Code 1 appears as CursorShape::Pointer in the check at 25 ms. The second box sets no cursor,
    // so moving onto it brings back the default shape.
    a.rare_mut().cursor = 1;
    V b = caja();
    b.hover_background = scene::Color{0, 1, 0, 1};
    b.rare_mut().on_hover_enter = "entra b";
    return columna(std::move(a), std::move(b));
  };
  Banco b;
  b.at(10, shell::PointerMoved{50, 50});
  // A move within the same box: the expected log has no second "entra a" at 20 ms.
  b.at(20, shell::PointerMoved{60, 50});
  // Runs between the last move inside the first box and the crossing at 30 ms, since the run's end
  // would show only the final cursor.
  b.sh->call_at(25ms, [&] { EXPECT_EQ(b.sh->window(b.win)->cursor, shell::CursorShape::Pointer); });
  b.at(30, shell::PointerMoved{50, 150});
  EXPECT_EQ(b.correr(), (std::vector<std::string>{"entra a@10", "sale a@30", "entra b@30"}));
  EXPECT_EQ(b.sh->window(b.win)->cursor, shell::CursorShape::Default);
}

TEST(Puntero, PressFocusesAndSelectionFollowsThePointer) {
  vista() = [] {
    V etiqueta = V().text("hola mundo", 14, scene::Color{1, 1, 1, 1});
    // The label takes y = 0 to 30 and pushes the focusable box to y = 30 to 130. The drag at y =
    // 10 is thus on the label and the later press at y = 80 on the box.
    etiqueta.style = fijo(200, 30);
    etiqueta.rare_mut().selectable = 9;
    V foco = caja();
    foco.rare_mut().focusable = 4;
    return columna(std::move(etiqueta), std::move(foco));
  };
  Banco b;
  b.at(5, shell::PointerMoved{0, 10});
  b.at(10, shell::MouseInput{shell::MouseButton::Primary, true});
  // One pixel inside the label's right edge and past its short text, so the selection reaches the
  // last character.
  b.at(20, shell::PointerMoved{199, 10});
  b.at(30, shell::MouseInput{shell::MouseButton::Primary, false});
  // Must run before the press at 50 ms clears the selection. A failed ASSERT in here leaves only
  // this callback, not the test.
  b.sh->call_at(35ms, [&] {
    const auto& sel = b.runtime.state()->selection;
    ASSERT_TRUE(sel.has_value());
    EXPECT_EQ(sel->key, 9u);
    // The release at 30 ms ends the selecting but keeps the range.
    EXPECT_FALSE(sel->selecting);
    // Byte offsets into "hola mundo", which is 10 bytes long: the whole text.
    EXPECT_EQ(sel->range.text_range(), (std::pair<std::size_t, std::size_t>{0, 10}));
  });
  // A press on the focusable box focuses it and clears the selection.
  b.at(40, shell::PointerMoved{50, 80});
  b.at(50, shell::MouseInput{shell::MouseButton::Primary, true});
  b.correr();
  EXPECT_EQ(b.runtime.state()->focus, 4u);
  EXPECT_FALSE(b.runtime.state()->selection.has_value());
}

TEST(Puntero, VelocityAndDoubleTapRules) {
  const auto t0 = shell::Instant{} + 10s;
  using eventloop::DragSample;
  std::vector<DragSample> s = {{t0, 5, 0}, {t0 + 50ms, 5, 10}};
  // The deltas of the kept samples are summed and divided by the time since the oldest of them: 5
  // + 5 and 0 + 10 over 0.1 s give 100 and 100. A sample exactly 100 ms old still counts.
  EXPECT_EQ(eventloop::puntero::compute_drag_velocity(std::span<const DragSample>(s), t0 + 100ms),
            (std::pair<float, float>{100.0f, 100.0f}));
  // The first sample is 101 ms old: only the second counts.
  EXPECT_EQ(eventloop::puntero::compute_drag_velocity(std::span<const DragSample>(s), t0 + 101ms),
            (std::pair<float, float>{5.0f / 0.051f, 10.0f / 0.051f}));
  // Less than a millisecond after the first kept sample.
  EXPECT_EQ(eventloop::puntero::compute_drag_velocity(std::span<const DragSample>(s).subspan(1), t0 + 50ms + 500us),
            (std::pair<float, float>{0.0f, 0.0f}));
  // No samples gives zero, so a drag released without a recorded move needs no special case.
  EXPECT_EQ(eventloop::puntero::compute_drag_velocity(std::span<const DragSample>(), t0),
            (std::pair<float, float>{0.0f, 0.0f}));

  std::deque<DragSample> ring;
  // Twelve samples with dx from 0 to 11 go in. The oldest are dropped first: a front of 4 leaves 4
  // to 11, which is eight samples.
  for (int i = 0; i < 12; ++i) eventloop::puntero::agregar_muestra(ring, {t0, double(i), 0});
  ASSERT_EQ(ring.size(), eventloop::kMuestrasDrag);
  EXPECT_EQ(ring.front().dx, 4.0);

  // The scale is one plus the gesture's delta, so 0.25 becomes 1.25, and phase 1 stands for a
  // move.
  EXPECT_EQ(eventloop::puntero::fase_pinch(shell::GesturePhase::Moved, 0.25), (std::pair<std::uint8_t, float>{1, 1.25f}));
  // A delta that is not a number becomes the neutral scale 1, so it cannot spread into a model
  // that multiplies by it.
  EXPECT_EQ(eventloop::puntero::fase_pinch(shell::GesturePhase::Moved, std::nan("")),
            (std::pair<std::uint8_t, float>{1, 1.0f}));
  // A cancelled rotation discards its 30 degrees and reports 0, which is neutral for an angle that
  // is added up.
  EXPECT_EQ(eventloop::puntero::fase_rotacion(shell::GesturePhase::Cancelled, 30),
            (std::pair<std::uint8_t, float>{2, 0.0f}));
}

TEST(Puntero, SelectedBytesMustFallOnCharacterBoundaries) {
  using eventloop::puntero::texto_seleccionado;
  // Offsets count UTF-8 bytes: "ñ" fills bytes 1 and 2, so a range may end at 1 or 3 but not at 2.
  EXPECT_EQ(texto_seleccionado("añb", {0, 3}), "añ");
  EXPECT_EQ(texto_seleccionado("añb", {0, 2}), std::nullopt);  // inside "ñ"
  EXPECT_EQ(texto_seleccionado("añb", {2, 9}), std::nullopt);  // past the end
  // An empty range on a boundary gives an empty string, which differs from the nullopt of a bad
  // range.
  EXPECT_EQ(texto_seleccionado("añb", {1, 1}), "");
}

// The click diagnostics print pointer positions as whole numbers: a
// precision of 0 without a fixed format would print 900.4 as "9e+02".
TEST(Puntero, ClickDiagnosticsPrintWholeNumbers) {
  // The capture stays on until GetCapturedStderr ends it, and googletest allows one at a time, so
  // no early return may come between the two.
  testing::internal::CaptureStderr();
  // 900.4 must print as 900 and 12.6 as 13: the values are rounded, not cut. The false is what the
  // line shows as "cache=vigente".
  eventloop::puntero::diag_press(900.4f, 12.6f, false);
  eventloop::puntero::diag_hit({}, sorvane_layout::ComputedLayout{}, 1234.4f, 7.f, std::nullopt, false, false);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[click-diag] handle_left_press cursor=(900,13) cache=vigente"), std::string::npos) << out;
  EXPECT_NE(out.find("[click-diag] cursor=(1234,7) sin hit"), std::string::npos) << out;
  EXPECT_EQ(out.find("e+"), std::string::npos) << out;
}

// ---- keyboard ----

shell::KeyInput nombrada(shell::TeclaNombrada c, const char* n, bool pressed, std::optional<std::string> text = {}) {
  shell::KeyInput k;
  k.key = shell::LogicalKey::named_key(c, n);
  k.pressed = pressed;
  // A release never carries text, so the tables can build both halves of a key stroke from the
  // same arguments.
  if (pressed) k.text = std::move(text);
  return k;
}
// With con_texto false the press has a key but no text, which is how these tests script Ctrl+C.
shell::KeyInput caracter(const char* t, bool pressed, bool con_texto = true) {
  shell::KeyInput k;
  k.key = shell::LogicalKey::character(t);
  k.pressed = pressed;
  if (pressed && con_texto) k.text = t;
  return k;
}
Paso tecla(int ms, shell::KeyInput k) { return {ms, shell::KeyboardInput{std::move(k)}}; }
// Modifiers arrive as an event of their own and hold until the next one, so a script sends them
// before the key they apply to.
Paso mods(int ms, bool shift, bool ctrl) { return {ms, shell::ModifiersChanged{shell::Modifiers{shift, ctrl, false, false}}}; }
// Marks a repeat sent by the platform. The runtime's own repeats are not scripted; they come from
// its timer.
shell::KeyInput repetida(shell::KeyInput k) {
  k.repeat = true;
  return k;
}

TEST(Teclado, ScenariosFromKeyToHook) {
  using T = shell::TeclaNombrada;
  const auto abajo = [](bool p) { return nombrada(T::ArrowDown, "ArrowDown", p); };
  const auto tab = [](bool p) { return nombrada(T::Tab, "Tab", p, "\t"); };
  struct Case {
    const char* name;
    std::function<V()> view;
    std::vector<Paso> pasos;
    std::vector<std::string> expected;
  };
  // Without a focusable node Tab has nowhere to go, so these rows see it in the hook.
  const auto vacia = [] { return columna(); };
  const auto focos = [] {
    std::vector<V> cajas;
    for (std::uint64_t k : {1, 2}) {
      V v = caja();
      v.rare_mut().focusable = k;
      cajas.push_back(std::move(v));
    }
    return columna(std::move(cajas));
  };
  // A key pressed at 10 first repeats at 610, then at 650 and 690; the next would be 730, but the
  // release at 700 stops it. After the platform's repeat at 300, the second press is held from 500
  // to 1500 and logs no repeat, though one would have been due at 1100.
  const std::vector<Case> cases = {
      {"a held arrow repeats at 600 ms, then every 40 ms", vacia,
       {tecla(10, abajo(true)), tecla(700, abajo(false))},
       {"k #12 p@10", "k #12 p r@610", "k #12 p r@650", "k #12 p r@690", "k #12 u@700"}},
      {"the first platform repeat stops software repeat for good", vacia,
       {tecla(10, abajo(true)), tecla(300, repetida(abajo(true))), tecla(400, abajo(false)),
        tecla(500, abajo(true)), tecla(1500, abajo(false))},
       {"k #12 p@10", "k #12 p r@300", "k #12 u@400", "k #12 p@500", "k #12 u@1500"}},
      {"releasing another key does not stop the repeat", vacia,
       {tecla(10, abajo(true)), tecla(100, caracter("x", false)), tecla(620, abajo(false))},
       {"k #12 p@10", "k x u@100", "k #12 p r@610", "k #12 u@620"}},
      {"Ctrl with a letter does not repeat", vacia,
       {mods(5, false, true), tecla(10, caracter("a", true)), tecla(700, caracter("a", false))},
       {"k a p@10", "k a u@700"}},
      {"Shift with a letter repeats", vacia,
       {mods(5, true, false), tecla(10, caracter("A", true)), tecla(620, caracter("A", false))},
       {"k A p@10", "k A p r@610", "k A u@620"}},
      {"losing the focus stops a held key", vacia,
       {tecla(10, abajo(true)), {100, shell::Focused{false}}}, {"k #12 p@10"}},
      {"Tab with no focusable node reaches the hook", vacia,
       {tecla(10, tab(true)), tecla(20, tab(false))}, {"k #3 p@10", "k #3 u@20"}},
      {"Tab with focusable nodes is consumed, its release is not", focos,
       {tecla(10, tab(true)), tecla(20, tab(false))}, {"k #3 u@20"}},
      {"a software repeat of Tab reaches the hook", focos,
       {tecla(10, tab(true)), tecla(620, tab(false))}, {"k #3 p r@610", "k #3 u@620"}},
      {"Ctrl+C without a selection reaches the hook", vacia,
       {mods(5, false, true), tecla(10, caracter("c", true, false))}, {"k c p@10"}},
      {"Escape press and release reach the hook", vacia,
       {tecla(10, nombrada(T::Escape, "Escape", true)), tecla(20, nombrada(T::Escape, "Escape", false))},
       {"k #1 p@10", "k #1 u@20"}},
  };
  for (const Case& c : cases) {
    vista() = c.view;
    // The rows cannot share a runtime: one platform repeat turns software repeat off for good, and
    // the modifiers a row sets are not released at its end.
    Banco b;
    for (const Paso& p : c.pasos) b.at(p.ms, p.e);
    EXPECT_EQ(b.correr(), c.expected) << c.name;
  }
}

TEST(Teclado, TabAndShiftTabWalkTheFocusOrderWrapping) {
  vista() = [] {
    std::vector<V> cajas;
    for (std::uint64_t k : {1, 2, 3}) {
      V v = caja();
      v.rare_mut().focusable = k;
      cajas.push_back(std::move(v));
    }
    return columna(std::move(cajas));
  };
  struct Case {
    const char* name;
    std::vector<bool> shifted;  // one Tab per entry
    std::uint64_t expected;
  };
  // Four Tabs over three nodes visit 1, 2, 3 and then 1 again.
  const Case cases[] = {
      {"first Tab focuses the first node", {false}, 1},
      {"Tab wraps after the last", {false, false, false, false}, 1},
      {"Shift+Tab with no focus takes the last", {true}, 3},
      {"Shift+Tab on the first takes the last", {false, true}, 3},
  };
  for (const Case& c : cases) {
    Banco b;
    int t = 10;
    for (bool s : c.shifted) {
      // Sent before every Tab, also with Shift off, so an earlier shifted entry cannot affect the
      // next one. Each entry takes three milliseconds, which keeps modifier, press and release in
      // order.
      b.at(t++, shell::ModifiersChanged{shell::Modifiers{s, false, false, false}});
      b.at(t++, shell::KeyboardInput{nombrada(shell::TeclaNombrada::Tab, "Tab", true, "\t")});
      b.at(t++, shell::KeyboardInput{nombrada(shell::TeclaNombrada::Tab, "Tab", false)});
    }
    b.correr();
    EXPECT_EQ(b.runtime.state()->focus, c.expected) << c.name;
  }
}

TEST(Teclado, CtrlCCopiesSelectedTextAndACollapsedSelectionGoesToTheHook) {
  vista() = [] {
    V etiqueta = V().text("copia esto", 14, scene::Color{1, 1, 1, 1});
    etiqueta.style = fijo(200, 30);
    etiqueta.rare_mut().selectable = 2;
    return columna(std::move(etiqueta));
  };
  struct Case {
    const char* name;
    // The press is at x = 0, so ending at 0 leaves a collapsed selection and 199 covers the whole
    // label.
    double hasta_x;  // where the drag over the label ends
    bool clipboard_falla;
    std::string clipboard;
    std::vector<std::string> expected;
  };
  // An empty log means the key was consumed. This holds for the failing clipboard too: the key
  // does not fall through to the hook because the copy failed.
  const Case cases[] = {
      {"selected text is copied and the key consumed", 199, false, "copia esto", {}},
      {"a collapsed selection copies nothing", 0, false, "", {"k c p@50"}},
      {"a failing clipboard is ignored", 199, true, "", {}},
  };
  for (const Case& c : cases) {
    Banco b;
    b.sh->fail_clipboard(c.clipboard_falla);
    b.at(5, shell::PointerMoved{0, 10});
    b.at(10, shell::MouseInput{shell::MouseButton::Primary, true});
    b.at(20, shell::PointerMoved{c.hasta_x, 10});
    b.at(30, shell::MouseInput{shell::MouseButton::Primary, false});
    // Ctrl goes down only after the mouse release, so the selection itself is made without
    // modifiers.
    b.at(40, shell::ModifiersChanged{shell::Modifiers{false, true, false, false}});
    b.at(50, shell::KeyboardInput{caracter("c", true, false)});
    EXPECT_EQ(b.correr(), c.expected) << c.name;
    EXPECT_EQ(b.sh->clipboard(), c.clipboard) << c.name;
  }
}

// A retained frame as the pointer and the keyboard look it up: the main
// tree and, while one is shown, the overlay view's tree.
struct Arbol {
  // The order of the members is the order of the work: mounting fills tree and yields the root,
  // and the layout is computed from both.
  sorvane_layout::LayoutTree tree;
  sorvane_compositor::Mounted<Msg> mounted;
  sorvane_layout::ComputedLayout layout;
  explicit Arbol(V v)
      : mounted(sorvane_compositor::render::montaje::mount(tree, std::move(v))),
        layout(*tree.compute(mounted.root, 960, 540)) {}
};
// Offers the lookup the members it reads. The two references point into this object's own main, so
// a copy would still refer to the original's tree; each row builds its own in place.
struct Retenido {
  Arbol main;
  std::optional<Arbol> overlay;
  sorvane_compositor::Mounted<Msg>& mounted = main.mounted;
  sorvane_layout::ComputedLayout& layout = main.layout;
};

// Labels 200 x 30 carrying selection keys; a label "con tramos" has spans
// and cannot take a selection.
V etiquetas(std::vector<std::pair<std::string, std::uint64_t>> claves) {
  std::vector<V> out;
  for (auto& [texto, clave] : claves) {
    V v = V().text(texto, 14, scene::Color{1, 1, 1, 1});
    // One default span is enough to make the label unselectable. It still gets its key below, so
    // the lookup finds the node by key and then has to reject it.
    if (texto == "con tramos") v.text_spec()->spans = std::vector<sorvane_text::TextSpan>{{}};
    v.style = fijo(200, 30);
    v.rare_mut().selectable = clave;
    out.push_back(std::move(v));
  }
  return columna(std::move(out));
}

// The overlay's node first, when it carries the key and can take a
// selection; otherwise the main tree's first node with the key, when that
// one can.
TEST(Seleccion, TheNodeOfASelectionKey) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uint64_t>> main;
    std::optional<std::vector<std::pair<std::string, std::uint64_t>>> overlay;
    std::optional<std::string> found;
    // Both trees use key 3 for the nodes of interest. Only the last row asks for another key, 9,
    // which neither tree has.
    std::uint64_t key = 3;
  };
  const Case cases[] = {
      {"no overlay: the main tree's", {{"otra", 2}, {"principal", 3}}, std::nullopt, "principal"},
      {"the overlay's first", {{"principal", 3}}, {{{"encima", 3}, {"segunda", 3}}}, "encima"},
      {"an overlay without the key: the main tree's", {{"principal", 3}}, {{{"encima", 2}}}, "principal"},
      {"an overlay node that cannot take it: the main tree's", {{"principal", 3}}, {{{"con tramos", 3}}},
       "principal"},
      {"only the first node with the key counts", {{"con tramos", 3}, {"principal", 3}}, std::nullopt,
       std::nullopt},
      {"no node with the key", {{"principal", 3}}, {{{"encima", 3}}}, std::nullopt, 9},
  };
  for (const Case& c : cases) {
    Retenido r{Arbol(etiquetas(c.main)), std::nullopt};
    if (c.overlay) r.overlay.emplace(etiquetas(*c.overlay));
    const auto sel = eventloop::puntero::selectable_by_key(r, c.key);
    // ASSERT, because the checks below dereference sel and c.found.
    ASSERT_EQ(sel.has_value(), c.found.has_value()) << c.name;
    if (!sel) continue;
    EXPECT_EQ(sel->text->text, *c.found) << c.name;
    // The width comes from the label's fixed style, so the result carries a computed rectangle
    // along with the text.
    EXPECT_EQ(sel->rect.w, 200.0f) << c.name;
  }
}

TEST(Teclado, DiagnosticLineNamesEveryField) {
  shell::KeyInput k = nombrada(shell::TeclaNombrada::Tab, "Tab", true, "\t");
  // The tab is printed as an escape, which keeps the record on one line. The time is the number
  // passed in, not a clock reading.
  EXPECT_EQ(eventloop::teclado::linea_depuracion(k, sorvane_entrada::Modifiers{true, false, false, false}, 42),
            "sorvane-key: t=42 state=Pressed repeat=false logical=Named(Tab) text=Some(\"\\t\") "
            "text_all_mods=None mods=Some(Modifiers { shift: true, ctrl: false, alt: false, meta: false })");
  // A quote as the key checks that quotes inside the quoted text are escaped, and a release that
  // missing text prints as None.
  shell::KeyInput u = caracter("\"", false);
  EXPECT_EQ(eventloop::teclado::linea_depuracion(u, {}, 0),
            "sorvane-key: t=0 state=Released repeat=false logical=Character(\"\\\"\") text=None "
            "text_all_mods=None mods=Some(Modifiers { shift: false, ctrl: false, alt: false, meta: false })");
}

}  // namespace
}  // namespace sorvane_ui::entrada_prueba
