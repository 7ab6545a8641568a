// Owns the DirectDraw entry points: each forwards to the 8-bit surface rules or to the backend.
#include "platform/ddraw.h"

#include <cstring>
#include <memory>
#include <utility>

#include "platform/backend.h"
#include "platform/surface8.h"
#include "win32/run_objects.h"

const GUID platform_objects::IID_IDirectDraw7 = {
    0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

namespace {

// Flip-chain rows are padded, so anything that ignores a lock's pitch shows up at once.
constexpr int kChainPitchPadding = 32;

// The rectangle Blt falls back to when a caller passes none: for a 640×480 surface it is {0, 0,
// 640, 480}, with right and bottom exclusive, as LiesInside reads them.
RECT WholeSurface(const Surface8& s) {
    return RECT{0, 0, s.width, s.height};
}

// Packs what the backend shows: the surface's bytes with their pitch, and the palette's colours;
// with no palette set, every index shows as black from the zero-filled table.
PresentedFrame FrameOf(const Surface8& s, const IDirectDrawPalette* palette) {
    static const PALETTEENTRY black[256] = {};
    return PresentedFrame{s.pixels.data(), s.width, s.height, s.pitch, palette ? palette->Entries() : black};
}

}  // namespace

// ---- palette ----

IDirectDrawPalette::IDirectDrawPalette(const PALETTEENTRY* entries) {
    // A null table gives an all-black palette; otherwise all 256 entries are copied, so the
    // caller's array must hold 256 but need not outlive the call.
    if (entries)
        std::memcpy(entries_, entries, sizeof entries_);
    else
        std::memset(entries_, 0, sizeof entries_);
}

DWORD IDirectDrawPalette::AddRef() {
    return ++references_;
}

// Every object here starts with one reference, its creator's. The Release that brings the count to
// zero removes the object from the run's list before deleting it, and each Release returns the
// count left.
DWORD IDirectDrawPalette::Release() {
    const DWORD left = --references_;
    if (left == 0) {
        ForgetForRun(this);
        delete this;
    }
    return left;
}

// ---- clipper ----

IDirectDrawClipper::~IDirectDrawClipper() {
    delete[] rects_;
}

// Only a rectangle list is taken, with this platform's header size and an nRgnSize that covers
// nCount rectangles; on any refusal the earlier list stays in place.
HRESULT IDirectDrawClipper::SetClipList(const RGNDATA* region, DWORD) {
    if (!region || region->rdh.dwSize != sizeof(RGNDATAHEADER) || region->rdh.iType != RDH_RECTANGLES)
        return DDERR_INVALIDPARAMS;
    const int count = static_cast<int>(region->rdh.nCount);
    if (count < 0 || region->rdh.nRgnSize < region->rdh.nCount * sizeof(RECT)) return DDERR_INVALIDPARAMS;
    // At least one RECT is allocated, so an empty list still leaves a non-null array; the new copy
    // is made before the old one is freed.
    auto* copy = new RECT[static_cast<std::size_t>(count ? count : 1)];
    std::memcpy(copy, region->Buffer, static_cast<std::size_t>(count) * sizeof(RECT));
    delete[] rects_;
    rects_ = copy;
    count_ = count;
    return DD_OK;
}

DWORD IDirectDrawClipper::AddRef() {
    return ++references_;
}

DWORD IDirectDrawClipper::Release() {
    const DWORD left = --references_;
    if (left == 0) {
        ForgetForRun(this);
        delete this;
    }
    return left;
}

// With zero rectangles, clipList_ gives an empty list, which the drawing code treats as no
// clipper: the whole surface can be drawn.
const RECT* IDirectDrawClipper::Rects() const {
    return rects_;
}
int IDirectDrawClipper::RectCount() const {
    return count_;
}

// ---- surface ----

IDirectDrawSurface7::IDirectDrawSurface7(Surface8* pixels, bool primary)
    : pixels_(pixels), primary_(primary) {}

// The Surface8 is owned outright and always freed.
IDirectDrawSurface7::~IDirectDrawSurface7() {
    delete pixels_;
    // When the run is ending, the palette, clipper and back buffer are not released here;
    // KeptForRun placed each of them on the run's own list.
    if (EndingRun()) return;
    // A surface holds its palette, its clipper and (for the primary) its back buffer, and lets them go.
    if (palette_) palette_->Release();
    if (clipper_) clipper_->Release();
    if (attached_) attached_->Release();
}

DWORD IDirectDrawSurface7::AddRef() {
    return ++references_;
}

DWORD IDirectDrawSurface7::Release() {
    const DWORD left = --references_;
    if (left == 0) {
        ForgetForRun(this);
        delete this;
    }
    return left;
}

// Only a request for the back buffer is answered, and only on a primary created with one. The
// pointer is the one the primary holds, with no reference added for the caller.
HRESULT IDirectDrawSurface7::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** attached) {
    if (!caps || !attached) return DDERR_INVALIDPARAMS;
    if (!(caps->dwCaps & DDSCAPS_BACKBUFFER) || !attached_) return DDERR_NOTFOUND;
    *attached = attached_;
    return DD_OK;
}

