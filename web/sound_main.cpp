// Owns the browser's sound program: the mix (platform/mixer.h, the desktop's own) and the site's one decoder,
// compiled into a second WebAssembly module that runs inside the page's AudioWorklet (site/lumetra-audio.js),
// on the browser's audio thread. The worklet hands it the program's sound calls as the web backend forwards
// them and has it render each block the browser asks for, so no other thread stands between the mix and the
// speakers. It also answers the program's question whether a module file loads (the program keeps no decoder
// of its own), keeping what it decoded for the load that follows, and loads a module that was still on its
// way when the program asked for it once the page has it.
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
    // The module last decoded to answer the program, for the load that follows.
    Mixer::ChannelPtr decoded;
    // Modules the program loaded while their files were on their way: played once they come, if the
    // program still has them (and plays them) by then.
    struct Awaited {
        HMUSIC handle;
        DWORD flags;
        bool played;
    };
    std::vector<Awaited> awaited;
    std::vector<std::byte> file;  // the bytes of the next module, written by the worklet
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

SoundProgram::Awaited* FindAwaited(HMUSIC handle) {
    for (auto& module : Sound().awaited)
        if (module.handle == handle) return &module;
    return nullptr;
}

void Forget(HMUSIC handle) {
    auto& awaited = Sound().awaited;
    awaited.erase(
        std::remove_if(awaited.begin(), awaited.end(),
                       [&](const SoundProgram::Awaited& module) { return module.handle == handle; }),
        awaited.end());
}

// The bytes the worklet wrote, decoded as the program's mix would (quickly: not one sample differs), and let
// go.
Mixer::ChannelPtr DecodeFile(DWORD flags) {
    SoundProgram& s = Sound();
    Mixer::ChannelPtr channel = Mixer::Decode(s.mixer->Rate(), s.file, flags, true);
    std::vector<std::byte>().swap(s.file);
    return channel;
}

void Reset() {
    SoundProgram& s = Sound();
    s.handles.clear();
    s.awaited.clear();
    s.decoded.reset();
}

}  // namespace

extern "C" {

// A fresh mix at `rate`, silent until started; any earlier one is dropped at once.
EMSCRIPTEN_KEEPALIVE void lumetra_sound_open(int rate) {
    Reset();
    Sound().mixer = std::make_unique<Mixer>(rate);
}

EMSCRIPTEN_KEEPALIVE void lumetra_sound_close() {
    Reset();
    Sound().mixer.reset();
}

// Room for a module's `size` bytes, which the worklet writes before lumetra_sound_decode or _arrive.
EMSCRIPTEN_KEEPALIVE std::byte* lumetra_sound_file(int size) {
    Sound().file.assign(static_cast<std::size_t>(std::max(size, 0)), std::byte{0});
    return Sound().file.data();
}

// Whether the bytes just written are a module that can be played, loaded with `flags`: the program's
// question. What was decoded is kept for the program's load that follows.
EMSCRIPTEN_KEEPALIVE int lumetra_sound_decode(DWORD flags) {
    SoundProgram& s = Sound();
    s.decoded.reset();
    if (!s.mixer) return 0;
    s.decoded = DecodeFile(flags);
    return s.decoded ? 1 : 0;
}

// The module last decoded, loaded as the program's module `handle`.
EMSCRIPTEN_KEEPALIVE int lumetra_sound_load(HMUSIC handle) {
    SoundProgram& s = Sound();
    if (!s.mixer || !s.decoded) return 0;
    const HMUSIC own = s.mixer->Add(std::move(s.decoded));
    if (!own) return 0;
    s.handles.emplace_back(handle, own);
    return 1;
}

// The program's module `handle`, loaded with `flags` while its file was still on its way.
EMSCRIPTEN_KEEPALIVE void lumetra_sound_await(HMUSIC handle, DWORD flags) {
    if (Sound().mixer) Sound().awaited.push_back({handle, flags, false});
}

// The bytes just written are the file of the awaited module `handle`: loaded, and played if the program
// played it meanwhile. 1 when it loaded, 0 when the decoder refused it, -1 when the program no longer has it.
EMSCRIPTEN_KEEPALIVE int lumetra_sound_arrive(HMUSIC handle) {
    SoundProgram& s = Sound();
    const SoundProgram::Awaited* module = s.mixer ? FindAwaited(handle) : nullptr;
    if (!module) {
        std::vector<std::byte>().swap(s.file);
        return -1;
    }
    const bool played = module->played;
    Mixer::ChannelPtr channel = DecodeFile(module->flags);
    Forget(handle);
    const HMUSIC own = s.mixer->Add(std::move(channel));
    if (!own) return 0;
    s.handles.emplace_back(handle, own);
    if (played) s.mixer->Play(own);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int lumetra_sound_play(HMUSIC handle) {
    Mixer* mixer = Sound().mixer.get();
    if (!mixer) return 0;
    if (SoundProgram::Awaited* module = FindAwaited(handle)) {
        module->played = true;
        return 1;
    }
    return mixer->Play(Own(handle)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int lumetra_sound_free(HMUSIC handle) {
    SoundProgram& s = Sound();
    if (!s.mixer) return 0;
    if (FindAwaited(handle)) {
        Forget(handle);
        return 1;
    }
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
    s.awaited.clear();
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
