// Owns the browser's sound output on the program's side (see web_audio.h). The page holds the AudioContext
// and the worklet, made at the person's gesture; this side opens and closes the sound program's mix and
// hands it each change.
#include "web_audio.h"

#include <emscripten.h>

namespace {

// The page's answers (site/lumetra-feed.js): open gives the latency in milliseconds from the mix to the
// ear, or -1 without sound; a change is posted to the worklet as it comes, a load with a copy of the bytes.
// clang-format off: the bodies are JavaScript
EM_JS(int, lumetra_page_audio_open, (int rate), { return Module.page.audioOpen(rate); });
EM_JS(void, lumetra_page_audio_close, (), { Module.page.audioClose(); });
EM_JS(void, lumetra_page_audio_change,
      (int kind, unsigned handle, unsigned value, const void* file, int size),
      { Module.page.audioChange(kind, handle, value, file ? HEAPU8.slice(file, file + size) : null); });
// clang-format on

}  // namespace

bool WebAudio::Open(int rate, AudioSource& /*source*/) {
    Close();
    const int latency = lumetra_page_audio_open(rate);
    if (latency < 0) return false;
    latencyMs_ = static_cast<DWORD>(latency);
    open_ = true;
    return true;
}

void WebAudio::PlayOut(DWORD milliseconds) {
    if (!open_) return;
    emscripten_sleep(milliseconds + 1 + latencyMs_);
}

void WebAudio::Close() {
    if (!open_) return;
    lumetra_page_audio_close();
    open_ = false;
}

void WebAudio::Forward(const MixChange& change) {
    if (!open_) return;
    const auto* bytes = change.file ? change.file->data() : nullptr;
    const int size = change.file ? static_cast<int>(change.file->size()) : 0;
    lumetra_page_audio_change(static_cast<int>(change.kind), change.handle, change.value, bytes, size);
}
