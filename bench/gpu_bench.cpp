// Present-only and upload + present frame rates of a window surface, and
// the present's draw apart from its hand-over, at the window sizes the
// program uses, beside their floor: the same frame put into a window with
// the X library. Each iteration is one frame; the frames-per-second
// counter is the figure.

#include <benchmark/benchmark.h>

#include "window_fixture.hpp"

namespace {

void BM_PresentOnly(benchmark::State& state) { bench::present_frames(state, false); }
void BM_UploadAndPresent(benchmark::State& state) { bench::present_frames(state, true); }
void BM_PresentParts(benchmark::State& state) { bench::present_parts(state); }
void BM_PutImageFloor(benchmark::State& state) { bench::put_image_frames(state); }

BENCHMARK(BM_PresentOnly)->Args({960, 540})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadAndPresent)->Args({960, 540})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentParts)->Args({960, 540})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutImageFloor)->Args({960, 540})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
