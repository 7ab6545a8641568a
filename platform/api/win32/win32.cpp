// Owns the Win32 entry points: the window class and window, the message queue, clock, message box, exit.
#include "platform/win32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/backend.h"
#include "platform/instance.h"
#include "run_end.h"

struct WindowObject {
    WNDPROC procedure = nullptr;
    std::string title;
    bool needsPaint = true;
    bool alive = false;
};

struct CursorObject {};

namespace {

// Distinct keys waiting at once; a flood of every key on the keyboard stops here.
constexpr std::ptrdiff_t kMostKeysWaiting = 32;

struct WindowClass {
    std::string name;
    WNDCLASSA fields{};
};

// Everything the Win32 entry points keep, for one run of the program: a backend installed anew starts from
// the default values with one assignment.
struct Win32State {
    Backend* installed = nullptr;
    WindowClass registeredClass;
    bool classRegistered = false;
    WindowObject mainWindow;
    WindowObject desktopWindow;
    CursorObject arrowCursor;
    IconObject loadedIcon;
    const IconObject* classIcon = nullptr;
    std::deque<MSG> queue;
    int cursorCount = 0;
};
Win32State win32;

WindowObject* Live(HWND window) {
    return window == &win32.mainWindow && win32.mainWindow.alive ? window : nullptr;
}

}  // namespace

void InstallBackend(Backend* backend) {
    // A new run: whatever the last one made or set goes with it, as it would with its process. Its sound
    // ends first, through the backend it was opened on.
    ReleasePlatformObjects();
    EndRunSound();
    EndRunCallLog();
    EndRunModuleFolder();
    win32 = Win32State{};
    win32.installed = backend;
}

Backend& CurrentBackend() {
    if (!win32.installed) {
        (void)std::fputs("lumetra: no platform backend installed\n", stderr);
        std::abort();
    }
    return *win32.installed;
}

void PostWindowEvent(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!win32.mainWindow.alive) return;
    const MSG posted{&win32.mainWindow, message, wParam, lParam, CurrentBackend().Ticks(), {0, 0}};
    auto& queue = win32.queue;
    const auto isKey = [](const MSG& m) { return m.message == WM_KEYDOWN; };
    if (message == WM_CLOSE) {
        // The program takes one message a frame, and a request to end must not wait behind a flood of key
        // presses: it goes before every key waiting, and one request waiting is enough.
        if (std::any_of(queue.begin(), queue.end(), [](const MSG& m) { return m.message == WM_CLOSE; }))
            return;
        queue.insert(std::find_if(queue.begin(), queue.end(), isKey), posted);
        return;
    }
    if (message == WM_KEYDOWN) {
        // The program reads its keys as a state and only counts these messages: a key already waiting, an
        // auto-repeat or a burst of presses, is not queued again, and there are never more than a few.
        if (std::any_of(queue.begin(), queue.end(),
                        [&](const MSG& m) { return isKey(m) && m.wParam == wParam; }))
            return;
        if (std::count_if(queue.begin(), queue.end(), isKey) >= kMostKeysWaiting) return;
    }
    queue.push_back(posted);
}

const IconObject* WindowIcon() {
    return win32.classIcon;
}

DWORD GetTickCount() {
    return CurrentBackend().Ticks();
}

void Sleep(DWORD milliseconds) {
    CurrentBackend().Sleep(milliseconds);
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    // The program registers one class; a second registration of the same name fails, as it does there.
    if (win32.classRegistered && win32.registeredClass.name == windowClass->lpszClassName) return 0;
    win32.registeredClass.name = windowClass->lpszClassName;
    win32.registeredClass.fields = *windowClass;
    win32.classRegistered = true;
    win32.classIcon = windowClass->hIcon;
    return 1;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!instance) return nullptr;
    const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
    for (std::size_t i = 0; i < instance->count; ++i) {
        const ResourceEntry& entry = instance->resources[i];
        if (entry.id != id) continue;
        win32.loadedIcon = IconObject{entry.data, entry.size};
        return &win32.loadedIcon;
    }
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    return name == IDC_ARROW ? &win32.arrowCursor : nullptr;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int, int, int, int, HWND, HMENU,
                     HINSTANCE, void*) {
    if (!win32.classRegistered || !className || win32.registeredClass.name != className) return nullptr;
    if (win32.mainWindow.alive) return nullptr;  // one window is all this program ever has
    const char* title = windowName ? windowName : "";
    if (!CurrentBackend().OpenWindow(title)) return nullptr;
    win32.mainWindow.procedure = win32.registeredClass.fields.lpfnWndProc;
    win32.mainWindow.title = title;
    win32.mainWindow.needsPaint = true;
    win32.mainWindow.alive = true;
    return &win32.mainWindow;
}

int ShowCursor(BOOL show) {
    win32.cursorCount += show ? 1 : -1;
    CurrentBackend().SetCursorVisible(win32.cursorCount >= 0);
    return win32.cursorCount;
}

BOOL ShowWindow(HWND window, int) {
    if (!Live(window)) return FALSE;
    CurrentBackend().ShowWindow();
    return FALSE;  // "was previously hidden"
}

BOOL UpdateWindow(HWND window) {
    if (!Live(window)) return FALSE;
    // A pending paint is delivered at once, straight to the window procedure.
    if (window->needsPaint) window->procedure(window, WM_PAINT, 0, 0);
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_PAINT:
            ValidateRect(window, nullptr);
            return 0;
        default:
            return 0;
    }
}

BOOL ValidateRect(HWND window, const RECT*) {
    if (!Live(window)) return FALSE;
    window->needsPaint = false;
    return TRUE;
}

BOOL PeekMessageA(MSG* message, HWND, UINT, UINT, UINT removeFlags) {
    if (!message) return FALSE;
    if (win32.mainWindow.alive) CurrentBackend().PollEvents();
    if (win32.queue.empty()) return FALSE;
    *message = win32.queue.front();
    if (removeFlags & PM_REMOVE) win32.queue.pop_front();
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (!message || !Live(message->hwnd)) return 0;
    return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL DestroyWindow(HWND window) {
    if (!Live(window)) return FALSE;
    // The procedure hears of its end while the window still exists, as it does there.
    window->procedure(window, WM_DESTROY, 0, 0);
    window->alive = false;
    CurrentBackend().CloseWindow();
    // Messages for a window that is gone are never delivered.
    std::erase_if(win32.queue, [&](const MSG& m) { return m.hwnd == window; });
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    win32.queue.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, 0, {0, 0}});
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    CurrentBackend().ShowMessage(caption ? caption : "", text ? text : "");
    return 1;  // IDOK
}

void ExitProcess(UINT exitCode) {
    CurrentBackend().Exit(static_cast<int>(exitCode));
    std::_Exit(
        static_cast<int>(exitCode));  // a backend's Exit never comes back; this keeps the promise anyway
}

HWND GetDesktopWindow() {
    return &win32.desktopWindow;
}
