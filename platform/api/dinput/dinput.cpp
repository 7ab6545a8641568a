// Owns the DirectInput entry points: the keyboard device reads one snapshot from the backend per call.
#include "platform/dinput.h"

#include <cstring>

#include "platform/backend.h"
#include "win32/run_objects.h"

const GUID platform_objects::GUID_SysKeyboard = {
    0x6f1d2b61, 0xd5a0, 0x11cf, {0xbf, 0xc7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The keyboard format is 256 one-byte key states, and GetDeviceState accepts only this exact size.
const DIDATAFORMAT platform_objects::c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256};

HRESULT DirectInputCreateA(HINSTANCE, DWORD version, IDirectInputA** created, IUnknown* outer) {
    // Aggregation through an outer object is refused, as is a null out-pointer.
    if (!created || outer) return DIERR_INVALIDPARAM;
    if (version > DIRECTINPUT_VERSION) return DIERR_INVALIDPARAM;
    *created = KeptForRun(new IDirectInputA());
    return DI_OK;
}

HRESULT IDirectInputA::CreateDevice(REFGUID device, IDirectInputDeviceA** created, IUnknown* outer) {
    // The system keyboard is the only device this creates.
    if (!created || outer || !(device == GUID_SysKeyboard)) return DIERR_INVALIDPARAM;
    *created = KeptForRun(new IDirectInputDeviceA());
    return DI_OK;
}

DWORD IDirectInputA::Release() {
    // It is forgotten before it is deleted, so that the run's end does not destroy it a second
    // time.
    ForgetForRun(this);
    delete this;
    return 0;
}

HRESULT IDirectInputDeviceA::SetCooperativeLevel(HWND window, DWORD flags) {
    // The keyboard is shared with the rest of the desktop and read in the background.
    if (!window || !(flags & DISCL_NONEXCLUSIVE) || !(flags & DISCL_BACKGROUND)) return DIERR_INVALIDPARAM;
    cooperative_ = true;
    return DI_OK;
}

HRESULT IDirectInputDeviceA::SetDataFormat(const DIDATAFORMAT* format) {
    // The format is compared by address, so a copy with equal fields is refused.
    if (format != &c_dfDIKeyboard) return DIERR_INVALIDPARAM;
    format_ = format;
    return DI_OK;
}

HRESULT IDirectInputDeviceA::Acquire() {
    // SetDataFormat and SetCooperativeLevel must both succeed first, in either order.
    if (!format_ || !cooperative_) return DIERR_INVALIDPARAM;
    acquired_ = true;
    return DI_OK;
}

HRESULT IDirectInputDeviceA::Unacquire() {
    acquired_ = false;
    return DI_OK;
}

HRESULT IDirectInputDeviceA::GetDeviceState(DWORD size, void* data) {
    // Both checks run before the acquire check, so a bad size reports DIERR_INVALIDPARAM even when
    // the device is unacquired.
    if (!data || size != c_dfDIKeyboard.dwDataSize) return DIERR_INVALIDPARAM;
    if (!acquired_) return DIERR_NOTACQUIRED;
    BYTE state[256];
    CurrentBackend().ReadKeys(state);
    std::memcpy(data, state, sizeof state);
    return DI_OK;
}

DWORD IDirectInputDeviceA::Release() {
    ForgetForRun(this);
    delete this;
    return 0;
}
