// Owns the window icon's decoding: a .ico file's 4- or 8-bit image into an SDL surface.
#include "icon.h"

#include <cstdlib>

namespace {

std::uint32_t Read16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t Read32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

SDL_Surface* DecodeImage(const std::uint8_t* data, std::size_t size, std::size_t offset, std::size_t length) {
    // The image must lie inside the file and hold at least the 40-byte bitmap header; comparing
    // with size - offset keeps offset + length from wrapping.
    if (offset > size || length > size - offset || length < 40) return nullptr;
    const std::uint8_t* bmp = data + offset;
    const std::uint32_t headerSize = Read32(bmp);
    const auto width = static_cast<std::int32_t>(Read32(bmp + 4));
    // An icon's header counts the colour rows and the one-bit mask rows together, so this height
    // is twice the one shown.
    const auto doubledHeight = static_cast<std::int32_t>(Read32(bmp + 8));
    const std::uint32_t bits = Read16(bmp + 14);
    if (headerSize < 40 || width <= 0 || width > 256 || doubledHeight <= 0 || doubledHeight > 512)
        return nullptr;
    if (bits != 4 && bits != 8) return nullptr;
    const int height = doubledHeight / 2;
    const std::size_t colours = std::size_t{1} << bits;
    // Rows are padded to whole 32-bit words: a 32-wide 4-bit image has 16-byte colour rows and
    // 4-byte mask rows.
    const std::size_t xorStride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    const std::size_t andStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    const std::size_t need =
        headerSize + colours * 4 + (xorStride + andStride) * static_cast<std::size_t>(height);
    // Checked before any pixel is read, so every palette, colour and mask read below stays inside
    // the image.
    if (need > length) return nullptr;
    const std::uint8_t* palette = bmp + headerSize;
    const std::uint8_t* xorBits = palette + colours * 4;
    const std::uint8_t* andBits = xorBits + xorStride * static_cast<std::size_t>(height);

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    for (int y = 0; y < height; ++y) {
        const int row = height - 1 - y;  // stored bottom-up
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     static_cast<std::size_t>(y) * surface->pitch);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* line = xorBits + xorStride * static_cast<std::size_t>(row);
            // In 4-bit rows the even pixel is the high nibble: byte 0xA3 gives index 10 at x = 0
            // and 3 at x = 1.
            const std::uint32_t index = bits == 8 ? line[x] : ((line[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F);
            // A set mask bit, most significant bit first, makes the pixel transparent.
            const bool transparent =
                (andBits[andStride * static_cast<std::size_t>(row) + static_cast<std::size_t>(x / 8)] >>
                 (7 - x % 8)) &
                1;
            const std::uint8_t* c = palette + index * 4;  // blue, green, red, unused
            out[x] = transparent
                         ? 0u
                         : (0xFF000000u | (std::uint32_t{c[2]} << 16) | (std::uint32_t{c[1]} << 8) | c[0]);
        }
    }
    return surface;
}

}  // namespace

SDL_Surface* DecodeIcon(const std::uint8_t* data, std::size_t size, int preferredWidth) {
    // The file must start with reserved word 0 and type 1 (icon), then a directory of 16-byte
    // entries that must fit in the file.
    if (!data || size < 6 || Read16(data) != 0 || Read16(data + 2) != 1) return nullptr;
    const std::size_t count = Read16(data + 4);
    if (size < 6 + count * 16) return nullptr;
    std::size_t best = count;
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < count; ++i) {
        // A width byte of 0 means 256; the strict < keeps the first of equal distances, so entries
        // of 16 and 48 for a preferred 32 give the 16.
        const int width = data[6 + i * 16] ? data[6 + i * 16] : 256;
        const int distance = std::abs(width - preferredWidth);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    // An empty directory leaves best at count.
    if (best == count) return nullptr;
    const std::uint8_t* entry = data + 6 + best * 16;
    // Entry bytes 8 and 12 hold the image's length and offset, which DecodeImage checks against
    // the file.
    return DecodeImage(data, size, Read32(entry + 12), Read32(entry + 8));
}
