// The loop's passes and sleeps, driven by the fake shell's script and
// virtual clock.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "shell/fake_shell.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

// A FakeLoop test scripts events at virtual times, runs a FakeShell's loop with a Recorder as
// handler, then compares the log, the sleeps or the window records. The script is set before
// run(), which returns when nothing is left to wake for or a handler calls exit(). Windows are
// numbered from 1 in order of creation, so the script can name a window that on_resumed creates
// later. Recorder logs a call first and then passes it to the hook the test set, if there is one.
// The SleepMs test covers the rounding of sleeps by itself.
std::string name_of(const WindowEvent& e) {
  // Indexed by the variant's index, so the order must be that of WindowEvent's alternatives:
  // Focused is 3, for example. A new alternative needs its name at the same place, or the names
  // after it shift and the last index runs past the end.
  static constexpr const char* kNames[] = {
      "CloseRequested", "Resized",         "ScaleFactorChanged", "Focused",    "RedrawRequested",
      "Occluded",       "KeyboardInput",   "ModifiersChanged",   "TextInput",  "PointerMoved",
      "PointerEntered", "PointerLeft",     "MouseInput",         "MouseWheel", "Touch",
      "PinchGesture",   "RotationGesture", "DroppedFile"};
  return kNames[e.index()];
}

// Logs every call as "<what>@<ms since start>".
class Recorder : public LoopHandler {
 public:
  explicit Recorder(FakeShell& shell) : fake_(shell) {}

  void resumed(Shell& s) override {
    note("resumed");
    if (on_resumed) on_resumed(s);
  }
  void suspended(Shell&) override { note("suspended"); }
  void window_event(Shell& s, WindowId id, const WindowEvent& e) override {
    note(name_of(e) + "#" + std::to_string(id.value));
    if (on_event) on_event(s, id, e);
  }
  void woken(Shell&) override { note("woken"); }
  // The hook gets 0 on its first call. waits grows only while on_wait is set; without a hook it
  // stays 0.
  void about_to_wait(Shell& s) override {
    note("wait");
    if (on_wait) on_wait(s, waits++);
  }

  std::function<void(Shell&)> on_resumed;
  std::function<void(Shell&, WindowId, const WindowEvent&)> on_event;
  std::function<void(Shell&, int)> on_wait;
  std::vector<std::string> log;
  int waits = 0;

 private:
  // Reads the fake's virtual clock, so the stamps follow the script and not the machine's speed.
  // The count is in microseconds; whole milliseconds print with no fraction, 10000 as "10".
  void note(const std::string& what) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::microseconds>(fake_.now() - fake_.start());
    std::string t = std::to_string(ms.count() / 1000);
    if (ms.count() % 1000 != 0) t += "." + std::to_string(ms.count() % 1000);
    log.push_back(what + "@" + t);
  }
  FakeShell& fake_;
};

