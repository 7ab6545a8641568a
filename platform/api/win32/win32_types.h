// Owns the platform's words every library shares: the Win32 integer and handle types, the message and
// rectangle records, and the COM identifiers and base the DirectX interfaces are declared with. Calls are not
// here: each API's own header has them, for the libraries that call it.
#pragma once

#include <cstdint>

// The system's own <windows.h> spells these types differently (DWORD is unsigned long there) and makes
// TRUE and FALSE macros: the two cannot meet in one translation unit. Windows-only code that needs the
// real calls lives in files of its own that include none of the platform's headers.
#if defined(_WINDOWS_) || defined(_WINDEF_)
#error "platform/win32.h and the system's <windows.h> cannot be included in the same file"
#endif

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using BOOL = int;
using ATOM = WORD;
using HRESULT = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

struct WindowObject;
struct IconObject;
struct CursorObject;
struct InstanceObject;
struct BrushObject;
struct MenuObject;
using HWND = WindowObject*;
using HICON = IconObject*;
using HCURSOR = CursorObject*;
using HINSTANCE = InstanceObject*;
using HBRUSH = BrushObject*;
using HMENU = MenuObject*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using REFIID = const GUID&;
using REFGUID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

struct IUnknown {};
