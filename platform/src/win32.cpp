// Owns the Win32 entry points: the window class and window, the message queue, clock, message box, exit.
#include "platform/win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/backend.h"
#include "platform/instance.h"

// WindowObject is the state behind the program's single window; its address is the HWND that the
// other functions hand out and check.
struct WindowObject {
    WNDPROC procedure = nullptr;
    std::string title;
    // needsPaint starts out true, so the first UpdateWindow sends WM_PAINT; only ValidateRect
    // clears it, and DefWindowProcA calls ValidateRect for WM_PAINT.
    bool needsPaint = true;
    // CreateWindowExA sets alive and DestroyWindow clears it. Live rejects any handle whose window
    // is not alive.
    bool alive = false;
};

// CursorObject has no members; only the address of arrowCursor is used, as the arrow cursor's
// handle.
struct CursorObject {};

namespace {

Backend* installed = nullptr;

// The one registered class: its name, used to match CreateWindowExA calls, and a copy of the
// WNDCLASSA, whose lpfnWndProc becomes the window's procedure.
struct WindowClass {
    std::string name;
    WNDCLASSA fields{};
};

WindowClass registeredClass;
bool classRegistered = false;
WindowObject mainWindow;
WindowObject desktopWindow;
CursorObject arrowCursor;
// Every successful LoadIconA overwrites this one object, so all icon handles it has returned point
// to the latest icon loaded.
IconObject loadedIcon;
const IconObject* classIcon = nullptr;
std::deque<MSG> queue;
// ShowCursor's display counter. The cursor shows while the counter is zero or above, so it starts
// out visible.
int cursorCount = 0;

// Only the main window can be live. desktopWindow never is, so calls given the desktop handle
// fail.
WindowObject* Live(HWND window) {
    return window == &mainWindow && mainWindow.alive ? window : nullptr;
}

}  // namespace

// Clears the class, the window, the class icon, the queue and the cursor counter, so a newly
// installed backend starts with no window and no pending messages.
void InstallBackend(Backend* backend) {
    installed = backend;
    registeredClass = WindowClass{};
    classRegistered = false;
    mainWindow = WindowObject{};
    classIcon = nullptr;
    queue.clear();
    cursorCount = 0;
}

Backend& CurrentBackend() {
    if (!installed) {
        (void)std::fputs("lumetra: no platform backend installed\n", stderr);
        std::abort();
    }
    return *installed;
}

void PostWindowEvent(UINT message, WPARAM wParam, LPARAM lParam) {
    // Events that arrive while no window exists are dropped. Each queued event is stamped with the
    // backend's tick count.
    if (!mainWindow.alive) return;
    queue.push_back(MSG{&mainWindow, message, wParam, lParam, CurrentBackend().Ticks(), {0, 0}});
}

const IconObject* WindowIcon() {
    return classIcon;
}

DWORD GetTickCount() {
    return CurrentBackend().Ticks();
}

void Sleep(DWORD milliseconds) {
    CurrentBackend().Sleep(milliseconds);
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    // Returns 0 on failure and 1 as the atom on success. A registration under a different name
    // replaces the stored class.
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    // The program registers one class; a second registration of the same name fails, as it does there.
    if (classRegistered && registeredClass.name == windowClass->lpszClassName) return 0;
    registeredClass.name = windowClass->lpszClassName;
    registeredClass.fields = *windowClass;
    classRegistered = true;
    classIcon = windowClass->hIcon;
    return 1;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!instance) return nullptr;
    // The name's pointer value is read as an integer resource id. The first entry in the
    // instance's table with that id wins.
    const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
    for (std::size_t i = 0; i < instance->count; ++i) {
        const ResourceEntry& entry = instance->resources[i];
        if (entry.id != id) continue;
        loadedIcon = IconObject{entry.data, entry.size};
        return &loadedIcon;
    }
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    return name == IDC_ARROW ? &arrowCursor : nullptr;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int, int, int, int, HWND, HMENU,
                     HINSTANCE, void*) {
    if (!classRegistered || !className || registeredClass.name != className) return nullptr;
    if (mainWindow.alive) return nullptr;  // one window is all this program ever has
    const char* title = windowName ? windowName : "";
    // The backend's window is opened before any state is set, so if OpenWindow fails the window
    // stays dead.
    if (!CurrentBackend().OpenWindow(title)) return nullptr;
    mainWindow.procedure = registeredClass.fields.lpfnWndProc;
    mainWindow.title = title;
    mainWindow.needsPaint = true;
    mainWindow.alive = true;
    return &mainWindow;
}

int ShowCursor(BOOL show) {
    // Example: starting from 0, ShowCursor(FALSE) returns -1 and hides the cursor; a following
    // ShowCursor(TRUE) returns 0 and shows it again.
    cursorCount += show ? 1 : -1;
    CurrentBackend().SetCursorVisible(cursorCount >= 0);
    return cursorCount;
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

// The window and message-range filters are ignored. Without PM_REMOVE the same message is returned
// again on the next call.
BOOL PeekMessageA(MSG* message, HWND, UINT, UINT, UINT removeFlags) {
    if (!message) return FALSE;
    // Polling can queue new events through PostWindowEvent, so it runs before the queue is
    // checked.
    if (mainWindow.alive) CurrentBackend().PollEvents();
    if (queue.empty()) return FALSE;
    *message = queue.front();
    if (removeFlags & PM_REMOVE) queue.pop_front();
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
    std::erase_if(queue, [&](const MSG& m) { return m.hwnd == window; });
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    // The quit message has no window, so DispatchMessageA returns 0 for it without calling any
    // procedure.
    queue.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, 0, {0, 0}});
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
    return &desktopWindow;
}
