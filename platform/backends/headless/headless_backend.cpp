// Owns the headless backend: virtual time, scripted keys, frames and samples handed to whoever asks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/headless.h"

namespace headless {
namespace {

constexpr std::uint64_t kThirdsPerMs = 3;
constexpr std::uint64_t kRetraceThirds = 50;  // 1000/60 ms
constexpr int kAudioChunk = 512;

class HeadlessAudio final : public AudioOutput {
  public:
    bool available = true;
    DWORD latencyMs = 0;
    std::function<void(const std::int16_t*, int)> sink;
    std::function<void(DWORD)> sleep;  // the backend's, which renders as virtual time passes
    std::size_t framesDone = 0;

    bool Open(int rate, AudioSource& source) override {
        if (!available) return false;
        rate_ = rate;
        source_ = &source;
        openedAt_ = NowThirds();
        framesDone = 0;
        return true;
    }
    DWORD LatencyMs() const override { return latencyMs; }
    // Everything runs on the program's own thread here, and nothing decodes ahead: the mix decodes what each
    // pull needs, which gives the same samples.
    void Lock() override {}
    void Unlock() override {}
    // What is rendered is heard at once; the time for it passes on the virtual clock.
    void PlayOut(DWORD milliseconds) override {
        if (sleep) sleep(milliseconds + 1);
    }
    void Close() override { source_ = nullptr; }

    // Renders every sample due by virtual time `now`, in blocks.
    void AdvanceTo(std::uint64_t now) {
        if (!source_) return;
        const std::uint64_t due =
            (now - openedAt_) * static_cast<std::uint64_t>(rate_) / (kThirdsPerMs * 1000);
        std::int16_t block[kAudioChunk * 2];
        while (framesDone < due) {
            const int frames = static_cast<int>(std::min<std::uint64_t>(kAudioChunk, due - framesDone));
            source_->Render(block, frames);
            if (sink) sink(block, frames);
            framesDone += static_cast<std::size_t>(frames);
        }
    }

  private:
    int rate_ = 44100;
    AudioSource* source_ = nullptr;
    std::uint64_t openedAt_ = 0;
};

class HeadlessBackend final : public Backend {
  public:
    std::uint64_t now = 0;
    DWORD tickOrigin = 0;
    std::uint64_t lastPresent = 0;
    bool displayAvailable = true;
    bool windowOpen = false;
    bool windowShown = false;
    bool fullscreen = false;
    bool cursorVisible = true;
    bool closeRequested = false;
    bool polled = false;  // the program has started to read its messages
    int presents = 0;
    std::vector<MessageBox> messages;
    std::function<void(const PresentedFrame&)> frameSink;
    std::function<void(BYTE*)> keySource;
    std::function<void(int)> exitHook;
    HeadlessAudio audio;

    HeadlessBackend() {
        audio.sleep = [this](DWORD milliseconds) { Sleep(milliseconds); };
    }

    void Advance(std::uint64_t to) {
        if (to <= now) return;
        now = to;
        audio.AdvanceTo(now);
    }

    DWORD Ticks() override { return static_cast<DWORD>(tickOrigin + now / kThirdsPerMs); }
    void Sleep(DWORD milliseconds) override {
        // As in the real backend: a request to end that finds the program asleep before it has read a message
        // (in its start-up pause) ends the process there.
        if (!polled && closeRequested) Exit(0);
        Advance(now + milliseconds * kThirdsPerMs);
        if (!polled && closeRequested) Exit(0);
    }

    bool OpenWindow(const char*) override {
        if (!displayAvailable) return false;
        windowOpen = true;
        return true;
    }
    void ShowWindow() override { windowShown = true; }
    void SetCursorVisible(bool visible) override { cursorVisible = visible; }
    void CloseWindow() override { windowOpen = windowShown = false; }
    void PollEvents() override {
        polled = true;
        if (!closeRequested) return;
        closeRequested = false;
        PostWindowEvent(WM_CLOSE, 0, 0);
    }
    void ShowMessage(const char* caption, const char* text) override { messages.push_back({caption, text}); }

    bool EnterFullscreen(int, int) override {
        if (!windowOpen) return false;
        fullscreen = true;
        return true;
    }
    void LeaveFullscreen() override { fullscreen = false; }
    void Present(const PresentedFrame& frame) override {
        lastPresent = now;
        ++presents;
        if (frameSink) frameSink(frame);
    }
    void Repaint(const PresentedFrame&) override {}
    void WaitForFlip() override {
        // The flip takes effect at the first retrace after it was asked for.
        const std::uint64_t retrace = (lastPresent / kRetraceThirds + 1) * kRetraceThirds;
        Advance(retrace);
    }

    void ReadKeys(BYTE state[256]) override {
        std::memset(state, 0, 256);
        if (keySource) keySource(state);
    }

    AudioOutput& Audio() override { return audio; }

    [[noreturn]] void Exit(int code) override {
        if (exitHook) exitHook(code);
        (void)std::fflush(stdout);
        (void)std::fflush(stderr);
        // The one way out; a sound thread still running meets state that is never destroyed.
        std::exit(code);  // NOLINT(concurrency-mt-unsafe)
    }
};

HeadlessBackend* current = nullptr;

HeadlessBackend& Current() {
    if (!current) Install();
    return *current;
}

}  // namespace

void Install() {
    // The last backend is dropped only once the new one is in: ending the last run closes its sound there.
    HeadlessBackend* last = current;
    current = new HeadlessBackend();
    InstallBackend(current);
    delete last;
}

std::uint64_t NowThirds() {
    return Current().now;
}
void SetTickOrigin(DWORD ticks) {
    Current().tickOrigin = ticks;
}
void SetFrameSink(std::function<void(const PresentedFrame&)> sink) {
    Current().frameSink = std::move(sink);
}
void SetKeySource(std::function<void(BYTE*)> source) {
    Current().keySource = std::move(source);
}
void SetAudioSink(std::function<void(const std::int16_t*, int)> sink) {
    Current().audio.sink = std::move(sink);
}
void SetExitHook(std::function<void(int)> hook) {
    Current().exitHook = std::move(hook);
}
void RequestClose() {
    Current().closeRequested = true;
}
void SetDisplayAvailable(bool available) {
    Current().displayAvailable = available;
}
void SetAudioAvailable(bool available) {
    Current().audio.available = available;
}
void SetAudioLatencyMs(DWORD ms) {
    Current().audio.latencyMs = ms;
}
bool WindowOpen() {
    return Current().windowOpen;
}
bool WindowShown() {
    return Current().windowShown;
}
bool Fullscreen() {
    return Current().fullscreen;
}
bool CursorVisible() {
    return Current().cursorVisible;
}
int PresentCount() {
    return Current().presents;
}
const std::vector<MessageBox>& MessageBoxes() {
    return Current().messages;
}
std::size_t SamplesRendered() {
    return Current().audio.framesDone;
}

}  // namespace headless
