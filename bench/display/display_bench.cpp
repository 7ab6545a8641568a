// Measures the toolkit's per-frame work — a full-screen fill, opaque and keyed 320x240 copies — and the
// present's palette conversion, each beside a plain memset/memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "display/toolkit.h"
#include "platform/present.h"
#include "support/headless_display.h"

namespace {

// Every benchmark works on a 320x240 frame of one byte a pixel, 76,800 bytes, which is the figure
// each one hands to SetBytesProcessed per iteration (four times that for the 32-bit ones).
constexpr int kW = 320;
constexpr int kH = 240;

// The shared source picture, null until the first SetUp makes it, then kept for every later
// benchmark in the process.
IDirectDrawSurface7* source = nullptr;

void SetUp() {
    // Each benchmark calls SetUp, and this early return lets the headless display and the source
    // surface be made only once, so later benchmarks time nothing but their own loop.
    if (source) return;
    testing_support::StartHeadlessDisplay();
    source = CreateOffscreenSurface(kW, kH, DDSCAPS_SYSTEMMEMORY, 0);
    LONG pitch = 0;
    // Pixels are written at y * pitch + x because a locked row may be longer than kW bytes.
    BYTE* bits = LockSurface(source, &pitch);
    // Half the pixels are the key, in runs, like a logo or a font picture.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            bits[y * pitch + x] = static_cast<BYTE>(((x / 8 + y / 8) & 1) ? 0 : 1 + x % 200);
    UnlockSurface(source);
}

void BM_FillRect(benchmark::State& state) {
    SetUp();
    for (auto _ : state) FillRect(0, 0, kW, kH, 0, Display.BackBuffer);
    state.SetBytesProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FillRect);

// The floor for BM_FillRect: the same 76,800 bytes cleared with memset, with ClobberMemory keeping
// the stores from being dropped as unused.
void BM_MemsetFloor(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(kW * kH);
    for (auto _ : state) {
        std::memset(bytes.data(), 0, bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_MemsetFloor);

void BM_BlitOpaque(benchmark::State& state) {
    SetUp();
    for (auto _ : state) BlitOpaque(source, Display.BackBuffer, 0, 0, kW, kH, 0, 0, kW, kH);
    state.SetBytesProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BlitOpaque);

void BM_BlitKeyed(benchmark::State& state) {
    SetUp();
    for (auto _ : state) BlitKeyed(source, Display.BackBuffer, 0, 0, kW, kH, 0, 0, kW, kH);
    state.SetBytesProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BlitKeyed);

void BM_MemcpyFloor(benchmark::State& state) {
    std::vector<std::uint8_t> from(kW * kH, 1), to(kW * kH);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_MemcpyFloor);

void BM_PresentConversion(benchmark::State& state) {
    std::vector<std::uint8_t> indices(kW * kH);
    // Since 7 is odd, i * 7 runs through all 256 byte values every 256 pixels, so the conversion
    // reads the whole palette rather than one entry.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 7);
    PALETTEENTRY palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 4};
    const PresentedFrame frame{indices.data(), kW, kH, kW, palette};
    std::vector<std::uint32_t> argb(kW * kH);
    for (auto _ : state) {
        // The destination pitch is kW * 4 because ARGB rows hold 4 bytes a pixel with no gap
        // between them.
        ConvertToArgb(frame, argb.data(), kW * 4);
        benchmark::ClobberMemory();
    }
    // Bytes are counted on the 32-bit output side, 307,200 an iteration, to match
    // BM_MemcpyFloorArgb.
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_PresentConversion);

void BM_MemcpyFloorArgb(benchmark::State& state) {
    std::vector<std::uint32_t> from(kW * kH, 1), to(kW * kH);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_MemcpyFloorArgb);

}  // namespace
