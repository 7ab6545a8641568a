// Owns the main window, its message pump and the one fatal-error exit.
#include "app/window.h"

#include <cstdio>

#include "display/display.h"
#include "music/module_player.h"

HWND MainWindow = nullptr;
MSG MainMessage;

namespace {
constexpr int kIconResource = 100;
}

void CreateMainWindow(HINSTANCE instance, int width, int height, int bits, const char* title) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconResource));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = "FullScreen";
    if (!RegisterClassA(&windowClass)) FatalError("RegisterClass failed");

    MainWindow = CreateWindowExA(0, "FullScreen", title, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!MainWindow) FatalError("CreateWindowEx Failed");

    InitDisplay(width, height, bits);
    ShowCursor(FALSE);
    ShowWindow(MainWindow, SW_SHOWDEFAULT);
    UpdateWindow(MainWindow);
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
    if (!PeekMessageA(&MainMessage, nullptr, 0, 0, PM_REMOVE)) return true;
    if (MainMessage.message == WM_QUIT) return false;
    DispatchMessageA(&MainMessage);
    return true;
}

void FatalError(const char* text) {
    ShutdownMusic();
    ShutdownDisplay();
    DestroyWindow(MainWindow);
    // Said on stderr as well, so a failure is never silent where no desktop exists.
    std::fprintf(stderr, "lumetra: %s\n", text);
    std::fflush(stderr);
    MessageBoxA(nullptr, text, "I say:", MB_OK);
    ExitProcess(1);
}
