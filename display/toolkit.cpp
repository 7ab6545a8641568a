// Owns the surface toolkit: thin calls into DirectDraw whose pixel results the scene relies on.
#include "display/toolkit.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/display.h"

ToolkitState Toolkit;

IDirectDrawSurface7* CreateOffscreenSurface(int width, int height, DWORD caps, WORD key) {
    // Needs the object made by InitDisplay; no pixel format is given, so the surface takes the
    // display's.
    if (!Display.DirectDrawObject) return nullptr;
    DDSURFACEDESC2 description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    description.dwWidth = static_cast<DWORD>(width);
    description.dwHeight = static_cast<DWORD>(height);
    description.ddsCaps.dwCaps = caps | DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface7* surface = nullptr;
    if (Display.DirectDrawObject->CreateSurface(&description, &surface, nullptr) != DD_OK) return nullptr;
    // Low and high are the same value, so exactly one colour counts as transparent for
    // source-keyed copies; the result of SetColorKey is not checked.
    DDCOLORKEY colourKey{key, key};
    surface->SetColorKey(DDCKEY_SRCBLT, &colourKey);
    return surface;
}

void FillRect(int left, int top, int right, int bottom, BYTE colour, IDirectDrawSurface7* surface) {
    if (!surface) return;
    RECT rect{left, top, right, bottom};
    DDBLTFX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    // On the 8-bit display the fill colour is a palette index; DDBLT_WAIT keeps trying while the
    // blitter is busy.
    fx.dwFillColor = colour;
    surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

namespace {

// Either surface missing makes no call; the result of Blt is dropped, as the header says drawing
// reports nothing.
void Blit(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, RECT from, RECT to, DWORD flags) {
    if (source && destination) destination->Blt(&to, source, &from, flags, nullptr);
}

// The region is one variable-length block from malloc, so its owner frees it with free.
struct FreeBlock {
    void operator()(RGNDATA* block) const { std::free(block); }
};
using RegionBlock = std::unique_ptr<RGNDATA, FreeBlock>;

// A clip list as the one block DirectDraw reads: the header with the rectangles' bound, then the rectangles
// in the order given; none when the block cannot be had.
RegionBlock MakeRegion(int count, const RECT* rects) {
    // Example: one rectangle of four LONGs gives 16 bytes, and the block is the header plus those
    // 16.
    const std::size_t size = sizeof(RECT) * static_cast<std::size_t>(count);
    RegionBlock region(static_cast<RGNDATA*>(std::malloc(sizeof(RGNDATAHEADER) + size)));
    if (!region) return region;
    region->rdh.dwSize = sizeof(RGNDATAHEADER);
    region->rdh.iType = RDH_RECTANGLES;
    region->rdh.nCount = static_cast<DWORD>(count);
    region->rdh.nRgnSize = static_cast<DWORD>(size);
    // The bound starts inverted so the first rectangle sets all four sides; with a count of 0 it
    // stays inverted.
    RECT bound{64000, 64000, -64000, -64000};
    for (int i = 0; i < count; ++i) {
        const RECT& r = rects[i];
        if (r.left < bound.left) bound.left = r.left;
        if (r.top < bound.top) bound.top = r.top;
        if (r.right > bound.right) bound.right = r.right;
        if (r.bottom > bound.bottom) bound.bottom = r.bottom;
    }
    region->rdh.rcBound = bound;
    // The rectangles go into the trailing Buffer; the copy is skipped at a count of 0, so rects
    // may then be null.
    if (count > 0) std::memcpy(region->Buffer, rects, size);
    return region;
}

}  // namespace

// Source pixels of the source's colour key are skipped; differing rectangle sizes make Blt
// stretch.
void BlitKeyed(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int sourceLeft, int sourceTop,
               int sourceRight, int sourceBottom, int destLeft, int destTop, int destRight, int destBottom) {
    Blit(source, destination, RECT{sourceLeft, sourceTop, sourceRight, sourceBottom},
         RECT{destLeft, destTop, destRight, destBottom}, DDBLT_KEYSRC | DDBLT_WAIT);
}

// Every source pixel is copied, key or not.
void BlitOpaque(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int sourceLeft, int sourceTop,
                int sourceRight, int sourceBottom, int destLeft, int destTop, int destRight, int destBottom) {
    Blit(source, destination, RECT{sourceLeft, sourceTop, sourceRight, sourceBottom},
         RECT{destLeft, destTop, destRight, destBottom}, DDBLT_WAIT);
}

// The one shared record is cleared and its dwSize set before each lock, as Lock requires.
BYTE* LockSurface(IDirectDrawSurface7* surface, LONG* pitch) {
    if (!surface) return nullptr;
    std::memset(&Toolkit.LockRecord, 0, sizeof Toolkit.LockRecord);
    Toolkit.LockRecord.dwSize = sizeof Toolkit.LockRecord;
    if (surface->Lock(nullptr, &Toolkit.LockRecord, DDLOCK_WAIT, nullptr) != DD_OK) {
        // A failed lock leaves the record as it was cleared: no address, pitch 0.
        std::memset(&Toolkit.LockRecord, 0, sizeof Toolkit.LockRecord);
        Toolkit.LockRecord.dwSize = sizeof Toolkit.LockRecord;
    }
    // Bytes per row, which can be more than the width.
    if (pitch) *pitch = Toolkit.LockRecord.lPitch;
    return static_cast<BYTE*>(Toolkit.LockRecord.lpSurface);
}

void UnlockSurface(IDirectDrawSurface7* surface) {
    if (surface) surface->Unlock(nullptr);
}

void PutPixel(IDirectDrawSurface7* surface, int x, int y, BYTE colour) {
    LONG pitch = 0;
    BYTE* pixels = LockSurface(surface, &pitch);
    // Taken from the record Lock filled; after a failed lock both are 0, so the bounds test
    // refuses every pixel.
    const auto width = static_cast<int>(Toolkit.LockRecord.dwWidth);
    const auto height = static_cast<int>(Toolkit.LockRecord.dwHeight);
    // Example: pitch 384, x 5, y 2 gives offset 2 * 384 + 5 = 773.
    if (pixels && x >= 0 && x < width && y >= 0 && y < height)
        pixels[static_cast<std::ptrdiff_t>(y) * pitch + x] = colour;
    // Only a surface that was locked is unlocked.
    if (pixels) UnlockSurface(surface);
}

IDirectDrawClipper* AttachClipper(IDirectDrawSurface7* surface, int count, const RECT* rects) {
    // A count of 0 with no rectangles passes and gives an empty clip list; a negative count, or
    // rectangles missing for a positive one, is refused.
    if (!Display.DirectDrawObject || !surface || count < 0 || (count > 0 && !rects)) return nullptr;
    IDirectDrawClipper* clipper = nullptr;
    if (Display.DirectDrawObject->CreateClipper(0, &clipper, nullptr) != DD_OK) return nullptr;
    const RegionBlock region = MakeRegion(count, rects);
    // All three steps must succeed in order; the region block is freed when the function returns
    // either way.
    if (region && clipper->SetClipList(region.get(), 0) == DD_OK && surface->SetClipper(clipper) == DD_OK)
        return clipper;
    // Nobody else holds it: a clipper that could not be attached goes now rather than with the run.
    clipper->Release();
    return nullptr;
}
