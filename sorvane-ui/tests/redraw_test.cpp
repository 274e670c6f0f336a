// Frame production against a scripted GPU: the fast path, the acquire
// failure table, device loss and the rebuild.

#include <gtest/gtest.h>

#include <chrono>

#include "app_prueba.hpp"

namespace sorvane_ui::prueba {
namespace {

using namespace std::chrono_literals;
using eventloop::SurfaceErrc;
using eventloop::SurfaceFailure;

// Makes a failed acquire with an empty detail text. The tests queue these in gpu.acquires, where
// each one answers a single acquire; the tests rely on acquires succeeding again once the queue is
// empty.
base::Result<eventloop::FrameSize, SurfaceFailure> falla(SurfaceErrc c) {
  return base::Err{SurfaceFailure{c, ""}};
}

// Runs `pasos` redraws, one every 10 ms, with `antes` scripted at 1 ms.
void redraws(Banco& b, int pasos) {
  // Request i fires at 10 + 10·i ms, so two steps land at 10 and 20 ms, after anything a test
  // scripts at 5 ms. The callbacks keep a reference to the bench, which must outlive the run.
  for (int i = 0; i < pasos; ++i)
    b.sh->call_at(std::chrono::milliseconds(10 + 10 * i),
                  [&b] { b.runtime.state()->window.request_redraw(); });
}

// The view counter is shared by the process, so only its growth is compared. Four presents with
// two view calls show that the two plain redraws presented without building the view again.
TEST(Redraw, UnchangedFrameTakesTheFastPathAndAMessageTheFullPath) {
  Banco b;
  const int views = contadores().views;
  redraws(b, 2);
  b.sh->call_at(40ms, [&] { b.runtime.aplicar_mensaje(msg::Poner{"otro"}); });
  ASSERT_TRUE(b.correr().ok());
  // Start, two fast-path redraws, one full frame for the message.
  EXPECT_EQ(b.gpu.cuenta.presents, 4);
  EXPECT_EQ(contadores().views - views, 2);
  EXPECT_TRUE(b.runtime.state()->render_cache.has_value());
}

// The start and the resize each build the view once, giving 2. A third call would mean that a
// redraw at the unchanged new size had missed the fast path.
TEST(Redraw, ResizeForcesOneFullFrame) {
  Banco b;
  const int views = contadores().views;
  b.sh->at(10ms, b.ventana(), shell::Resized{800, 600});
  redraws(b, 2);  // at the new size: fast path again
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(contadores().views - views, 2);
  EXPECT_EQ(b.runtime.state()->last_frame->width, 800u);
}

TEST(Redraw, AnimatingFrameRequestsTheNextUntilItStops) {
  shell::FakeShell::Options o;
  o.block_for_wakes = true;
  Banco b(o);
  b.sh->call_at(10ms, [&] {
    b.runtime.aplicar_mensaje(msg::Animar{1});
    // The frames chain without any input until this result stops them.
    b.runtime.aplicar_mensaje(msg::Tarea{"quieto", 30, true});
  });
  ASSERT_TRUE(b.correr().ok());
  // A lower bound, because how many frames chain depends on when the result arrives.
  EXPECT_GT(b.gpu.cuenta.presents, 3);
  EXPECT_FALSE(b.runtime.state()->last_frame->animating);
}

// Timeouts are retried by the runtime itself: a single message is enough to use up all eight
// queued failures. The count must reach 8 without a success in between, and only the first three
// failures are printed singly.
TEST(Redraw, AcquireFailuresWarnThreeTimesThenRebuildAtTheEighth) {
  Banco b;
  // The failures are queued at 5 ms and not before the run, so that the start frame acquires and
  // presents normally.
  b.sh->call_at(5ms, [&] {
    for (int i = 0; i < 8; ++i) b.gpu.acquires.push_back(falla(SurfaceErrc::Timeout));
    b.runtime.aplicar_mensaje(msg::Poner{"x"});
  });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(b.correr().ok());
  const std::string out = testing::internal::GetCapturedStderr();
  for (int n = 1; n <= 3; ++n)
    EXPECT_NE(out.find(fmt::format("sorvane-ui: acquire falló (Timeout), salteo el frame ({}/8)", n)),
              std::string::npos)
        << out;
  EXPECT_EQ(out.find("(4/8)"), std::string::npos);
  EXPECT_NE(out.find("sorvane-ui: 8 acquire fallidos seguidos (último: Timeout) → rehago el stack GPU"),
            std::string::npos);
  EXPECT_NE(out.find("sorvane-ui: stack GPU reconstruido tras DeviceLost "
                     "(device+surface+renderer+compositores+0 secundaria/s)."),
            std::string::npos);
  EXPECT_EQ(b.gpu.cuenta.rebuilds, 1);
  EXPECT_EQ(b.gpu.cuenta.device_lost_clears, 1);
  // The rebuild requested a full frame, which presented on the new stack.
  EXPECT_EQ(b.runtime.state()->acquire_failures, 0u);
  EXPECT_EQ(b.gpu.acquire_liberada, 0);
  EXPECT_EQ(b.gpu.cuenta.presents, 2);
}

// Two failures, a success, then one more failure. The last must be reported as 1/8; a count that
// survived the success would say 3/8.
TEST(Redraw, SuccessfulAcquireRestartsTheFailureCount) {
  Banco b;
  b.sh->call_at(5ms, [&] {
    b.gpu.acquires.push_back(falla(SurfaceErrc::Outdated));
    b.gpu.acquires.push_back(falla(SurfaceErrc::Outdated));
    b.runtime.aplicar_mensaje(msg::Poner{"x"});
  });
  // Late enough for the frames retried after the first message to have succeeded, which the zero
  // count confirms before the next failure is queued.
  b.sh->call_at(50ms, [&] {
    EXPECT_EQ(b.runtime.state()->acquire_failures, 0u);
    b.gpu.acquires.push_back(falla(SurfaceErrc::Lost));
    b.runtime.aplicar_mensaje(msg::Poner{"y"});
  });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(b.correr().ok());
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("(Lost), salteo el frame (1/8)"), std::string::npos) << out;
}

// Unlike a timeout, an occluded surface is not retried: two acquires in all, one for the start and
// one for the message, and only the start presents. The process-wide occlusion counter goes up by
// one.
TEST(Redraw, OccludedEndsTheFrameWithoutAskingForAnother) {
  Banco b;
  const auto ocluidos = eventloop::perf::OCLUIDOS.load();
  b.sh->call_at(5ms, [&] {
    b.gpu.acquires.push_back(falla(SurfaceErrc::Occluded));
    b.runtime.aplicar_mensaje(msg::Poner{"x"});
  });
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(eventloop::perf::OCLUIDOS.load(), ocluidos + 1);
  EXPECT_EQ(b.gpu.cuenta.presents, 1);
  EXPECT_EQ(b.gpu.cuenta.acquires, 2);
}

// A lost device goes straight to the rebuild after one failure, without counting to eight and
// without the skipped-frame warning.
TEST(Redraw, DeviceLossRebuildsAndFramesContinue) {
  Banco b;
  b.sh->call_at(5ms, [&] {
    b.gpu.acquires.push_back(falla(SurfaceErrc::DeviceLost));
    b.runtime.aplicar_mensaje(msg::Poner{"x"});
  });
  redraws(b, 2);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(b.correr().ok());
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(b.gpu.cuenta.rebuilds, 1);
  EXPECT_EQ(b.gpu.cuenta.releases, 1);
  EXPECT_EQ(b.gpu.acquire_liberada, 0);
  // Start, the rebuilt full frame, two fast-path redraws.
  EXPECT_EQ(b.gpu.cuenta.presents, 4);
  EXPECT_EQ(out.find("acquire falló"), std::string::npos);
}

// Two rebuilds fail and the third works, so the notice appears twice and three attempts are
// counted. No redraw is scripted after the message, so each failed attempt has to ask for the next
// frame itself.
TEST(Redraw, FailedRebuildRetriesOnEachRedrawWithoutAcquiring) {
  Banco b;
  b.gpu.rebuilds_ok = {false, false};
  b.sh->call_at(5ms, [&] {
    b.gpu.acquires.push_back(falla(SurfaceErrc::DeviceLost));
    b.runtime.aplicar_mensaje(msg::Poner{"x"});
  });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(b.correr().ok());
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string aviso =
      "sorvane-ui: rebuild de device tras DeviceLost falló: no GPU adapter available; reintento "
      "al próximo frame";
  const auto first = out.find(aviso);
  ASSERT_NE(first, std::string::npos) << out;
  // Searching from just past the first match makes this the second notice, one for each failed
  // rebuild.
  EXPECT_NE(out.find(aviso, first + 1), std::string::npos);
  EXPECT_EQ(b.gpu.cuenta.rebuilds, 3);
  // No acquire reached a surface that had given up its GPU surface.
  EXPECT_EQ(b.gpu.acquire_liberada, 0);
  EXPECT_EQ(b.gpu.cuenta.presents, 2);
}

// A render error does not stop the present, so the count reaches 2, but no scene fingerprint may
// remain from the failed frame.
TEST(Redraw, RenderErrorIsReportedAndTheFrameStillPresents) {
  Banco b;
  b.sh->call_at(5ms, [&] {
    b.gpu.falla_render = "sin memoria";
    b.runtime.aplicar_mensaje(msg::Poner{"x"});
  });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(b.correr().ok());
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("render error: sin memoria"), std::string::npos);
  EXPECT_EQ(b.gpu.cuenta.presents, 2);
  EXPECT_FALSE(b.runtime.state()->scene_fingerprint.has_value());
}

// With post-processing work set before the start, the same two redraws that add no view call in
// the first test now add one each: 1 + 2 = 3.
TEST(Redraw, GpuWorkDisablesTheFastPath) {
  Banco b;
  b.gpu.post_process_work = true;
  const int views = contadores().views;
  redraws(b, 2);
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(contadores().views - views, 3);
}

TEST(InvalidarRender, WithoutACacheDoesNothingAndTwiceIsOnce) {
  Banco b;
  // Runs inside the event loop, after the start frame has left a cache to drop; the first check
  // makes sure of that, since without a cache the rest would pass for nothing.
  b.sh->call_at(5ms, [&] {
    auto* s = b.runtime.state();
    ASSERT_TRUE(s->render_cache.has_value());
    s->invalidar_render();
    EXPECT_FALSE(s->render_cache.has_value());
    // The second call finds the cache already empty and must leave it so.
    s->invalidar_render();
    EXPECT_FALSE(s->render_cache.has_value());
  });
  ASSERT_TRUE(b.correr().ok());
}

}  // namespace
}  // namespace sorvane_ui::prueba
