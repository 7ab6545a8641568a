// Owns writing a 16-colour picture as a PNG file: 4-bit indexed rows in stored deflate blocks, so the
// output depends on nothing but the picture (no compressor's version or settings).
#include "png.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    // The table is built once, on the first call, with the reflected polynomial; the inversions
    // before and after mean the default crc of 0 starts the register at all ones.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : data) {
        // Taking the modulus at every byte keeps both sums far below 32 bits; empty data gives 1,
        // since `a` starts at 1.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length word, so it starts after the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks (each at most 65535 bytes).
std::vector<std::uint8_t> Stored(const std::vector<std::uint8_t>& raw) {
    // These two bytes read as 0x7801, a multiple of 31, as the zlib header check requires.
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t at = 0;
    // The do-while still writes one final empty block when `raw` is empty. Example: 70000 bytes
    // become blocks of 65535 and 4465, and only the second is marked last.
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(length & 0xFF));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        // Each stored block carries its length little-endian, then the length's ones' complement.
        out.push_back(static_cast<std::uint8_t>(~length & 0xFF));
        out.push_back(static_cast<std::uint8_t>((~length >> 8) & 0xFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    // The Adler-32 trailer covers the uncompressed bytes, not the block headers.
    PutBig32(out, Adler32(raw));
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePng16(int width, int height, const std::vector<std::uint8_t>& indices,
                                      const PngColour (&palette)[16]) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<std::uint8_t> header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits, indexed, deflate, no filter choice, no interlace
    Chunk(out, "IHDR", header);

    std::vector<std::uint8_t> colours;
    for (const PngColour& c : palette) colours.insert(colours.end(), {c.r, c.g, c.b});
    Chunk(out, "PLTE", colours);
    Chunk(out, "tRNS", {0});  // colour 0 shows the desktop; the rest are opaque

    // Two pixels share a byte, rounding up: a width of 5 gives 3 bytes, and the last byte's low
    // four bits stay zero.
    const std::size_t stride = (static_cast<std::size_t>(width) + 1) / 2;
    std::vector<std::uint8_t> raw;
    raw.reserve((stride + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Each row begins with its own filter-type byte.
        raw.push_back(0);  // filter: none
        std::vector<std::uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x) {
            // Only the low four bits of an index are kept; an even x fills the high half of its
            // byte and an odd x the low half.
            const std::uint8_t c = indices[static_cast<std::size_t>(y) * width + x] & 0x0F;
            row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 == 0 ? c << 4 : c);
        }
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // The whole zlib stream goes into a single IDAT chunk.
    Chunk(out, "IDAT", Stored(raw));
    Chunk(out, "IEND", {});
    return out;
}
