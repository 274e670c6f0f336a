#pragma once
// The floors the window benchmarks are read against: what the driver itself
// costs to present a frame (a minimal Vulkan program, nothing of the
// toolkit), and what the window system costs to take one (the X library's
// copy of a frame, through a socket or through shared memory).

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The median of a run's per-frame times, in milliseconds.
double median_ms(std::vector<Clock::duration> v);

// Under callgrind (valgrind --tool=callgrind --instr-atstart=no) a window
// benchmark counts the instructions of every thread, the driver's
// included, over its measured frames alone: a figure of a frame's work that
// the machine's load does not move. Elsewhere these do nothing.
bool under_callgrind();
void count_instructions(bool on);
// The frames a window benchmark measures under callgrind, in one run.
inline constexpr int kCountedFrames = 20;
// Under callgrind, one run of kCountedFrames frames.
void counted_under_callgrind(benchmark::internal::Benchmark* b);
// The window benchmarks' runs: both sizes, repeated, in real time; under
// callgrind one run of kCountedFrames frames.
void window_runs(benchmark::internal::Benchmark* b);

// The program's pace: it presents once per wheel step (or drag step), 16 ms
// apart, and is idle in between, and a driver's present after an idle gap
// costs more than one right after another (its threads and caches have gone
// cold). A paced benchmark sleeps this long before each frame, outside the
// measured time; the back-to-back ones present at once.
inline constexpr Clock::duration kPace = std::chrono::milliseconds(16);

// The wait before a measured frame of a benchmark that presents at `pace`
// (none for zero), out of the benchmark's time.
void wait_pace(benchmark::State& state, Clock::duration pace);

enum class MinimalDraw {
  Clear,  // the swap-chain image cleared
  Copy,   // an RGBA image copied into it byte for byte
  Blit,   // an RGBA image blitted into it, converted to its BGRA texels
};

// Frames of a w x h window (state.range(0), state.range(1)) presented by the
// minimal program, FIFO or MAILBOX, after warm-up frames, back to back or
// each after a wait of `pace`; the counters are medians over the measured
// frames: acquire_ms (the slot's fence and the acquire), present_ms
// (record, submit, present) and frame_ms.
void minimal_present_frames(benchmark::State& state, MinimalDraw draw, bool mailbox, Clock::duration pace = {});

}  // namespace bench
