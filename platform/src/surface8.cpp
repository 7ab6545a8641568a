// Owns the pixel rules of 8-bit memory surfaces (see surface8.h).
#include "platform/surface8.h"

#include <algorithm>
#include <cstring>

bool LiesInside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

namespace {

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Calls draw(part) for each piece of `rect` the destination allows: every clip rectangle's share of it, or
// the whole rectangle when it lies inside a surface without a clip list.
template <typename Draw>
bool ForEachVisiblePart(const Surface8& destination, ClipList clip, const RECT& rect, Draw draw) {
    if (clip.empty()) {
        if (!LiesInside(rect, destination.width, destination.height)) return false;
        draw(rect);
        return true;
    }
    bool drew = false;
    for (const RECT& clipRect : clip) {
        // A clip list never lets a write leave the surface, whatever rectangles it was given.
        const RECT bounded = Intersect(clipRect, RECT{0, 0, destination.width, destination.height});
        const RECT part = Intersect(rect, bounded);
        if (IsEmpty(part)) continue;
        draw(part);
        drew = true;
    }
    return drew;
}

}  // namespace

bool FillSurface(Surface8& destination, ClipList clip, const RECT& rect, std::uint8_t colour) {
    if (IsEmpty(rect)) return false;
    return ForEachVisiblePart(destination, clip, rect, [&](const RECT& part) {
        const auto width = static_cast<std::size_t>(part.right - part.left);
        for (int y = part.top; y < part.bottom; ++y)
            std::memset(destination.Row(y) + part.left, colour, width);
    });
}

bool CopySurface(const Surface8& source, const RECT& sourceRect, int key, Surface8& destination,
                 ClipList clip, const RECT& destRect) {
    if (IsEmpty(sourceRect) || IsEmpty(destRect)) return false;
    if (!LiesInside(sourceRect, source.width, source.height)) return false;
    // Copies are pixel for pixel; nothing here stretches.
    if (sourceRect.right - sourceRect.left != destRect.right - destRect.left ||
        sourceRect.bottom - sourceRect.top != destRect.bottom - destRect.top)
        return false;
    const bool useKey = key >= 0;
    const auto keyIndex = static_cast<std::uint8_t>(useKey ? key : 0);
    return ForEachVisiblePart(destination, clip, destRect, [&](const RECT& part) {
        const int dx = sourceRect.left - destRect.left;
        const int dy = sourceRect.top - destRect.top;
        const auto width = static_cast<std::size_t>(part.right - part.left);
        for (int y = part.top; y < part.bottom; ++y) {
            const std::uint8_t* from = source.Row(y + dy) + part.left + dx;
            std::uint8_t* to = destination.Row(y) + part.left;
            if (!useKey) {
                std::memmove(to, from, width);
                continue;
            }
            // A select rather than a branch: the compiler turns it into vector blends.
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t pixel = from[x];
                to[x] = pixel == keyIndex ? to[x] : pixel;
            }
        }
    });
}
