// Owns fixed runs of music for instruction counts, which repeat on a busy machine where times do not:
//   valgrind --tool=callgrind --toggle-collect=RenderSeconds ./audio-seconds layer 10
// counts ten seconds of the first track's module through our sound layer ("layer"), or the decoder's own
// render of the same seconds to 16-bit samples ("int16") or to float samples ("float", what the layer asks it
// for). Divide by the seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>
#include <vector>

#include "data/tracks.h"
#include "platform/bass.h"
#include "platform/headless.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr DWORD kLoadFlags = 277;
const char* const kModule = TrackTableFiles[0];  // the disk's first track

std::unique_ptr<openmpt::module> OpenDecoder() {
    std::ifstream in(kModule, std::ios::binary);
    const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto module = std::make_unique<openmpt::module>(data);
    module->set_repeat_count(-1);
    module->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 60);
    module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    module->ctl_set_integer("dither", 0);
    return module;
}

// Exactly `seconds` of frames, in blocks as the headless output asks for them.
template <typename Sample>
[[gnu::noinline]] void RenderSeconds(openmpt::module& module, int seconds, std::vector<Sample>& block) {
    for (int done = 0; done < seconds * kRate;) {
        const int frames = std::min(kBlock, seconds * kRate - done);
        module.read_interleaved_stereo(kRate, static_cast<std::size_t>(frames), block.data());
        done += frames;
    }
}

[[gnu::noinline]] void RenderSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) Sleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "layer";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    std::filesystem::current_path(LUMETRA_SOURCE_DIR);
    if (mode == "layer") {
        headless::Install();
        BASS_Init(-1, kRate, 2, GetDesktopWindow());
        BASS_Start();
        const HMUSIC music = BASS_MusicLoad(FALSE, kModule, 0, 0, kLoadFlags);
        if (!music || !BASS_MusicPlay(music)) return 1;
        RenderSeconds(seconds);
    } else if (mode == "int16") {
        auto module = OpenDecoder();
        std::vector<std::int16_t> block(2 * kBlock);
        RenderSeconds(*module, seconds, block);
    } else if (mode == "float") {
        auto module = OpenDecoder();
        std::vector<float> block(2 * kBlock);
        RenderSeconds(*module, seconds, block);
    } else {
        std::fprintf(stderr, "usage: audio-seconds [layer|int16|float] [seconds]\n");
        return 2;
    }
    std::printf("%s: %d s\n", mode.c_str(), seconds);
    return 0;
}
