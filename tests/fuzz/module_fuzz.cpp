// Fuzzes module loading with arbitrary files: a load must say 0 or give a module that plays, never crash,
// hang or run past its memory. Two modes, chosen by LUMETRA_FUZZ_MODULE:
// - "whole" (the default): the file through BASS_MusicLoad, the decoder and 50 ms of the mix. About 2 ms an
//   input, nearly all of it the decoder's construction (its resampler tables and song-length scan) and the
//   buffers a load allocates; the 50 ms of mixing is a few hundredths of that, so rendering less gains
//   nothing.
// - "checks": only our own judgement of a module's bytes before any decoder sees them (the tag, the song's
//   patterns and the sample lengths a whole file must hold), so millions of inputs a minute reach it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "module_file.h"
#include "platform/bass.h"
#include "platform/headless.h"

namespace {

bool ChecksOnly() {
    const char* mode = std::getenv("LUMETRA_FUZZ_MODULE");
    return mode && std::strcmp(mode, "checks") == 0;
}

void LoadAndPlay(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        headless::Install();
        BASS_Init(-1, 44100, 2, GetDesktopWindow());
        BASS_Start();
        return (std::filesystem::temp_directory_path() /
                ("lumetra-fuzz-" + std::to_string(::getpid()) + ".mod"))
            .string();
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const HMUSIC music = BASS_MusicLoad(0, path.c_str(), 0, 0, 277);
    if (music) {
        BASS_MusicPlay(music);
        Sleep(50);  // virtual time: the headless output renders 50 ms of it
        BASS_MusicFree(music);
    }
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool checksOnly = ChecksOnly();
    if (checksOnly) {
        const auto* bytes = reinterpret_cast<const std::byte*>(data);
        (void)ModuleCutShort(std::vector<std::byte>(bytes, bytes + size));
        return 0;
    }
    LoadAndPlay(data, size);
    return 0;
}