// No value means sleep without bound, and 0 means do not sleep. Deadlines round up because a
// shorter sleep would bring the pass before the deadline: 1500 µs ahead gives 2 ms, not 1.
TEST(SleepMs, RoundsDeadlinesUpToWholeMilliseconds) {
  const Instant now = Instant{} + 10s;
  struct Case {
    const char* name;
    ControlFlow flow;
    std::optional<std::int32_t> expected;
  };
  // The far deadline is 876,000 hours away, about 3.15e12 ms and far over the int32 limit of
  // 2,147,483,647, so it must be capped rather than wrap.
  const Case cases[] = {
      {"wait sleeps without bound", ControlFlow::wait(), std::nullopt},
      {"poll does not sleep", ControlFlow::poll(), 0},
      {"deadline passed does not sleep", ControlFlow::wait_until(now - 3ms), 0},
      {"deadline now does not sleep", ControlFlow::wait_until(now), 0},
      {"one nanosecond ahead sleeps a whole ms", ControlFlow::wait_until(now + 1ns), 1},
      {"exact millisecond stays", ControlFlow::wait_until(now + 40ms), 40},
      {"fraction rounds up", ControlFlow::wait_until(now + 1500us), 2},
      {"far deadline saturates", ControlFlow::wait_until(now + std::chrono::hours(24 * 365 * 100)),
       std::numeric_limits<std::int32_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(sleep_ms(c.flow, now), c.expected) << c.name;
}

// What the handler asks for before sleeping, and when the next pass comes.
TEST(FakeLoop, ControlFlowDecidesWhenTheNextPassRuns) {
  struct Case {
    const char* name;
    std::function<ControlFlow(Instant now)> flow;  // set at the first about_to_wait
    std::optional<Clock::duration> event_at;       // one scripted window event
    Clock::duration next_pass_at;
  };
  const Case cases[] = {
      {"wait sleeps until the next event", [](Instant) { return ControlFlow::wait(); }, 250ms,
       250ms},
      {"deadline before the event wakes at the deadline",
       [](Instant n) { return ControlFlow::wait_until(n + 40ms); }, 250ms, 40ms},
      {"event before the deadline wakes at the event",
       [](Instant n) { return ControlFlow::wait_until(n + 600ms); }, 250ms, 250ms},
      {"deadline with no event at all", [](Instant n) { return ControlFlow::wait_until(n + 5ms); },
       std::nullopt, 5ms},
      {"fractional deadline rounds up",
       [](Instant n) { return ControlFlow::wait_until(n + 1200us); }, 250ms, 2ms},
      {"passed deadline runs the next pass at once",
       [](Instant n) { return ControlFlow::wait_until(n - 3ms); }, 250ms, 0ms},
      {"poll runs the next pass at once", [](Instant) { return ControlFlow::poll(); }, 250ms, 0ms},
  };
  for (const Case& c : cases) {
    // A shell runs its loop once, so each case needs its own.
    auto fake = FakeShell::create();
    Recorder rec(*fake);
    if (c.event_at) fake->at(*c.event_at, WindowId{1}, Focused{true});
    std::vector<Instant> passes;
    // Keeps the window handle alive past on_resumed; letting it go would close window 1, and the
    // scripted event for it would be dropped.
    std::optional<Window> keep;
    rec.on_resumed = [&](Shell& s) { keep.emplace(s.create_window({.title = "w"}).value()); };
    // The first wait, at time 0, sets the flow under test, which governs the sleep right after it.
    // The second wait ends the run, so passes[1] is the moment that sleep ended: 2 ms for a
    // deadline 1200 µs ahead.
    rec.on_wait = [&](Shell& s, int n) {
      passes.push_back(s.now());
      if (n == 0) s.set_control_flow(c.flow(s.now()));
      if (n == 1) s.exit();
    };
    ASSERT_TRUE(fake->run(rec).ok()) << c.name;
    ASSERT_EQ(passes.size(), 2u) << c.name;
    EXPECT_EQ(passes[1] - fake->start(), c.next_pass_at) << c.name;
    ASSERT_FALSE(fake->sleeps().empty()) << c.name;
    // The clock stands still until the first sleep, so the flow built from start() equals the one
    // the handler set.
    EXPECT_EQ(fake->sleeps()[0].flow, c.flow(fake->start())) << c.name;
  }
}

TEST(FakeLoop, WaitWithNothingScriptedEndsTheRun) {
  auto fake = FakeShell::create();
  Recorder rec(*fake);
  fake->at(10ms, WindowId{7}, Focused{true});  // no such window: dropped
  ASSERT_TRUE(fake->run(rec).ok());
  EXPECT_TRUE(fake->ended());
  // The start is a pass of its own (resume, about_to_wait); the event is one
  // more; then nothing is left to wake for.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"resumed@0", "wait@0", "wait@10"}));
  // The start is not counted, so the log shows two waits but one pass. The event for the unknown
  // window is dropped, yet it still wakes the loop.
  EXPECT_EQ(fake->passes(), 1u);
}

TEST(FakeLoop, RedrawsAreCoalescedPerWindowAndComeAfterThePassEvents) {
  auto fake = FakeShell::create();
  Recorder rec(*fake);
  std::optional<Window> a;
  std::optional<Window> b;
  rec.on_resumed = [&](Shell& s) {
    a.emplace(s.create_window({.title = "a"}).value());
    b.emplace(s.create_window({.title = "b"}).value());
  };
  fake->at(10ms, WindowId{2}, PointerMoved{1, 2});
  fake->at(10ms, WindowId{1}, Focused{true});
  fake->at(20ms, WindowId{1}, Resized{100, 50});
  fake->expose_at(30ms, WindowId{2});
  fake->expose_at(30ms, WindowId{2});
  rec.on_event = [&](Shell&, WindowId, const WindowEvent& e) {
    // Window 2 asks first, and both ask twice. Each gets one redraw, in the order of the first
    // requests, and only after Focused, which is due at the same 10 ms.
    if (std::holds_alternative<PointerMoved>(e)) {
      b->request_redraw();
      a->request_redraw();
      b->request_redraw();
      a->request_redraw();
    }
  };
  ASSERT_TRUE(fake->run(rec).ok());
  EXPECT_EQ(rec.log,
            (std::vector<std::string>{"resumed@0", "wait@0", "PointerMoved#2@10", "Focused#1@10",
                                      "RedrawRequested#2@10", "RedrawRequested#1@10", "wait@10",
                                      // a new size asks for a redraw by itself
                                      "Resized#1@20", "RedrawRequested#1@20", "wait@20",
                                      // exposing asks for one redraw however often it comes
                                      "RedrawRequested#2@30", "wait@30"}));
  EXPECT_EQ(fake->inner_size(WindowId{1}), (PhysicalSize{100, 50}));
}

TEST(FakeLoop, RedrawRequestedDuringARedrawRunsTheNextPassWithoutSleeping) {
  auto fake = FakeShell::create();
  Recorder rec(*fake);
  std::optional<Window> w;
  int frames = 0;
  rec.on_resumed = [&](Shell& s) {
    w.emplace(s.create_window({.title = "w"}).value());
    w->show();  // showing exposes the window: one redraw
  };
  rec.on_event = [&](Shell&, WindowId, const WindowEvent& e) {
    // The type test comes first, so frames counts redraws alone. Frames 1 and 2 ask for another
    // and frame 3 does not, which lets the run end.
    if (std::holds_alternative<RedrawRequested>(e) && ++frames < 3) w->request_redraw();
  };
  ASSERT_TRUE(fake->run(rec).ok());
  EXPECT_EQ(frames, 3);
  // Frames 2 and 3 each follow an entry marked immediate: a pending redraw keeps the loop going
  // although the control flow was never changed from waiting.
  ASSERT_EQ(fake->sleeps().size(), 2u);
  EXPECT_TRUE(fake->sleeps()[0].immediate);
  EXPECT_TRUE(fake->sleeps()[1].immediate);
  EXPECT_EQ(fake->window(WindowId{1})->shows, 1);
}

TEST(FakeLoop, ClosedWindowGetsNoMoreEventsNorItsPendingRedraw) {
  auto fake = FakeShell::create();
  Recorder rec(*fake);
  std::optional<Window> w;
  rec.on_resumed = [&](Shell& s) { w.emplace(s.create_window({.title = "w"}).value()); };
  fake->at(10ms, WindowId{1}, CloseRequested{});
  fake->at(10ms, WindowId{1}, Focused{true});
  rec.on_event = [&](Shell&, WindowId, const WindowEvent& e) {
    if (std::holds_alternative<CloseRequested>(e)) {
      // The redraw is still pending when the handle goes, in the middle of this window's own
      // event. It is discarded, and so is Focused, scripted for the same moment.
      w->request_redraw();
      w.reset();  // dropping the handle closes the window
    }
  };
  ASSERT_TRUE(fake->run(rec).ok());
  EXPECT_EQ(rec.log,
            (std::vector<std::string>{"resumed@0", "wait@0", "CloseRequested#1@10", "wait@10"}));
  // The fake keeps its record of a closed window, so the pointer can still be read here.
  EXPECT_FALSE(fake->window(WindowId{1})->open);
}

TEST(FakeLoop, ExitEndsTheLoopAfterTheCallThatAskedForIt) {
  auto fake = FakeShell::create();
  Recorder rec(*fake);
  std::optional<Window> w;
  rec.on_resumed = [&](Shell& s) { w.emplace(s.create_window({.title = "w"}).value()); };
  fake->at(10ms, WindowId{1}, CloseRequested{});
  fake->at(10ms, WindowId{1}, Focused{true});
  fake->at(30ms, WindowId{1}, Focused{false});
  rec.on_event = [&](Shell& s, WindowId, const WindowEvent& e) {
    if (std::holds_alternative<CloseRequested>(e)) s.exit();
  };
  ASSERT_TRUE(fake->run(rec).ok());
  // No Focused, nothing at 30 ms and not even a last "wait@10": once the callback that called
  // exit() returns, no other is made.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"resumed@0", "wait@0", "CloseRequested#1@10"}));
  EXPECT_TRUE(fake->ended());
}

TEST(FakeLoop, RunsOnce) {
  auto fake = FakeShell::create();
  Recorder rec(*fake);
  ASSERT_TRUE(fake->run(rec).ok());
  auto again = fake->run(rec);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, ShellErrc::LoopExists);
}

TEST(FakeLoop, SuspendAndResumeFromTheScriptAndFromAnotherThread) {
  FakeShell::Options opts;
  opts.resume_at_start = false;
  // The script runs out at 20 ms, which would otherwise end the run; this keeps the loop waiting
  // for the calls the thread injects.
  opts.block_for_wakes = true;
  auto fake = FakeShell::create(opts);
  Recorder rec(*fake);
  fake->resume_at(5ms);
  fake->suspend_at(10ms);
  fake->resume_at(20ms);
  // Lives outside the callback so that it can be joined after run(); destroying a std::thread that
  // is still joinable terminates the program.
  std::thread hooks;
  int resumes = 0;
  rec.on_resumed = [&](Shell& s) {
    // The second resume is the scripted one at 20 ms. The thread started here causes the third,
    // which ends the run.
    if (++resumes == 2) {
      hooks = std::thread([&s] {
        s.inject_suspend();
        s.inject_resume();
      });
    }
    if (resumes == 3) s.exit();
  };
  ASSERT_TRUE(fake->run(rec).ok());
  hooks.join();
  // No resume at the start; the injected pair arrives in order, on one pass
  // or two, without moving the virtual clock.
  std::vector<std::string> lifecycle;
  for (const auto& entry : rec.log) {
    // How many waits and wake-ups are logged depends on when the thread's calls land, so those
    // entries are left out. rfind with position 0 is a prefix test.
    if (entry.rfind("wait@", 0) != 0 && entry.rfind("woken@", 0) != 0) lifecycle.push_back(entry);
  }
  EXPECT_EQ(rec.log.front(), "wait@0");
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"resumed@5", "suspended@10", "resumed@20",
                                                 "suspended@20", "resumed@20"}));
}

