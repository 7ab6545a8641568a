// Owns the real backend: an SDL2 window scaled by whole numbers, 60 Hz pacing, keyboard state, audio out.
#include "sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "icon.h"
#include "media_controls.h"
#include "platform/dinput.h"
#include "platform/instance.h"
#include "platform/pacer.h"
#include "platform/present.h"
#include "quit_signals.h"
#include "sdl_audio.h"
#ifdef _WIN32
#include "windows_media.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr struct {
    SDL_Scancode scancode;
    BYTE dik;
} kKeys[] = {{SDL_SCANCODE_ESCAPE, DIK_ESCAPE}, {SDL_SCANCODE_SPACE, DIK_SPACE},
             {SDL_SCANCODE_UP, DIK_UP},         {SDL_SCANCODE_DOWN, DIK_DOWN},
             {SDL_SCANCODE_LEFT, DIK_LEFT},     {SDL_SCANCODE_RIGHT, DIK_RIGHT}};

bool startWindowed = false;

class Sdl final : public Backend {
  public:
    Sdl() {
        // While the sound device opens (start-up, after the pause) the program reads no messages, as in its
        // pause; a window closed meanwhile ends it there, without waiting for a device that may never open.
        audio_.WhileOpening([this] {
            if (HandleWindowEventsAsleep()) EndWithoutSound("was still opening", 0);
        });
    }

    DWORD Ticks() override {
        EnsureTimer();
        return static_cast<DWORD>(SDL_GetTicks64());
    }
    void Sleep(DWORD milliseconds) override {
        // Start-up reads no messages (its pause comes before the program first polls), so until then an
        // outside request to end is answered here: the process ends at once, before anything else starts.
        // Later sleeps (the sound library's closing ramp) run to their end: the program is on its way out
        // already. Window events are handled meanwhile so the screen never shows stale pixels (the window may
        // still be growing to full screen).
        const Uint64 end = SDL_GetTicks64() + milliseconds;
        for (Uint64 now = SDL_GetTicks64();; now = SDL_GetTicks64()) {
            const bool closed = HandleWindowEventsAsleep();
            if (!polled_ && (closed || QuitSignalPending())) Exit(0);
            if (now >= end) break;
            SDL_Delay(static_cast<Uint32>(std::min<Uint64>(10, end - now)));
        }
    }

