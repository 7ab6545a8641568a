// Owns the browser's sound output on the program's side (see web_audio.h). The page holds the AudioContext
// and the worklet, made at the person's gesture; this side opens and closes the sound program's mix and
// hands it each change.
#include "web_audio.h"

#include <emscripten.h>

namespace {

// The page's answers (site/lumetra-feed.js): open gives the latency in milliseconds from the mix to the
// ear, or -1 without sound, once the sound is ready or known not to come; a change is posted to the worklet
// as it comes (a load's bytes went with the question whether they load: web_decoder.cpp), a module on its
// way with the program's path of its file.
// clang-format off: the bodies are JavaScript
EM_ASYNC_JS(int, lumetra_page_audio_open, (int rate), { return await Module.page.audioOpen(rate); });
EM_JS(void, lumetra_page_audio_close, (), { Module.page.audioClose(); });
EM_JS(void, lumetra_page_audio_change, (int kind, unsigned handle, unsigned value, const char* path),
      { Module.page.audioChange(kind, handle, value, path ? UTF8ToString(path) : null); });
EM_JS(int, lumetra_page_module_on_its_way, (const char* path),
      { return Module.page.moduleOnItsWay(UTF8ToString(path)) ? 1 : 0; });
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
    lumetra_page_audio_change(static_cast<int>(change.kind), change.handle, change.value, change.path);
}

bool WebAudio::Awaits(const char* path) {
    return open_ && lumetra_page_module_on_its_way(path) != 0;
}
