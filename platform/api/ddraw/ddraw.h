// Owns the DirectDraw 7 surface the display calls: the device, flip chain, palettes, clippers and 8-bit
// surfaces, with the platform's own names. The pixel rules behind them live once, in surface8.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/win32_types.h"

// The platform's objects live in a namespace of their own and are used by their plain names. Unlike
// functions, C++ variables keep their bare names in an object file, and the Windows build also links the
// system's own libraries (through SDL), which define objects of these very names.
namespace platform_objects {
// The interface id DirectDrawCreateEx accepts; any other iid is refused.
extern const GUID IID_IDirectDraw7;
}
using platform_objects::IID_IDirectDraw7;

// Four bytes, as the static_assert checks, so a palette's 256 entries are copied as one block of
// 1024 bytes.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;

// SetColorKey uses only the low byte of dwColorSpaceLowValue, as the surface's key index.
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

// Lock and CreateSurface refuse a description whose dwSize is not sizeof this struct.
// CreateSurface reads dwFlags, ddsCaps, the size and dwBackBufferCount; Lock fills in dwFlags, the
// size, lPitch and lpSurface.
struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    void* lpSurface;
    DDCOLORKEY ddckCKSrcBlt;
    DDSCAPS2 ddsCaps;
};

// The low byte of dwFillColor is the index that a colour fill writes.
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor;
};

// SetClipList takes only a header whose dwSize is these 32 bytes and whose iType is
// RDH_RECTANGLES, with an nRgnSize that covers nCount RECTs.
struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

// The rectangles follow the header from Buffer on, past its declared single byte.
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};
inline constexpr DWORD RDH_RECTANGLES = 1;

inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096u);
inline constexpr HRESULT DDERR_NOTFOUND = static_cast<HRESULT>(0x887600FFu);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = static_cast<HRESULT>(0x887600E1u);
inline constexpr HRESULT DDERR_NODIRECTDRAWHW = static_cast<HRESULT>(0x88760231u);
inline constexpr HRESULT DDERR_UNSUPPORTEDMODE = static_cast<HRESULT>(0x8876024Eu);
inline constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AEu);
inline constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x887602E6u);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);

inline constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
inline constexpr DWORD DDSCL_NORMAL = 0x00000008;
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;

inline constexpr DWORD DDSD_CAPS = 0x00000001;
inline constexpr DWORD DDSD_HEIGHT = 0x00000002;
inline constexpr DWORD DDSD_WIDTH = 0x00000004;
inline constexpr DWORD DDSD_PITCH = 0x00000008;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
inline constexpr DWORD DDSD_LPSURFACE = 0x00000800;

inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
inline constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
inline constexpr DWORD DDSCAPS_FLIP = 0x00000010;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
inline constexpr DWORD DDSCAPS_3DDEVICE = 0x00002000;

inline constexpr DWORD DDBLT_COLORFILL = 0x00000400;
inline constexpr DWORD DDBLT_KEYSRC = 0x00008000;
inline constexpr DWORD DDBLT_WAIT = 0x01000000;
inline constexpr DWORD DDCKEY_SRCBLT = 0x00000008;
inline constexpr DWORD DDLOCK_WAIT = 0x00000001;
inline constexpr DWORD DDFLIP_WAIT = 0x00000001;
inline constexpr DWORD DDPCAPS_8BIT = 0x00000004;
inline constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;

struct Surface8;
class IDirectDrawSurface7;

// One 256-entry colour table, copied in at creation; the primary holds a reference for as long as
// the palette is set on it.
class IDirectDrawPalette {
  public:
    explicit IDirectDrawPalette(const PALETTEENTRY* entries);
    const PALETTEENTRY* Entries() const { return entries_; }
    DWORD AddRef();
    DWORD Release();

  private:
    PALETTEENTRY entries_[256];
    DWORD references_ = 1;
};

// Rectangles that limit where a surface draws; a clipper is set by SetClipList and shared by
// reference among the surfaces it is set on.
class IDirectDrawClipper {
  public:
    HRESULT SetClipList(const RGNDATA* region, DWORD flags);
    DWORD AddRef();
    DWORD Release();
    const RECT* Rects() const;
    int RectCount() const;

    ~IDirectDrawClipper();

  private:
    // An owned array that has at least one element once a list is set; count_ of its elements are
    // in use.
    RECT* rects_ = nullptr;
    int count_ = 0;
    DWORD references_ = 1;
};

// A memory surface whose pixels sit in a Surface8 it owns; Flip trades that Surface8 with the back
// buffer's.
class IDirectDrawSurface7 {
  public:
    DWORD AddRef();
    DWORD Release();
    HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** attached);
    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key);
    HRESULT Blt(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx);
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* description, DWORD flags, void* event);
    HRESULT Unlock(RECT* rect);
    HRESULT Flip(IDirectDrawSurface7* target, DWORD flags);
    HRESULT SetPalette(IDirectDrawPalette* palette);
    HRESULT SetClipper(IDirectDrawClipper* clipper);

    // The Surface8 behind the surface at this moment; after a Flip it is the other buffer, so a
    // reference kept across a flip points at the other buffer.
    Surface8& Pixels() { return *pixels_; }

    IDirectDrawSurface7(Surface8* pixels, bool primary);
    ~IDirectDrawSurface7();

  private:
    friend class IDirectDraw7;
    Surface8* pixels_;
    bool primary_;
    // Set by Lock and cleared by Unlock; while it is set, Blt, Flip and Lock refuse.
    bool locked_ = false;
    IDirectDrawSurface7* attached_ = nullptr;    // the primary's back buffer
    IDirectDrawSurface7* chainFront_ = nullptr;  // the back buffer's primary
    // Set on the primary by Flip, and cleared when the back buffer waits for that flip.
    bool flipPending_ = false;
    // -1 for no key, otherwise a palette index from 0 to 255.
    int colorKey_ = -1;
    void waitForFlip_();
    std::span<const RECT> clipList_() const;
    // Held references, released when replaced and when the surface is destroyed.
    IDirectDrawPalette* palette_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
    DWORD references_ = 1;
};

// The device records the cooperative level and display mode, which decide whether a primary can be
// created and at what size, and it makes palettes, clippers and surfaces.
class IDirectDraw7 {
  public:
    HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD flags);
    HRESULT CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface, IUnknown* outer);
    HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, IUnknown* outer);
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer);
    DWORD AddRef();
    DWORD Release();

  private:
    DWORD references_ = 1;
    bool exclusive_ = false;
    // Zero until SetDisplayMode succeeds, and zero again after a return to the normal level.
    int width_ = 0;
    int height_ = 0;
};

HRESULT DirectDrawCreateEx(GUID* driver, void** directDraw, REFIID iid, IUnknown* outer);