    bool OpenWindow(const char* title) override {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "lumetra: no display: %s\n", SDL_GetError());
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing; a program running blind is worse
        // than one that says it cannot open its window. Asked for by name, they are fine.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
        const bool invisible =
            driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
        if (invisible && !(wanted && SDL_strcmp(wanted, driver) == 0)) {
            std::fprintf(stderr, "lumetra: no display (only the \"%s\" video driver is available)\n", driver);
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return false;
        }
        // The program always takes the whole screen right after; starting so spares the desktop a flash.
        const Uint32 screen = startWindowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ =
            SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                             SDL_WINDOW_HIDDEN | screen | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
        if (!window_) {
            std::fprintf(stderr, "lumetra: no window: %s\n", SDL_GetError());
            return false;
        }
        if (const IconObject* icon = WindowIcon()) {
            if (SDL_Surface* image = DecodeIcon(icon->data, icon->size, 32)) {
                SDL_SetWindowIcon(window_, image);
                SDL_FreeSurface(image);
            }
        }
        // A window nothing can be drawn into (an 8-bit X visual has no renderer SDL can make) is no window:
        // the program would play its music to a black screen and end as if all were well.
        if (!CreateRenderer()) {
            std::fprintf(stderr, "lumetra: cannot draw into the window: %s\n", SDL_GetError());
            DestroyRenderer();
            SDL_DestroyWindow(window_);
            window_ = nullptr;
            return false;
        }
        SDL_AddEventWatch(&Sdl::WatchEvent, this);
#ifdef _WIN32
        WatchAppCommands(window_, [this](MediaCommand command) { media_.Command(command); });
#endif
        media_.Start();
        return true;
    }
    void ShowWindow() override {
        if (!window_) return;
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }
    // Hidden over the full screen only; in a window the pointer stays, as after Alt+Enter.
    void SetCursorVisible(bool visible) override {
        SDL_ShowCursor(visible || !Fullscreen() ? SDL_ENABLE : SDL_DISABLE);
    }
    // Closed for the program at once, taken down at the exit: hiding the window or taking its renderer down
    // costs the window system and the graphics driver tens of milliseconds, which the exit spends beside the
    // sound device's play-out rather than before the music has begun to end.
    void CloseWindow() override {
        EndAtOnceOnQuitSignal(false);  // on the way out: the rest of the end is orderly
        if (!window_) return;
        DestroyClosedWindow();
        closed_ = {window_, renderer_, texture_};
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
    }
    void PollEvents() override {
        polled_ = true;
        EndAtOnceOnQuitSignal(false);  // from here a request is a window message like any other
        if (TakeQuitSignal()) PostWindowEvent(WM_CLOSE, 0, 0);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    PostWindowEvent(WM_CLOSE, 0, 0);
                    break;
                case SDL_WINDOWEVENT:
                    HandleWindowEvent(event.window);
                    break;
                case SDL_AUDIODEVICEREMOVED:
                    // A sound server that died takes the music with it; the program plays on in silence.
                    if (!event.adevice.iscapture && audio_.Plays(event.adevice.which))
                        (void)std::fputs("lumetra: the sound device has gone; the music has stopped\n",
                                         stderr);
                    break;
                case SDL_KEYDOWN:
                    if (event.key.keysym.sym == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT)) {
                        if (!event.key.repeat) ToggleFullscreen();
                        break;
                    }
                    // The media keys are the platform's: the program has its own six.
                    if (const auto command = MediaControls::ForKey(event.key.keysym.scancode)) {
                        if (!event.key.repeat) media_.Command(*command);
                        break;
                    }
                    PostWindowEvent(WM_KEYDOWN, static_cast<WPARAM>(event.key.keysym.sym),
                                    static_cast<LPARAM>(event.key.keysym.scancode));
                    break;
                default:
                    break;
            }
        }
        media_.Poll(audio_, window_ != nullptr, [this] { Raise(); });
    }
    void ShowMessage(const char* caption, const char* text) override {
        // Shown where a display exists, over the desktop rather than a closed window still up; the caller has
        // already written the text to stderr.
        DestroyClosedWindow();
        ShowMessageUntilAnswered(
            [](const char* boxCaption, const char* boxText) {
                SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, boxCaption, boxText, nullptr);
            },
            caption, text);
    }

    bool EnterFullscreen(int width, int height) override {
        if (!window_ || !renderer_) return false;
        if (!startWindowed) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (width == width_ && height == height_) return true;
        width_ = width;
        height_ = height;
        SDL_DestroyTexture(texture_);
        texture_ = CreateTexture();
        return texture_ != nullptr;
    }
    void LeaveFullscreen() override {
        EndAtOnceOnQuitSignal(false);
        if (!window_) return;
        // The desktop comes back at once; the window has nothing more to show.
        SDL_SetWindowFullscreen(window_, 0);
        SDL_HideWindow(window_);
    }
    void Present(const PresentedFrame& frame) override {
        if (!renderer_) return;
        Convert(frame);
        Pace();
        Draw();
    }
    void Repaint(const PresentedFrame& frame) override {
        if (!renderer_ || !presentedOnce_) return;
        Convert(frame);
        Draw();
    }
    void WaitForFlip() override {}  // Present has already waited for its retrace

    void ReadKeys(BYTE state[256]) override {
        std::memset(state, 0, 256);
        if (!window_) return;
        SDL_PumpEvents();
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        for (const auto& key : kKeys)
            if (keys[key.scancode] || tapped_[key.scancode]) state[key.dik] = 0x80;
        tapped_.fill(false);
        media_.AtRead(state, SDL_GetTicks64());
    }

    AudioOutput& Audio() override {
        return audio_;
    }

    [[noreturn]] void Exit(int code) override {
        media_.End();
        audio_.Close();
        CloseWindow();
        DestroyClosedWindow();
        if (!audio_.FinishClosing()) EndWithoutSound("did not close in time", code);
        SDL_Quit();
        (void)std::fflush(stdout);
        (void)std::fflush(stderr);
        // The one way out; a sound thread still running meets state that is never destroyed.
        std::exit(code);  // NOLINT(concurrency-mt-unsafe)
    }

  private:
    // The sound device will not let go (a sound server that stopped answering): the process ends without it,
    // and the server drops the stream when the connection goes. Nothing else is taken down, since that would
    // wait on SDL's audio too; the system does it with the process.
    [[noreturn]] static void EndWithoutSound(const char* what, int code) {
        std::fprintf(stderr, "lumetra: the sound device %s; ending without it\n", what);
        (void)std::fflush(stdout);
        (void)std::fflush(stderr);
        std::_Exit(code);
    }

    // Sees every event as SDL queues it, whoever takes it from the queue later. A key of the six that goes
    // down is remembered until the next read of the keyboard, which sees it down even when it is already up
    // again: on a screen that shows a few frames a second, a quick tap falls between two reads.
    static int SDLCALL WatchEvent(void* self, SDL_Event* event) {
        if (event->type == SDL_KEYDOWN) {
            const SDL_Scancode scancode = event->key.keysym.scancode;
            for (const auto& key : kKeys)
                if (key.scancode == scancode) static_cast<Sdl*>(self)->tapped_[scancode] = true;
        }
        return 0;
    }

    void DestroyClosedWindow() {
        if (closed_.texture) SDL_DestroyTexture(closed_.texture);
        if (closed_.renderer) SDL_DestroyRenderer(closed_.renderer);
        if (closed_.window) SDL_DestroyWindow(closed_.window);
        closed_ = {};
    }

    // Whether the window was asked to close while the program had yet to read its messages (SDL_QUIT follows
    // the close of its last window); once it reads them, a close is a message like any other.
    bool HandleWindowEventsAsleep() {
        if (!window_) return false;
        SDL_PumpEvents();
        bool closed = !polled_ && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
            if (!polled_ && event.window.event == SDL_WINDOWEVENT_CLOSE)
                closed = true;
            else
                HandleWindowEvent(event.window);
        }
        return closed;
    }

    void HandleWindowEvent(const SDL_WindowEvent& event) {
        if (event.event == SDL_WINDOWEVENT_CLOSE) PostWindowEvent(WM_CLOSE, 0, 0);
        if (event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_SIZE_CHANGED) Draw();
    }

    void EnsureTimer() {
        if (!timerReady_) timerReady_ = SDL_InitSubSystem(SDL_INIT_TIMER) == 0;
    }

    bool CreateRenderer() {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window_);
        const bool sixtyHz = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 &&
                             mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
        Uint32 flags = SDL_RENDERER_ACCELERATED | (sixtyHz ? SDL_RENDERER_PRESENTVSYNC : 0);
        renderer_ = SDL_CreateRenderer(window_, -1, flags);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        pacer_.emplace((info.flags & SDL_RENDERER_PRESENTVSYNC) != 0, Clock::now());
        texture_ = CreateTexture();
        return texture_ != nullptr;
    }

    SDL_Texture* CreateTexture() {
        return SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_,
                                 height_);
    }

    void DestroyRenderer() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        texture_ = nullptr;
        renderer_ = nullptr;
        pacer_.reset();
    }

    void Convert(const PresentedFrame& frame) {
        if (frame.width != width_ || frame.height != height_) return;
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
        ConvertToArgb(frame, static_cast<std::uint32_t*>(pixels), pitch);
        SDL_UnlockTexture(texture_);
    }

    // 60 presents a second on every display (see pacer.h); a vsync found not to wait is switched off.
    void Pace() {
        if (!pacer_) return;
        const bool trusted = pacer_->UsesVsync();
        std::this_thread::sleep_until(pacer_->BeforePresent(Clock::now()));
        if (trusted && !pacer_->UsesVsync()) SDL_RenderSetVSync(renderer_, 0);
    }

    void Draw() {
        if (!renderer_) return;
        int outW = 0;
        int outH = 0;
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        const int scale = std::max(1, std::min(outW / width_, outH / height_));
        const SDL_Rect target{(outW - width_ * scale) / 2, (outH - height_ * scale) / 2, width_ * scale,
                              height_ * scale};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        SDL_RenderPresent(renderer_);
        presentedOnce_ = true;
    }

    bool Fullscreen() const {
        return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    }

    // The desktop's media controls asked for the window.
    void Raise() {
        if (!window_) return;
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
    }

    void ToggleFullscreen() {
        const bool full = Fullscreen();
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
        Draw();
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // The window the program has closed, still up until the exit (or a fatal message) takes it down.
    struct {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
    } closed_;
    int width_ = 320;
    int height_ = 240;
    bool presentedOnce_ = false;
    bool timerReady_ = false;
    bool polled_ = false;                           // the program has started to read its messages
    std::array<bool, SDL_NUM_SCANCODES> tapped_{};  // keys gone down since the last read
    std::optional<FramePacer> pacer_;
    SdlAudio audio_;
    MediaControls media_;

  public:
    // Set up by main() before the program starts.
    MediaControls& Media() {
        return media_;
    }
};

Sdl& TheSdl() {
    static Sdl backend;
    return backend;
}

}  // namespace

Backend& SdlBackend() {
    return TheSdl();
}

void SdlStartWindowed() {
    startWindowed = true;
}

void SdlSetTracks(const std::vector<std::string>& files, const std::vector<std::string>& titles) {
    std::vector<MediaControls::Track> tracks;
    for (std::size_t i = 0; i < files.size() && i < titles.size(); ++i)
        tracks.push_back({files[i], titles[i]});
    TheSdl().Media().SetTracks(std::move(tracks));
}

void SdlSetDesktopIdentity(const std::string& desktopEntry, const std::string& artUrl) {
    TheSdl().Media().SetDesktopIdentity(desktopEntry, artUrl);
}
