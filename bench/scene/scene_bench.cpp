// Measures the frame step without its present, per frame, beside the floor of merely clearing and copying
// the same number of bytes with memset and memcpy in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "scene/frame_step.h"
#include "scene/scroller.h"
#include "support/scene_startup.h"

namespace {

// Per frame: the full-screen and panel clears, then the bars, logo, panel, title glyphs and one scroller row.
constexpr std::size_t kFilledBytes = 320 * 240 + 260 * 200;
constexpr std::size_t kCopiedBytes = 4 * 320 * 22 + 320 * 60 + 260 * 160 + 10 * 120 * 13 + 320 * 32;

void ComposeFrames(benchmark::State& state) {
    scene_testing::StartScene();
    Frame.TransitionPhase = PhaseRunning;
    long long thirds = 0;  // frames 1000/60 ms apart, as the display paces them
    for (auto _ : state) {
        ComposeFrame(static_cast<std::int32_t>(thirds / 3));
        thirds += 50;
        if (Scroller.ScrollState == ScrollRefillB && Scroller.ScrollTextPos >= 137 * 40) {
            // Keep the scroller busy: a run long enough to reach the end of the text would otherwise go
            // blank.
            state.PauseTiming();
            Scroller.ScrollState = ScrollInit;
            Scroller.ScrollTextPos = 0;
            Scroller.LineAX = Scroller.LineBX = 320;
            Scroller.LineAActive = Scroller.LineBActive = false;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kFilledBytes + kCopiedBytes)));
}
BENCHMARK(ComposeFrames);

void MemsetMemcpyFloor(benchmark::State& state) {
    std::vector<unsigned char> filled(kFilledBytes);
    std::vector<unsigned char> from(kCopiedBytes, 7);
    std::vector<unsigned char> to(kCopiedBytes);
    unsigned char value = 0;
    for (auto _ : state) {
        std::memset(filled.data(), value++, filled.size());
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(filled.data());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kFilledBytes + kCopiedBytes)));
}
BENCHMARK(MemsetMemcpyFloor);

}  // namespace
