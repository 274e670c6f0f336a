// The runtime's lifecycle, its messages and its control flow, on the fake
// shell with a virtual clock and a scripted GPU.

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <memory>

#include "app_prueba.hpp"

namespace sorvane_ui::prueba {
namespace {

using namespace std::chrono_literals;
using shell::ControlFlow;

// Runs the runtime on a Banco, which joins the fake shell, the scripted GPU and the test app. Each
// test schedules calls and window events at virtual times and then starts the loop with correr(),
// so the schedule must be complete before that call. What holds only at one moment is checked
// inside a scheduled call; final results are read afterwards from the model, the shell's records
// and the GPU counters. The last test instead expects the process to exit during start-up.
const shell::FakeShell::FakeWindow& ventana(Banco& b) { return *b.sh->window(b.ventana()); }

TEST(Resume, BuildsAHiddenWindowThenShowsItAndTakesTheModelFromInit) {
  Banco b;
  // The counter is reached without the Banco, so the test measures its increase and not an
  // absolute value.
  const int inits = contadores().inits;
  ASSERT_TRUE(b.correr().ok());
  const auto& w = ventana(b);
  EXPECT_EQ(w.title, "prueba · título");
  EXPECT_EQ(w.attributes.width, 960u);
  EXPECT_EQ(w.attributes.height, 540u);
  // attributes holds what the window was created with, so it stays hidden there even after the one
  // show counted below.
  EXPECT_FALSE(w.attributes.visible);
  EXPECT_EQ(w.shows, 1);
  EXPECT_EQ(contadores().inits, inits + 1);
  // The first redraw was requested and produced one frame.
  EXPECT_EQ(b.gpu.cuenta.presents, 1);
}

TEST(Resume, SuspendKeepsOnlyTheModelAndResumeReusesIt) {
  shell::FakeShell::Options o;
  Banco b(o);
  const int inits = contadores().inits;
  b.sh->call_at(10ms, [&] { b.runtime.aplicar_mensaje(msg::Poner{"antes"}); });
  b.sh->suspend_at(20ms);
  // Lost: no window state while suspended.
  b.sh->call_at(30ms, [&] { b.runtime.aplicar_mensaje(msg::Poner{"perdido"}); });
  // Between the suspend at 20 ms and the resume at 40 ms state() is null and the model waits in
  // held_model(). Finding "antes" there shows that the message at 30 ms did not touch it.
  b.sh->call_at(35ms, [&] {
    EXPECT_EQ(b.runtime.state(), nullptr);
    ASSERT_TRUE(b.runtime.held_model().has_value());
    EXPECT_EQ(b.runtime.held_model()->texto, "antes");
  });
  b.sh->resume_at(40ms);
  b.sh->resume_at(50ms);  // a second resume with a window changes nothing
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(contadores().inits, inits + 1);
  EXPECT_EQ(b.modelo().texto, "antes");
  // One window from the start, closed by the suspend, and one from the resume at 40 ms. A third
  // would mean that the resume at 50 ms had opened another.
  EXPECT_EQ(b.sh->windows().size(), 2u);
  EXPECT_FALSE(b.sh->window(shell::WindowId{1})->open);
  // Unlike the model, the GPU stack is not kept: it is brought up once at the start and once more
  // at 40 ms.
  EXPECT_EQ(b.gpu.cuenta.bring_ups, 2);
}

TEST(Messages, ArrivingBeforeTheFirstResumeAreDropped) {
  shell::FakeShell::Options o;
  o.resume_at_start = false;
  Banco b(o);
  b.sh->call_at(5ms, [&] {
    // The post itself succeeds, because the loop is running. The message is dropped on arrival,
    // which shows only in the model: the text from init and no updates.
    ASSERT_TRUE(b.runtime.handle().post(ev::Message<Msg>{msg::Poner{"temprano"}}).ok());
  });
  b.sh->resume_at(10ms);
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(b.modelo().texto, "inicio");
  EXPECT_EQ(b.modelo().updates, 0);
}

TEST(Messages, TaskResultIsAppliedWithExactlyOneRedraw) {
  shell::FakeShell::Options o;
  // The task's result comes from outside the script, so the shell has to wait for its wake;
  // otherwise the script could run out first.
  o.block_for_wakes = true;
  Banco b(o);
  int presents_antes = 0;
  b.sh->call_at(10ms, [&] {
    presents_antes = b.gpu.cuenta.presents;
    b.runtime.aplicar_mensaje(msg::Tarea{"hecho", 5, true});
  });
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(b.modelo().texto, "hecho");
  // One frame for the message that spawned the task, one for its result.
  EXPECT_EQ(b.gpu.cuenta.presents - presents_antes, 2);
}

// Window events that change only what is drawn: each asks for a frame.
TEST(Messages, WindowEventsThatChangeThePictureRequestAFrame) {
  const struct {
    const char* name;
    shell::WindowEvent event;
  } cases[] = {
      {"resized", shell::Resized{800, 600}},
      {"scale factor changed", shell::ScaleFactorChanged{2.0}},
  };
  for (const auto& c : cases) {
    Banco b;
    b.sh->at(10ms, b.ventana(), c.event);
    ASSERT_TRUE(b.correr().ok()) << c.name;
    // The first frame, then one for the event.
    EXPECT_EQ(b.gpu.cuenta.presents, 2) << c.name;
  }
}

TEST(Messages, TheLastOfTwoOverlappingResultsWins) {
  shell::FakeShell::Options o;
  o.block_for_wakes = true;
  Banco b(o);
  // The slow one starts its sleep only once the fast one has ended, so its
  // result comes last however late the machine runs the fast one.
  const auto rapida_hecha = std::make_shared<std::latch>(1);
  // The slow task is started first and waits for the fast one, so both must be able to run at
  // once. If tasks ran strictly one after another, the fast one would never start.
  b.sh->call_at(1ms, [&] {
    b.runtime.aplicar_mensaje(msg::Tarea{"lenta", 150, true, rapida_hecha});
    b.runtime.aplicar_mensaje(msg::Tarea{"rapida", 1, false, nullptr, rapida_hecha});
  });
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(b.modelo().texto, "lenta");
  // Two updates for the messages that start the tasks and two for their results: the earlier
  // result is applied too, then overwritten.
  EXPECT_EQ(b.modelo().updates, 4);
}

TEST(Messages, PostingAfterTheLoopEndedFailsQuietly) {
  Banco b;
  ASSERT_TRUE(b.correr().ok());
  const auto wakes = b.sh->wake_signals();
  EXPECT_FALSE(b.runtime.handle().post(ev::Message<Msg>{msg::Poner{"tarde"}}).ok());
  b.runtime.handle().spawn([]() -> Msg { return msg::Poner{"tarde"}; });
  // Lets the late task finish before the wake count is compared; an earlier comparison could pass
  // just because the task had not yet tried to deliver.
  EXPECT_TRUE(TareasVivas::global().esperar(5s));
  EXPECT_EQ(b.sh->wake_signals(), wakes);
}

TEST(Messages, UserEventsWithoutAWindowAreIgnoredAndExitEndsTheLoop) {
  Banco b;
  b.sh->call_at(5ms, [&] {
    (void)b.runtime.handle().post(ev::Minimize{true});
    (void)b.runtime.handle().post(ev::Wake{});
  });
  b.sh->call_at(10ms, [&] { (void)b.runtime.handle().post(ev::Exit{}); });
  b.sh->call_at(20ms, [&] { ADD_FAILURE() << "the loop should have ended"; });
  ASSERT_TRUE(b.correr().ok());
  EXPECT_TRUE(ventana(b).minimized);
}

TEST(Loop, CloseRequestEndsTheLoop) {
  Banco b;
  b.sh->at(5ms, b.ventana(), shell::CloseRequested{});
  b.sh->call_at(20ms, [&] { ADD_FAILURE() << "the loop should have ended"; });
  ASSERT_TRUE(b.correr().ok());
}

TEST(ControlFlow, SleepsUntilTheEarliestPendingDeadline) {
  struct Case {
    const char* name;
    std::optional<int> long_press_ms, repeat_ms, click_ms;
    bool software_repeat;
    std::optional<int> expected_ms;  // none: wait for the next event
  };
  const Case cases[] = {
      {"nothing pending waits", {}, {}, {}, true, {}},
      {"long press alone", 500, {}, {}, true, 500},
      {"repeat earliest", 500, 40, 400, true, 40},
      {"repeat ignored when software repeat is off", 500, 40, 400, false, 400},
      {"click alone", {}, {}, 400, true, 400},
  };
  for (const Case& c : cases) {
    Banco b;
    std::optional<ControlFlow> flujo;
    shell::Instant t0;
    // The deadlines are written straight into the state, without input events, so that only the
    // choice of the next sleep is under test.
    b.sh->call_at(1ms, [&] {
      auto* s = b.runtime.state();
      t0 = b.sh->now();
      if (c.long_press_ms)
        s->gesture = eventloop::GestureResolved<Msg>{msg::Salir{},
                                                     t0 + std::chrono::milliseconds(*c.long_press_ms)};
      if (c.repeat_ms) s->held_key = eventloop::HeldKey{t0 + std::chrono::milliseconds(*c.repeat_ms), {}};
      if (c.click_ms)
        s->pending_click = eventloop::PendingClick<Msg>{
            msg::Salir{}, t0 + std::chrono::milliseconds(*c.click_ms), 0, 0, true};
      // A repeat seen from the system turns the software one off. In the fourth case the 40 ms
      // repeat is therefore passed over, and the 400 ms click comes before the 500 ms long press.
      s->os_repeat_seen = !c.software_repeat;
    });
    // Keeps the script going past the latest deadline, 501 ms on the virtual clock, so the loop
    // really has to sleep after the pass at 1 ms.
    b.sh->call_at(1s, [] {});
    ASSERT_TRUE(b.correr().ok());
    // The sleep after the pass that set the deadlines.
    for (const auto& sl : b.sh->sleeps())
      if (sl.from == t0 + 0ms && !sl.immediate) flujo = sl.flow;
    // The virtual clock stands still during a pass, so the wanted sleep starts exactly at t0. If
    // several do, the last one counts.
    ASSERT_TRUE(flujo.has_value()) << c.name;
    if (c.expected_ms)
      EXPECT_EQ(*flujo, ControlFlow::wait_until(t0 + std::chrono::milliseconds(*c.expected_ms)))
          << c.name;
    else
      EXPECT_EQ(*flujo, ControlFlow::wait()) << c.name;
  }
}

TEST(ControlFlow, AnIdleWindowMakesNoFramesAndNoWakeUps) {
  Banco b;
  b.sh->call_at(2s, [] {});
  ASSERT_TRUE(b.correr().ok());
  // One frame at start; then one sleep straight to the scripted call.
  EXPECT_EQ(b.gpu.cuenta.presents, 1);
  int dormidas = 0;
  for (const auto& sl : b.sh->sleeps())
    if (!sl.immediate) ++dormidas;
  // A loop that polled would sleep many times in these two seconds; the bound leaves room for just
  // one sleep besides the one to the scripted call.
  EXPECT_LE(dormidas, 2);
}

using ResumeDeath = testing::Test;

TEST(ResumeDeath, StartUpFailuresNameTheirStep) {
  // The threadsafe style starts the test program afresh for each death test instead of only
  // forking, so threads already running here do not disturb the child.
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  struct Case {
    std::optional<eventloop::GpuProvider::Step> step;
    bool window;
    const char* expected;
  };
  const Case cases[] = {
      {{}, true, "create window: "},
      {eventloop::GpuProvider::Step::Hal, false, "hal: no GPU adapter available"},
      {eventloop::GpuProvider::Step::Surface, false, "surface: create_surface failed: x"},
      {eventloop::GpuProvider::Step::Renderer, false, "renderer: sin atlas"},
  };
  for (const Case& c : cases) {
    // The Banco is built inside the statement, so it lives only in the child process. The child
    // has to exit with status 1 by itself during correr(); returning from it would fail the case.
    EXPECT_EXIT(
        {
          Banco b;
          b.gpu.falla_en = c.step;
          if (c.window) b.sh->fail_next_window("sin servidor");
          (void)b.correr();
        },
        testing::ExitedWithCode(1), c.expected);
  }
}

}  // namespace
}  // namespace sorvane_ui::prueba