TEST(FakeLoop, WindowOperationsReachTheFakeWindow) {
  auto fake = FakeShell::create();
  Recorder rec(*fake);
  rec.on_resumed = [&](Shell& s) {
    auto w = s.create_window({.title = "uno", .width = 960, .height = 540}).value();
    EXPECT_FALSE(fake->window(w.id())->visible);
    w.show();
    w.set_title("dos");
    w.set_cursor(CursorShape::Grab);
    w.set_fullscreen(true);
    w.set_minimized(true);
    w.focus();
    w.pre_present_notify();
    EXPECT_EQ(w.inner_size(), (PhysicalSize{960, 540}));
    // The logical size stays 960 × 540, so at scale 2 the pixel size doubles to 1920 × 1080.
    fake->set_window_scale(w.id(), 2.0);
    EXPECT_EQ(w.inner_size(), (PhysicalSize{1920, 1080}));
    EXPECT_EQ(w.scale_factor(), 2.0);
    EXPECT_TRUE(s.set_clipboard_text("copiado").ok());
    const auto* f = fake->window(w.id());
    EXPECT_TRUE(f->visible);
    EXPECT_EQ(f->title, "dos");
    EXPECT_EQ(f->cursor, CursorShape::Grab);
    EXPECT_TRUE(f->fullscreen);
    EXPECT_TRUE(f->minimized);
    EXPECT_EQ(f->focus_requests, 1);
    EXPECT_EQ(f->pre_presents, 1);
    fake->fail_next_window("sin pantalla");
    auto failed = s.create_window({.title = "tres"});
    // A failed ASSERT leaves only this lambda, not the test, so run() and the checks after it
    // still go on.
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(to_string(failed.error()), "the window could not be created: sin pantalla");
  };
  ASSERT_TRUE(fake->run(rec).ok());
  EXPECT_EQ(fake->clipboard(), "copiado");
  EXPECT_FALSE(fake->window(WindowId{1})->open);  // the handle went out of scope
}

}  // namespace
}  // namespace shell
