// Owns turning a presented frame of palette indices into 32-bit pixels, as the real backends show it.
#include "platform/present.h"

#include <cstddef>
#include <cstring>

namespace {

// Every pixel through a 256-entry table of finished 32-bit values. The frame's fields are read once: the
// pixels are stored as bytes, which may alias anything, so read in the loop they would be read again after
// every pixel (in a browser that made the conversion several times slower).
void ConvertThrough(const std::uint32_t (&lut)[256], const PresentedFrame& frame, std::uint8_t* out,
                    int outPitch) {
    const std::uint8_t* const pixels = frame.pixels;
    const int width = frame.width;
    const int height = frame.height;
    const std::size_t pitch = static_cast<std::size_t>(frame.pitch);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * pitch;
        std::uint8_t* to = out + static_cast<std::size_t>(y) * outPitch;
        for (int x = 0; x < width; ++x) std::memcpy(to + 4 * x, &lut[from[x]], 4);
    }
}

}  // namespace

void ConvertToArgb(const PresentedFrame& frame, std::uint32_t* out, int outPitch) {
    std::uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | (std::uint32_t{frame.palette[i].peRed} << 16) |
                 (std::uint32_t{frame.palette[i].peGreen} << 8) | frame.palette[i].peBlue;
    ConvertThrough(lut, frame, reinterpret_cast<std::uint8_t*>(out), outPitch);
}

void ConvertToRgba(const PresentedFrame& frame, std::uint8_t* out, int outPitch) {
    std::uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t bytes[4] = {frame.palette[i].peRed, frame.palette[i].peGreen,
                                       frame.palette[i].peBlue, 0xFF};
        std::memcpy(&lut[i], bytes, 4);  // byte order in memory, whatever the machine's word order
    }
    ConvertThrough(lut, frame, out, outPitch);
}
