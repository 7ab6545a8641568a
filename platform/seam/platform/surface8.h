// Owns the pixel rules of 8-bit memory surfaces: fills, keyed and opaque copies, clip lists. Both backends
// and every DirectDraw entry point draw through these, so a pixel means the same thing everywhere.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstdint>
#include <span>
#include <vector>

#include "platform/win32_types.h"

struct Surface8 {
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes from one row to the next; at least width
    std::vector<std::uint8_t> pixels;

    Surface8() = default;
    Surface8(int w, int h, int p) : width(w), height(h), pitch(p), pixels(static_cast<std::size_t>(p) * h) {}
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * pitch; }
    const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * pitch; }
};

// A rectangle covers left <= x < right, top <= y < bottom.
inline bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
bool LiesInside(const RECT& r, int width, int height);

// Each returns whether any pixel was written. Rules, in order: an empty rectangle draws nothing; a source
// rectangle not wholly inside its surface draws nothing; a destination with a clip list is cut to each clip
// rectangle (the source loses the same columns and rows); one without must lie wholly inside its surface.
// `clip` is the destination's clip list (empty: none); `key` the source's colour key, or -1 for an opaque
// copy.
using ClipList = std::span<const RECT>;
bool FillSurface(Surface8& destination, ClipList clip, const RECT& rect, std::uint8_t colour);
bool CopySurface(const Surface8& source, const RECT& sourceRect, int key, Surface8& destination,
                 ClipList clip, const RECT& destRect);
