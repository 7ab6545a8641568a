// Owns the sound benchmarks: what a second of music costs through our layer beside the decoder's own render
// of the same module in the same run, and how long a track switch holds up its frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <vector>

#include "data/tracks.h"
#include "platform/bass.h"
#include "platform/headless.h"

namespace {

constexpr int kRate = 44100;
constexpr DWORD kLoadFlags = 277;
const char* const kModule = TrackTableFiles[0];  // the disk's first track

void EnterSourceTree() {
    std::filesystem::current_path(LUMETRA_SOURCE_DIR);
}

// Through the layer: the headless output pulls one second of virtual time per iteration, block by block,
// as the device would; the feeder thread's decoding is counted (process CPU time).
void BM_LayerRenderOneSecond(benchmark::State& state) {
    EnterSourceTree();
    headless::Install();
    BASS_Init(-1, kRate, 2, GetDesktopWindow());
    BASS_Start();
    const HMUSIC music = BASS_MusicLoad(FALSE, kModule, 0, 0, kLoadFlags);
    if (!music || !BASS_MusicPlay(music)) state.SkipWithError("no module");
    for (auto _ : state) Sleep(1000);
    state.counters["audio_s"] = benchmark::Counter(static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LayerRenderOneSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The floor: the decoder rendering the same module with the same settings straight to 16-bit samples, the
// format the layer hands on, in the blocks the headless output asks for: exactly a second of frames.
template <typename Sample>
void DecoderRenderOneSecond(benchmark::State& state) {
    EnterSourceTree();
    std::ifstream in(kModule, std::ios::binary);
    const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    openmpt::module module(data);
    module.set_repeat_count(-1);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 60);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    module.ctl_set_integer("dither", 0);
    std::vector<Sample> block(2 * 512);
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += 512)
            module.read_interleaved_stereo(kRate, static_cast<std::size_t>(std::min(512, kRate - done)),
                                           block.data());
        benchmark::DoNotOptimize(block.data());
    }
}

void BM_DecoderRenderOneSecond(benchmark::State& state) {
    DecoderRenderOneSecond<std::int16_t>(state);
}
BENCHMARK(BM_DecoderRenderOneSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same to float samples, which is what the layer asks the decoder for before it mixes, ramps and
// converts: the layer's own cost is the difference to this one.
void BM_DecoderRenderOneSecondFloat(benchmark::State& state) {
    DecoderRenderOneSecond<float>(state);
}
BENCHMARK(BM_DecoderRenderOneSecondFloat)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The frame that switches: free the playing module, load the next from disk (cached), start it.
void BM_SwitchStall(benchmark::State& state) {
    EnterSourceTree();
    headless::Install();
    BASS_Init(-1, kRate, 2, GetDesktopWindow());
    BASS_Start();
    HMUSIC music = BASS_MusicLoad(FALSE, kModule, 0, 0, kLoadFlags);
    BASS_MusicPlay(music);
    for (auto _ : state) {
        BASS_MusicFree(music);
        music = BASS_MusicLoad(FALSE, kModule, 0, 0, kLoadFlags);
        BASS_MusicPlay(music);
    }
}
BENCHMARK(BM_SwitchStall)->Unit(benchmark::kMicrosecond);

// The part of the switch that is the decoder's own: reading the module from memory.
void BM_DecoderLoad(benchmark::State& state) {
    EnterSourceTree();
    std::ifstream in(kModule, std::ios::binary);
    const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        openmpt::module module(data);
        benchmark::DoNotOptimize(&module);
    }
}
BENCHMARK(BM_DecoderLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
