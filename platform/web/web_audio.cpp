// Owns the browser's sound output (see web_audio.h). The page holds the AudioContext and the worklet, made
// at the person's gesture; this side only opens and closes the flow and renders what is asked for.
#include "web_audio.h"

#include <emscripten.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/bass.h"
#include "platform/mixer.h"

namespace {

// The page's answer: the latency in milliseconds from a rendered block to the ear, or -1 without sound.
EM_JS(int, lumetra_page_audio_open, (int rate), { return Module.page.audioOpen(rate); });
EM_JS(void, lumetra_page_audio_close, (), { Module.page.audioClose(); });

// Enough for any block the worklet asks for; larger asks are cut to it.
constexpr int kMaxBlockFrames = 8192;
// Decoding ahead after a pull, a few blocks at a time, keeps the next pull a copy.
constexpr int kDecodeAheadBlocks = 8;

}  // namespace

bool WebAudio::Open(int rate, AudioSource& source) {
    Close();
    const int latency = lumetra_page_audio_open(rate);
    if (latency < 0) return false;
    latencyMs_ = static_cast<DWORD>(latency);
    source_ = &source;
    return true;
}

void WebAudio::PlayOut(DWORD milliseconds) {
    if (!source_) return;
    // The worklet's queue and the browser's output are both in the latency the page reported.
    emscripten_sleep(milliseconds + 1 + latencyMs_);
}

void WebAudio::Close() {
    if (!source_) return;
    // The worklet plays out what it holds (the ramps down) and then goes quiet; nothing is pulled after this.
    lumetra_page_audio_close();
    source_ = nullptr;
}

const std::int16_t* WebAudio::Render(int frames) {
    if (!source_) return nullptr;
    frames = std::clamp(frames, 0, kMaxBlockFrames);
    block_.resize(static_cast<std::size_t>(frames) * 2);
    source_->Render(block_.data(), frames);
    for (int i = 0; i < kDecodeAheadBlocks && source_->DecodeAhead(); ++i) {
    }
    return block_.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE const std::int16_t* lumetra_audio_render(int frames) {
    return CurrentWebAudio().Render(frames);
}

// The decoder's first module costs the browser's compilers and the decoder's own tables the better part of a
// second, which would fall just as the music should start. The page names a module here before the program
// runs, and the program's first long sleep (its two seconds of black) runs the decoder over it for a second
// of sound, into a mix of its own that is then thrown away.
namespace {
std::string warmUpPath;
}

extern "C" EMSCRIPTEN_KEEPALIVE void lumetra_audio_warm_up_later(const char* path) {
    warmUpPath = path ? path : "";
}

void WarmUpDecoder() {
    if (warmUpPath.empty()) return;
    std::ifstream file(warmUpPath, std::ios::binary);
    warmUpPath.clear();
    const std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    constexpr int kRate = 44100;
    Mixer mixer(kRate);
    const HMUSIC handle = mixer.Add(Mixer::Decode(kRate, bytes, BASS_MUSIC_LOOP | BASS_MUSIC_INTERPOLATE));
    if (!handle) return;
    mixer.Start();
    mixer.Play(handle);
    std::vector<std::int16_t> block(2 * Mixer::kBlockFrames);
    for (int frames = 0; frames < kRate; frames += static_cast<int>(Mixer::kBlockFrames))
        mixer.Render(block.data(), static_cast<int>(Mixer::kBlockFrames));
}
