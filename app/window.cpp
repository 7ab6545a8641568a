// Owns the main window: its class and creation, its procedure and the message pump.
#include "app/window.h"

#include <cstdint>

#include "app/program_resources.h"
#include "display/display.h"

namespace {

void DestroyMainWindow() {
    DestroyWindow(Window.MainWindow);
}

}  // namespace

void CreateMainWindow(HINSTANCE instance, int width, int height, int bits, const char* title) {
    AtExit(DestroyMainWindow, RunsOn::FatalErrorOnly);
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IconResourceId));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = "FullScreen";
    if (!RegisterClassA(&windowClass)) FatalError("RegisterClass failed");

    Window.MainWindow = CreateWindowExA(0, "FullScreen", title, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!Window.MainWindow) FatalError("CreateWindowEx Failed");

    // Without its screen the program would play on behind a window that shows nothing: as loud a failure as a
    // missing keyboard.
    if (!InitDisplay(width, height, bits)) FatalError("can not init display");
    ShowCursor(FALSE);
    ShowWindow(Window.MainWindow, SW_SHOWDEFAULT);
    UpdateWindow(Window.MainWindow);
}

LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            ValidateRect(window, nullptr);
            return 0;
        case WM_KEYDOWN:
            return 0;  // the keyboard is read as a state, once a frame
        case WM_DESTROY:
            // A window closed by the user, Ctrl+C or SIGTERM ends the program through its normal shut-down.
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool PumpMessages() {
    if (!PeekMessageA(&Window.MainMessage, nullptr, 0, 0, PM_REMOVE)) return true;
    if (Window.MainMessage.message == WM_QUIT) return false;
    DispatchMessageA(&Window.MainMessage);
    return true;
}
