// Fuzzes module loading and playing with arbitrary files: a load must say 0 or give a module that plays,
// never crash, hang or run past its memory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/bass.h"
#include "platform/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        headless::Install();
        BASS_Init(-1, 44100, 2, GetDesktopWindow());
        BASS_Start();
        return (std::filesystem::temp_directory_path() /
                ("lumetra-fuzz-" + std::to_string(::getpid()) + ".mod"))
            .string();
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const HMUSIC music = BASS_MusicLoad(0, path.c_str(), 0, 0, 277);
    if (music) {
        BASS_MusicPlay(music);
        Sleep(50);  // virtual time: the headless output renders 50 ms of it
        BASS_MusicFree(music);
    }
    std::remove(path.c_str());
    return 0;
}