// A null key turns keying off (-1), so a later keyed Blt copies every byte; a key of 0x1234 keys
// on index 0x34.
HRESULT IDirectDrawSurface7::SetColorKey(DWORD flags, DDCOLORKEY* key) {
    if (!(flags & DDCKEY_SRCBLT)) return DDERR_INVALIDPARAMS;
    // An 8-bit surface keys on a palette index; the platform keeps the low byte.
    colorKey_ = key ? static_cast<int>(key->dwColorSpaceLowValue & 0xFF) : -1;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Blt(RECT* destination, IDirectDrawSurface7* source, RECT* sourceRect,
                                 DWORD flags, DDBLTFX* fx) {
    // Lock hands out the raw bytes, so Blt refuses while either surface is locked.
    if (locked_) return DDERR_SURFACEBUSY;
    if (flags & DDBLT_WAIT) waitForFlip_();
    // The rectangles are read where the caller wrote them, field by field: copied whole, each would be
    // loaded 16 bytes at once from four 4-byte stores, which the processor cannot forward, and that stall
    // cost more than the rest of a glyph's blit.
    const RECT wholeDest = WholeSurface(*pixels_);
    const RECT& dest = destination ? *destination : wholeDest;
    // A colour fill needs fx only for its colour, whose low byte is the palette index; the fill is
    // clipped to the clipper's rectangles, or to the surface when there is no clipper.
    if (flags & DDBLT_COLORFILL) {
        if (!fx) return DDERR_INVALIDPARAMS;
        FillSurface(*pixels_, clipList_(), dest, static_cast<std::uint8_t>(fx->dwFillColor & 0xFF));
        return DD_OK;
    }
    if (!source) return DDERR_INVALIDPARAMS;
    if (source->locked_) return DDERR_SURFACEBUSY;
    const RECT wholeSource = WholeSurface(*source->pixels_);
    const RECT& from = sourceRect ? *sourceRect : wholeSource;
    // Empty rectangles and a source rectangle that reaches outside the source are refused here. A
    // destination outside the surface is left to CopySurface, which clips it or draws nothing.
    if (IsEmpty(from) || IsEmpty(dest)) return DDERR_INVALIDRECT;
    if (!LiesInside(from, source->pixels_->width, source->pixels_->height)) return DDERR_INVALIDRECT;
    CopySurface(*source->pixels_, from, (flags & DDBLT_KEYSRC) ? source->colorKey_ : -1, *pixels_,
                clipList_(), dest);
    return DD_OK;
}

// Lock hands out the whole surface's bytes and its pitch, which for a flip-chain surface of width
// 640 is 672, not 640. The surface stays locked until Unlock, and while locked it refuses Blt,
// Flip and a second Lock.
HRESULT IDirectDrawSurface7::Lock(RECT* rect, DDSURFACEDESC2* description, DWORD flags, void*) {
    if (!description || description->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    if (rect) return DDERR_INVALIDPARAMS;  // whole-surface locks only
    if (locked_) return DDERR_SURFACEBUSY;
    if (flags & DDLOCK_WAIT) waitForFlip_();
    locked_ = true;
    description->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE;
    description->dwWidth = static_cast<DWORD>(pixels_->width);
    description->dwHeight = static_cast<DWORD>(pixels_->height);
    description->lPitch = pixels_->pitch;
    description->lpSurface = pixels_->pixels.data();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Unlock(RECT*) {
    if (!locked_) return DDERR_NOTLOCKED;
    locked_ = false;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Flip(IDirectDrawSurface7*, DWORD flags) {
    // Only a primary that was created with a back buffer can flip.
    if (!primary_ || !attached_) return DDERR_NOTFOUND;
    if (locked_ || attached_->locked_) return DDERR_SURFACEBUSY;
    // While the previous flip is still marked pending, a flip without DDFLIP_WAIT gets
    // DDERR_WASSTILLDRAWING instead of presenting over it.
    if (flipPending_) {
        if (!(flags & DDFLIP_WAIT)) return DDERR_WASSTILLDRAWING;
        waitForFlip_();
    }
    // The chain swaps memory, not identities: the back buffer now holds what was on screen.
    std::swap(pixels_, attached_->pixels_);
    // The flag stays set until a wait on the back buffer, from Blt or Lock with their wait flags,
    // calls the backend's WaitForFlip and clears it.
    flipPending_ = true;
    CurrentBackend().Present(FrameOf(*pixels_, palette_));
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetPalette(IDirectDrawPalette* palette) {
    // Only the primary takes a palette. The new palette gets its reference before the old one
    // loses its own, so setting the palette already in place never frees it.
    if (!primary_) return DDERR_INVALIDPARAMS;
    if (palette) palette->AddRef();
    if (palette_) palette_->Release();
    palette_ = palette;
    // Every pixel on screen is an index, so the new colours show at once without a redraw.
    CurrentBackend().Repaint(FrameOf(*pixels_, palette_));
    return DD_OK;
}

// Any surface may have a clipper. It is held by reference, in the same order as the palette, for
// the same reason.
HRESULT IDirectDrawSurface7::SetClipper(IDirectDrawClipper* clipper) {
    if (clipper) clipper->AddRef();
    if (clipper_) clipper_->Release();
    clipper_ = clipper;
    return DD_OK;
}

ClipList IDirectDrawSurface7::clipList_() const {
    if (!clipper_) return {};
    return ClipList(clipper_->Rects(), static_cast<std::size_t>(clipper_->RectCount()));
}

void IDirectDrawSurface7::waitForFlip_() {
    // Drawing into the back buffer waits until the frame flipped away from it is on screen.
    IDirectDrawSurface7* front = chainFront_;
    // Only a back buffer has chainFront_. On any other surface, or when no flip is outstanding,
    // this returns at once without asking the backend.
    if (!front || !front->flipPending_) return;
    CurrentBackend().WaitForFlip();
    front->flipPending_ = false;
}

// ---- device ----

HRESULT IDirectDraw7::SetCooperativeLevel(HWND window, DWORD flags) {
    // Going back to the normal level leaves full screen only if a display mode was set. It also
    // clears the mode, so no primary can be created until SetDisplayMode succeeds again.
    if (flags & DDSCL_NORMAL) {
        if (exclusive_ && width_ > 0) CurrentBackend().LeaveFullscreen();
        exclusive_ = false;
        width_ = height_ = 0;
        return DD_OK;
    }
    if (!window) return DDERR_INVALIDPARAMS;
    // Exclusive access needs both DDSCL_EXCLUSIVE and DDSCL_FULLSCREEN; with either one alone
    // exclusive_ is false, and SetDisplayMode is refused.
    exclusive_ = (flags & DDSCL_EXCLUSIVE) && (flags & DDSCL_FULLSCREEN);
    return DD_OK;
}

HRESULT IDirectDraw7::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD, DWORD) {
    if (!exclusive_) return DDERR_NOEXCLUSIVEMODE;
    // Only 8-bit modes from 1×1 to 4096×4096 are taken, and only when the backend can enter that
    // full-screen size. The recorded size then fixes the primary's size.
    if (bitsPerPixel != 8 || width == 0 || height == 0 || width > 4096 || height > 4096)
        return DDERR_UNSUPPORTEDMODE;
    if (!CurrentBackend().EnterFullscreen(static_cast<int>(width), static_cast<int>(height)))
        return DDERR_UNSUPPORTEDMODE;
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    return DD_OK;
}

HRESULT IDirectDraw7::CreateSurface(DDSURFACEDESC2* description, IDirectDrawSurface7** surface, IUnknown*) {
    if (!description || !surface || description->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    const DWORD caps = description->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        if (width_ == 0) return DDERR_NOEXCLUSIVEMODE;
        // Chain rows are padded: a 640-wide mode gives a pitch of 672, for both the primary and
        // its back buffer.
        const int pitch = width_ + kChainPitchPadding;
        auto* front = KeptForRun(new IDirectDrawSurface7(new Surface8(width_, height_, pitch), true));
        // A back buffer is made only for DDSCAPS_FLIP with DDSD_BACKBUFFERCOUNT and a count of
        // exactly one. Any other request gets a lone primary, on which GetAttachedSurface finds
        // nothing and Flip fails.
        if ((caps & DDSCAPS_FLIP) && (description->dwFlags & DDSD_BACKBUFFERCOUNT) &&
            description->dwBackBufferCount == 1) {
            front->attached_ =
                KeptForRun(new IDirectDrawSurface7(new Surface8(width_, height_, pitch), false));
            front->attached_->chainFront_ = front;
        }
        *surface = front;
        return DD_OK;
    }
    // An off-screen surface must state its caps, width and height, and each side must be from 1 to
    // 16384 once read as int.
    const DWORD need = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    if ((description->dwFlags & need) != need) return DDERR_INVALIDPARAMS;
    const auto w = static_cast<int>(description->dwWidth);
    const auto h = static_cast<int>(description->dwHeight);
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return DDERR_INVALIDPARAMS;
    // Off-screen surfaces in system memory have rows without gaps.
    *surface = KeptForRun(new IDirectDrawSurface7(new Surface8(w, h, w), false));
    return DD_OK;
}

HRESULT IDirectDraw7::CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                    IUnknown*) {
    // A palette needs DDPCAPS_8BIT and a table of entries; the 256 entries are copied at creation.
    if (!palette || !(flags & DDPCAPS_8BIT) || !entries) return DDERR_INVALIDPARAMS;
    *palette = KeptForRun(new IDirectDrawPalette(entries));
    return DD_OK;
}

HRESULT IDirectDraw7::CreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown*) {
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = KeptForRun(new IDirectDrawClipper());
    return DD_OK;
}

DWORD IDirectDraw7::AddRef() {
    return ++references_;
}

// Dropping the last reference to the device also leaves full screen when a mode was set.
DWORD IDirectDraw7::Release() {
    const DWORD left = --references_;
    if (left == 0) {
        if (exclusive_ && width_ > 0) CurrentBackend().LeaveFullscreen();
        ForgetForRun(this);
        delete this;
    }
    return left;
}

HRESULT DirectDrawCreateEx(GUID* driver, void** directDraw, REFIID iid, IUnknown* outer) {
    // Only the default driver (null), no outer object and IID_IDirectDraw7 are accepted.
    if (!directDraw || driver || outer) return DDERR_INVALIDPARAMS;
    if (!(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
    *directDraw = KeptForRun(new IDirectDraw7());
    return DD_OK;
}
