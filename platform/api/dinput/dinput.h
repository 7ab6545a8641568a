// Owns the DirectInput surface the keyboard calls: the input object, the keyboard device and the DIK_*
// key codes, with the platform's own names. The key state comes from the installed backend.
#pragma once

#include "platform/win32_types.h"

inline constexpr DWORD DIRECTINPUT_VERSION = 0x0700;
inline constexpr HRESULT DI_OK = 0;
inline constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);

inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x00000002;
inline constexpr DWORD DISCL_BACKGROUND = 0x00000008;

namespace platform_objects {  // why a namespace: see ddraw.h
extern const GUID GUID_SysKeyboard;
}
using platform_objects::GUID_SysKeyboard;

// The predefined keyboard format: 256 one-byte key states.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwDataSize;
};
namespace platform_objects {
extern const DIDATAFORMAT c_dfDIKeyboard;
}
using platform_objects::c_dfDIKeyboard;

class IDirectInputDeviceA {
  public:
    HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    HRESULT SetDataFormat(const DIDATAFORMAT* format);
    HRESULT Acquire();
    HRESULT Unacquire();
    HRESULT GetDeviceState(DWORD size, void* data);
    DWORD Release();

  private:
    const DIDATAFORMAT* format_ = nullptr;
    bool acquired_ = false;
    bool cooperative_ = false;
};

class IDirectInputA {
  public:
    HRESULT CreateDevice(REFGUID device, IDirectInputDeviceA** created, IUnknown* outer);
    DWORD Release();
};

HRESULT DirectInputCreateA(HINSTANCE instance, DWORD version, IDirectInputA** created, IUnknown* outer);

// Key codes the program reads: the keyboard's scan codes, extended keys with bit 7 set.
inline constexpr BYTE DIK_ESCAPE = 0x01;
inline constexpr BYTE DIK_SPACE = 0x39;
inline constexpr BYTE DIK_UP = 0xC8;
inline constexpr BYTE DIK_LEFT = 0xCB;
inline constexpr BYTE DIK_RIGHT = 0xCD;
inline constexpr BYTE DIK_DOWN = 0xD0;
