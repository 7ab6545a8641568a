// Owns turning a presented frame of palette indices into 32-bit ARGB pixels, as the real backend shows it.
#include "platform/present.h"

#include <cstddef>

void ConvertToArgb(const PresentedFrame& frame, std::uint32_t* out, int outPitch) {
    std::uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | (std::uint32_t{frame.palette[i].peRed} << 16) |
                 (std::uint32_t{frame.palette[i].peGreen} << 8) | frame.palette[i].peBlue;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* from = frame.pixels + static_cast<std::size_t>(y) * frame.pitch;
        auto* to = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(out) +
                                                    static_cast<std::size_t>(y) * outPitch);
        for (int x = 0; x < frame.width; ++x) to[x] = lut[from[x]];
    }
}
