// Owns the browser backend: the page's canvas as the screen, paced to 60 Hz on the display's animation
// frames (and drawing nothing while the page is hidden), the page's keyboard state, its messages, and the
// sound output. The program's loop never returns to the browser; it yields in Sleep and in the wait for a
// display frame (ASYNCIFY), and the page runs its events meanwhile.
#include "web_backend.h"

#include <emscripten.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pacer.h"
#include "platform/present.h"
#include "web_audio.h"

namespace {

using Clock = FramePacer::Clock;

// Hidden, the program's frames run in batches this far apart.
constexpr double kHiddenBatchMs = 200;
constexpr double kFramesPerSecond = 60;

// The page's side of each call is in site/lumetra-page.js, on the object the page hands the module.
// clang-format off: the bodies are JavaScript
EM_JS(int, lumetra_page_open_window, (const char* title),
      { return Module.page.openWindow(UTF8ToString(title)); });
EM_JS(void, lumetra_page_show_window, (), { Module.page.showWindow(); });
EM_JS(void, lumetra_page_set_cursor_visible, (int visible), { Module.page.setCursorVisible(!!visible); });
EM_JS(void, lumetra_page_close_window, (), { Module.page.closeWindow(); });
EM_JS(void, lumetra_page_show_message, (const char* caption, const char* text),
      { Module.page.showMessage(UTF8ToString(caption), UTF8ToString(text)); });
EM_JS(int, lumetra_page_enter_fullscreen, (int width, int height),
      { return Module.page.enterFullscreen(width, height) ? 1 : 0; });
EM_JS(void, lumetra_page_leave_fullscreen, (), { Module.page.leaveFullscreen(); });
EM_JS(void, lumetra_page_draw, (const std::uint8_t* rgba, int width, int height),
      { Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });
EM_JS(void, lumetra_page_read_keys, (std::uint8_t * state),
      { Module.page.readKeys(HEAPU8.subarray(state, state + 256)); });
EM_JS(void, lumetra_page_ended, (int code), { Module.page.ended(code); });
EM_JS(int, lumetra_page_hidden, (), { return Module.page.hidden() ? 1 : 0; });
// Never resumes: the program's stack is left unwound for good and the page lets the run go, as a process
// that has exited. (Ending the runtime instead would throw through the page's promise chain.)
EM_ASYNC_JS(void, lumetra_page_stay_ended, (), { await new Promise(function(){}); });
// The start of the next display frame, in performance.now() milliseconds. A hidden page gets no animation
// frames; it is woken by a timer instead, which the browser slows to about once a second. The program is
// resumed from the animation frame's callback itself, with no promise between (an import of its own that
// may wait: the link's ASYNCIFY_IMPORTS).
EM_JS(double, lumetra_page_next_display_frame, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module.page.nextDisplayFrame(wakeUp); }); });
// Until `ms` have passed, or at once when the page is seen again.
EM_ASYNC_JS(void, lumetra_page_wait_hidden, (double ms), { await Module.page.waitHidden(ms); });
// clang-format on

Clock::time_point FromPageMs(double ms) {
    // steady_clock here is performance.now(), so the page's times and the clock's are the same line.
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}

class Web final : public Backend {
  public:
    DWORD Ticks() override {
        // Whole milliseconds since the page opened, wrapping at 2^32 as the platform's counter does.
        return static_cast<DWORD>(static_cast<std::uint64_t>(emscripten_get_now()));
    }
    void Sleep(DWORD milliseconds) override { emscripten_sleep(milliseconds); }

    bool OpenWindow(const char* title) override { return lumetra_page_open_window(title) != 0; }
    void ShowWindow() override { lumetra_page_show_window(); }
    void SetCursorVisible(bool visible) override { lumetra_page_set_cursor_visible(visible ? 1 : 0); }
    void CloseWindow() override {
        windowOpen_ = false;
        lumetra_page_close_window();
    }
    void PollEvents() override {}  // keys are read as a state; a closed tab takes the program with it
    void ShowMessage(const char* caption, const char* text) override {
        lumetra_page_show_message(caption, text);
    }

    bool EnterFullscreen(int width, int height) override {
        // The page is the program's whole screen already; the browser's own full screen is the person's
        // choice (F, Alt+Enter, a double-click), since a page may only ask for it during a gesture.
        if (!lumetra_page_enter_fullscreen(width, height)) return false;
        width_ = width;
        height_ = height;
        rgba_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        pacer_.emplace(false, Clock::now());
        windowOpen_ = true;
        return true;
    }
    void LeaveFullscreen() override { lumetra_page_leave_fullscreen(); }
    void Present(const PresentedFrame& frame) override {
        if (!pacer_ || frame.width != width_ || frame.height != height_) return;
        if (lumetra_page_hidden()) {
            PresentHidden();
            return;
        }
        hiddenSince_.reset();
        ConvertToRgba(frame, rgba_.data(), width_ * 4);
        const Clock::time_point deadline = pacer_->BeforePresent(Clock::now());
        for (;;) {
            const double start = lumetra_page_next_display_frame();
            if (FramePacer::ShowsOnDisplayFrame(deadline, FromPageMs(start))) break;
        }
        if (!lumetra_page_hidden()) Draw();  // (hidden while it waited: the next present that is seen)
    }
    void Repaint(const PresentedFrame& frame) override {
        if (!pacer_ || !presentedOnce_ || frame.width != width_ || frame.height != height_) return;
        if (lumetra_page_hidden()) return;
        ConvertToRgba(frame, rgba_.data(), width_ * 4);
        Draw();
    }
    void WaitForFlip() override {}  // Present has already waited for its display frame

    void ReadKeys(BYTE state[256]) override {
        std::memset(state, 0, 256);
        if (windowOpen_) lumetra_page_read_keys(state);
    }

    AudioOutput& Audio() override { return audio_; }

    [[noreturn]] void Exit(int code) override {
        audio_.Close();
        std::fflush(stdout);
        std::fflush(stderr);
        lumetra_page_ended(code);
        lumetra_page_stay_ended();
        std::abort();  // not reached
    }

  private:
    // Nobody sees the page, and it gets no display frames: the program's time goes on, 60 frames a second,
    // but nothing is converted or drawn, and its frames run in batches, a few times a second, each present
    // returning at once while its time has come. Seen again, the wait ends and the next present draws.
    void PresentHidden() {
        const Clock::time_point now = Clock::now();
        if (!hiddenSince_) {
            hiddenSince_ = now;
            hiddenFrames_ = 0;
        }
        ++hiddenFrames_;
        const Clock::time_point due =
            *hiddenSince_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                static_cast<double>(hiddenFrames_) / kFramesPerSecond));
        if (due > now) {
            const double wait = std::chrono::duration<double, std::milli>(due - now).count() + kHiddenBatchMs;
            lumetra_page_wait_hidden(wait);
        }
    }

    void Draw() {
        lumetra_page_draw(rgba_.data(), width_, height_);
        presentedOnce_ = true;
    }

    int width_ = 0;
    int height_ = 0;
    bool windowOpen_ = false;
    bool presentedOnce_ = false;
    std::vector<std::uint8_t> rgba_;
    std::optional<FramePacer> pacer_;
    std::optional<Clock::time_point> hiddenSince_;  // while hidden: frame k is due k/60 s after this
    std::int64_t hiddenFrames_ = 0;
    WebAudio audio_;
};

Web& Instance() {
    static Web backend;
    return backend;
}

}  // namespace

Backend& WebBackend() {
    return Instance();
}
