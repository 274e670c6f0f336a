// Present-only and upload + present frame rates of a window surface, and
// the present's draw apart from its hand-over, at the window sizes the
// program uses, beside their floors in the same run: the driver's (a
// minimal Vulkan program clearing, copying or blitting into its swap chain,
// FIFO and MAILBOX) and the window system's (the same frame put into a
// window with the X library, through the socket and through shared
// memory). The bare present and the driver's floors also run at the
// program's pace (a frame every 16 ms, idle in between), where the
// driver's present costs more than back to back; the program's present is
// read against those. Each iteration is one frame; every run starts with warm-up
// frames and is repeated, the medians being the figures. Under callgrind
// (--instr-atstart=no) the instructions of the measured frames alone are
// counted, in every thread: divided by the frames, a frame's work whatever
// the load.

#include <benchmark/benchmark.h>

#include "minimal_present.hpp"
#include "window_fixture.hpp"

namespace {

using bench::MinimalDraw;

void BM_PresentOnly(benchmark::State& state) { bench::present_frames(state, false); }
void BM_UploadAndPresent(benchmark::State& state) { bench::present_frames(state, true); }
void BM_PresentParts(benchmark::State& state) { bench::present_parts(state); }
void BM_MinimalClearFifo(benchmark::State& state) { bench::minimal_present_frames(state, MinimalDraw::Clear, false); }
void BM_MinimalCopyFifo(benchmark::State& state) { bench::minimal_present_frames(state, MinimalDraw::Copy, false); }
void BM_MinimalBlitFifo(benchmark::State& state) { bench::minimal_present_frames(state, MinimalDraw::Blit, false); }
void BM_MinimalClearMailbox(benchmark::State& state) { bench::minimal_present_frames(state, MinimalDraw::Clear, true); }
void BM_MinimalCopyMailbox(benchmark::State& state) { bench::minimal_present_frames(state, MinimalDraw::Copy, true); }
void BM_MinimalBlitMailbox(benchmark::State& state) { bench::minimal_present_frames(state, MinimalDraw::Blit, true); }
// The same at the program's pace, each frame after an idle gap.
void BM_PresentOnlyPaced(benchmark::State& state) { bench::present_frames(state, false, bench::kPace); }
void BM_MinimalClearFifoPaced(benchmark::State& state) {
  bench::minimal_present_frames(state, MinimalDraw::Clear, false, bench::kPace);
}
void BM_MinimalCopyFifoPaced(benchmark::State& state) {
  bench::minimal_present_frames(state, MinimalDraw::Copy, false, bench::kPace);
}
void BM_MinimalBlitFifoPaced(benchmark::State& state) {
  bench::minimal_present_frames(state, MinimalDraw::Blit, false, bench::kPace);
}
void BM_MinimalClearMailboxPaced(benchmark::State& state) {
  bench::minimal_present_frames(state, MinimalDraw::Clear, true, bench::kPace);
}
void BM_MinimalCopyMailboxPaced(benchmark::State& state) {
  bench::minimal_present_frames(state, MinimalDraw::Copy, true, bench::kPace);
}
void BM_MinimalBlitMailboxPaced(benchmark::State& state) {
  bench::minimal_present_frames(state, MinimalDraw::Blit, true, bench::kPace);
}
void BM_PutImageFloor(benchmark::State& state) { bench::put_image_frames(state); }
void BM_ShmPutImageFloor(benchmark::State& state) { bench::put_image_frames(state, true); }

#define WINDOW_BENCH(fn) BENCHMARK(fn)->Apply(bench::window_runs)

WINDOW_BENCH(BM_PresentOnly);
WINDOW_BENCH(BM_UploadAndPresent);
WINDOW_BENCH(BM_PresentParts);
WINDOW_BENCH(BM_MinimalClearFifo);
WINDOW_BENCH(BM_MinimalCopyFifo);
WINDOW_BENCH(BM_MinimalBlitFifo);
WINDOW_BENCH(BM_MinimalClearMailbox);
WINDOW_BENCH(BM_MinimalCopyMailbox);
WINDOW_BENCH(BM_MinimalBlitMailbox);
WINDOW_BENCH(BM_PresentOnlyPaced);
WINDOW_BENCH(BM_MinimalClearFifoPaced);
WINDOW_BENCH(BM_MinimalCopyFifoPaced);
WINDOW_BENCH(BM_MinimalBlitFifoPaced);
WINDOW_BENCH(BM_MinimalClearMailboxPaced);
WINDOW_BENCH(BM_MinimalCopyMailboxPaced);
WINDOW_BENCH(BM_MinimalBlitMailboxPaced);
WINDOW_BENCH(BM_PutImageFloor);
WINDOW_BENCH(BM_ShmPutImageFloor);

}  // namespace
