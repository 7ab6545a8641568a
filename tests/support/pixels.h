// Owns the tests' and benchmarks' direct access to a surface's pixels: reading them out row after row, and
// painting a pattern in.
#pragma once

#include <cstdint>
#include <vector>

#include "display/toolkit.h"

namespace testing_support {

// The surface's pixels row after row, without the pitch's padding; empty when it cannot be locked.
inline std::vector<std::uint8_t> Pixels(IDirectDrawSurface7* surface, int width, int height) {
    LONG pitch = 0;
    BYTE* bits = LockSurface(surface, &pitch);
    std::vector<std::uint8_t> out;
    if (!bits) return out;
    for (int y = 0; y < height; ++y) out.insert(out.end(), bits + y * pitch, bits + y * pitch + width);
    UnlockSurface(surface);
    return out;
}

// Writes `pattern(x, y)` into every pixel.
template <typename Pattern>
void Paint(IDirectDrawSurface7* surface, int width, int height, Pattern pattern) {
    LONG pitch = 0;
    BYTE* bits = LockSurface(surface, &pitch);
    if (!bits) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits[y * pitch + x] = static_cast<BYTE>(pattern(x, y));
    UnlockSurface(surface);
}

}  // namespace testing_support
