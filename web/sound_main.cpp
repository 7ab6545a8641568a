// Owns the browser's sound program: the mix (platform/mixer.h, the desktop's own) compiled into a second
// WebAssembly module that runs inside the page's AudioWorklet (site/lumetra-audio.js), on the browser's
// audio thread. The worklet hands it the program's sound calls as the web backend forwards them and has it
// render each block the browser asks for, so no other thread stands between the mix and the speakers.
#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/bass.h"
#include "platform/mixer.h"

namespace {

// Enough for any block the worklet asks for.
constexpr int kMaxBlockFrames = 8192;

struct SoundProgram {
    std::unique_ptr<Mixer> mixer;
    // The program's handle of each loaded module beside this mix's own (the two count the same way, but
    // nothing here relies on it).
    std::vector<std::pair<HMUSIC, HMUSIC>> handles;
    std::vector<std::byte> file;  // the bytes of the next module to load, written by the worklet
    std::vector<std::int16_t> block;
    std::vector<float> planar;  // left, then right, as the worklet's output wants them
};

SoundProgram& Sound() {
    static SoundProgram sound;
    return sound;
}

HMUSIC Own(HMUSIC program) {
    for (const auto& [theirs, own] : Sound().handles)
        if (theirs == program) return own;
    return 0;
}

}  // namespace

extern "C" {

// A fresh mix at `rate`, silent until started; any earlier one is dropped at once.
EMSCRIPTEN_KEEPALIVE void lumetra_sound_open(int rate) {
    SoundProgram& s = Sound();
    s.mixer = std::make_unique<Mixer>(rate);
    s.handles.clear();
}

EMSCRIPTEN_KEEPALIVE void lumetra_sound_close() {
    Sound().mixer.reset();
    Sound().handles.clear();
}

// Room for a module's `size` bytes, which the worklet writes before lumetra_sound_load.
EMSCRIPTEN_KEEPALIVE std::byte* lumetra_sound_file(int size) {
    Sound().file.assign(static_cast<std::size_t>(std::max(size, 0)), std::byte{0});
    return Sound().file.data();
}

// Decodes the bytes just written as the program's module `handle`; false when the decoder refuses them.
EMSCRIPTEN_KEEPALIVE int lumetra_sound_load(HMUSIC handle, DWORD flags) {
    SoundProgram& s = Sound();
    if (!s.mixer) return 0;
    const HMUSIC own = s.mixer->Add(Mixer::Decode(s.mixer->Rate(), s.file, flags, true));
    std::vector<std::byte>().swap(s.file);
    if (!own) return 0;
    s.handles.emplace_back(handle, own);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int lumetra_sound_play(HMUSIC handle) {
    Mixer* mixer = Sound().mixer.get();
    return mixer && mixer->Play(Own(handle)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int lumetra_sound_free(HMUSIC handle) {
    SoundProgram& s = Sound();
    if (!s.mixer) return 0;
    const HMUSIC own = Own(handle);
    s.handles.erase(std::remove_if(s.handles.begin(), s.handles.end(),
                                   [&](const auto& pair) { return pair.first == handle; }),
                    s.handles.end());
    return s.mixer->Remove(own) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int lumetra_sound_free_all() {
    SoundProgram& s = Sound();
    if (!s.mixer) return 0;
    std::vector<Mixer::ChannelPtr> removed;
    s.handles.clear();
    return s.mixer->RemoveAll(removed) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void lumetra_sound_start() {
    if (Mixer* mixer = Sound().mixer.get()) mixer->Start();
}

EMSCRIPTEN_KEEPALIVE int lumetra_sound_volume(DWORD volume) {
    Mixer* mixer = Sound().mixer.get();
    return mixer && mixer->SetVolume(volume) ? 1 : 0;
}

// The next `frames` of the mix as floats, all of the left channel and then all of the right; null while no
// mix is open. The 16-bit samples are the desktop's; the float is each one over 32768, exactly.
EMSCRIPTEN_KEEPALIVE const float* lumetra_sound_render(int frames) {
    SoundProgram& s = Sound();
    if (!s.mixer) return nullptr;
    frames = std::clamp(frames, 0, kMaxBlockFrames);
    const auto n = static_cast<std::size_t>(frames);
    s.block.resize(2 * n);
    s.planar.resize(2 * n);
    s.mixer->Render(s.block.data(), frames);
    for (std::size_t i = 0; i < n; ++i) {
        s.planar[i] = static_cast<float>(s.block[2 * i]) / 32768.0f;
        s.planar[n + i] = static_cast<float>(s.block[2 * i + 1]) / 32768.0f;
    }
    return s.planar.data();
}

}  // extern "C"
