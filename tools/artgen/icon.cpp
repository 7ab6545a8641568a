// Owns the program icon: the logo's chrome "l" with a gold note on a navy tile (the small size
// keeps only the letter). Shapes are string art; the tile, outline and metal shading are computed
// so both sizes match the logo without hand-placing every colour.
#include "icon.h"

#include <array>
#include <string_view>

#include "mask.h"
#include "png.h"

namespace {

// A palette entry. It is written as B, G, R plus a zero byte in the icon file, and as R, G, B for
// the PNG.
struct IconColour {
    std::uint8_t r, g, b;
};

// The icon's own 16 colours: navy for the tile, the logo's chrome ramp and three golds.
enum : std::uint8_t {
    // Transparent pixels carry this index in both encodings.
    kClear = 0,
    kTileDark = 1,
    kTile = 2,
    kTileRim = 3,
    kSky = 4,
    kSkyBright = 5,
    kSkyDeep = 6,
    kHorizon = 7,
    kEarth = 8,
    kGround = 9,
    kGroundBright = 10,
    kGlare = 11,
    kGoldBright = 12,
    kGold = 13,
    kGoldDeep = 14,
    kInk = 15,
};

// Entry i is the colour of enum value i, so this order must follow the enum above.
constexpr IconColour kColours[16] = {
    {0, 0, 0},       {12, 16, 44},   {26, 36, 88},  {84, 104, 168},  {150, 175, 225}, {226, 240, 255},
    {104, 134, 200}, {22, 26, 58},   {100, 80, 90}, {196, 176, 166}, {255, 246, 232}, {255, 255, 255},
    {255, 230, 130}, {236, 170, 40}, {120, 66, 8},  {6, 8, 20},
};

// clang-format off
// 'L' is chrome, 'N' is gold; the tile behind them is computed.
constexpr std::array<std::string_view, 32> kLarge = {
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    ".....LLLLLL.....................",
    ".....LLLLLL.........NN..........",
    ".....LLLLLL.........NNN.........",
    ".....LLLLLL.........NNNN........",
    ".....LLLLLL.........NN.NN.......",
    ".....LLLLLL.........NN..NN......",
    ".....LLLLLL.........NN...NN.....",
    ".....LLLLLL.........NN....NN....",
    ".....LLLLLL.........NN....NN....",
    ".....LLLLLL.........NN...NN.....",
    ".....LLLLLL.........NN..NN......",
    ".....LLLLLL.........NN..........",
    ".....LLLLLL.........NN..........",
    ".....LLLLLL.........NN..........",
    ".....LLLLLL.......NNNN..........",
    ".....LLLLLL.....NNNNNN..........",
    ".....LLLLLL....NNNNNNN..........",
    ".....LLLLLLL...NNNNNNN..........",
    ".....LLLLLLLL..NNNNNN...........",
    "......LLLLLLL...NNNN............",
    ".......LLLLLL...................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};
// The 16-pixel art has only the letter. Layer(kSmall, 'N') gives an empty mask, so no gold is
// painted.
constexpr std::array<std::string_view, 16> kSmall = {
    "................",
    "................",
    "................",
    "......LLLL......",
    "......LLLL......",
    "......LLLL......",
    "......LLLL......",
    "......LLLL......",
    "......LLLL......",
    "......LLLL......",
    "......LLLLL.....",
    ".......LLLLL....",
    "................",
    "................",
    "................",
    "................",
};
// clang-format on

template <std::size_t N>
Mask Layer(const std::array<std::string_view, N>& art, char which) {
    // The mask is N by N, so every art row must be exactly N characters long.
    Mask m(static_cast<int>(N), static_cast<int>(N));
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x)
            m.Set(x, y, art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == which);
    }
    return m;
}

struct IconImage {
    int size;
    std::vector<std::uint8_t> pixels;  // colour indices, top row first
    std::vector<std::uint8_t> clear;   // 1 where the desktop shows through
};

// Returns the first row, from the top, that has any set pixel, or 0 for an empty mask. For
// kLarge's letter this is 5.
int Top(const Mask& m) {
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            if (m.On(x, y)) return y;
        }
    }
    return 0;
}

// Returns the last row with a set pixel, or 0 for an empty mask. For kLarge's letter this is 25.
int Bottom(const Mask& m) {
    for (int y = m.height - 1; y >= 0; --y) {
        for (int x = 0; x < m.width; ++x) {
            if (m.On(x, y)) return y;
        }
    }
    return 0;
}

std::uint8_t Chrome(const Mask& m, int x, int y, int top, int bottom) {
    // Lit-edge pixels become glare before any band is chosen, so the highlight wins over the
    // height shading.
    if (LitEdgeDepth(m, x, y, 1) != 0) return kGlare;
    // For kLarge, top is 5 and bottom is 25, giving 21 rows. Row 5 gives 0 and row 25 gives 20 * 8
    // / 21 = 7. Letter pixels lie between top and bottom, so t always stays within 0..7.
    const int t = (y - top) * 8 / (bottom - top + 1);  // 0..7 down the letter
    // Shaded-edge pixels use the darker kAway ramp at the same height.
    const bool away = ShadedEdgeDepth(m, x, y, 1) != 0;
    constexpr std::uint8_t kFace[8] = {kSky,     kSkyBright, kSkyBright, kSkyDeep,
                                       kHorizon, kEarth,     kGround,    kGroundBright};
    constexpr std::uint8_t kAway[8] = {kSkyDeep, kSky, kSky, kTileRim, kHorizon, kEarth, kEarth, kGround};
    return away ? kAway[t] : kFace[t];
}

std::uint8_t Gold(const Mask& m, int x, int y) {
    // The lit edge is tested first, so a pixel on both edges comes out bright.
    if (LitEdgeDepth(m, x, y, 1) != 0) return kGoldBright;
    if (ShadedEdgeDepth(m, x, y, 1) != 0) return kGoldDeep;
    return kGold;
}

// A rounded tile: corners cut on a circle of the given radius, measured from pixel centres.
bool InTile(int size, int radius, int x, int y) {
    // Row and column 0 and size - 1 are never in the tile, which leaves a one-pixel margin.
    const int lo = 1, hi = size - 2;
    if (x < lo || y < lo || x > hi || y > hi) return false;
    // Clamping to the inner rectangle gives dx = 0 along the straight sides, so only the corners
    // are tested against the circle. Example with size 32 and radius 6: (1,1) clamps to (7,7), and
    // 36 + 36 > 36, so it is cut. (1,7) gives 36 <= 36, so it stays.
    const int cx = x < lo + radius ? lo + radius : (x > hi - radius ? hi - radius : x);
    const int cy = y < lo + radius ? lo + radius : (y > hi - radius ? hi - radius : y);
    const int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

template <std::size_t N>
IconImage Paint(const std::array<std::string_view, N>& art, int radius) {
    const int size = static_cast<int>(N);
    const Mask letter = Layer(art, 'L');
    const Mask note = Layer(art, 'N');
    // The letter's vertical extent sets the chrome bands.
    const int top = Top(letter), bottom = Bottom(letter);
    // Every pixel starts as kClear and transparent; only painted pixels are made opaque below.
    IconImage img{size, std::vector<std::uint8_t>(N * N, kClear), std::vector<std::uint8_t>(N * N, 1)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t c = kClear;
            const bool inTile = InTile(size, radius, x, y);
            // Precedence runs letter, then note, then the ink outline from TouchesInk for either
            // shape, then the tile.
            if (letter.On(x, y)) {
                c = Chrome(letter, x, y, top, bottom);
            } else if (note.On(x, y)) {
                c = Gold(note, x, y);
            } else if (TouchesInk(letter, x, y) || TouchesInk(note, x, y)) {
                c = kInk;
            } else if (inTile) {
                // A tile pixel is rim when any of its four neighbours falls outside the tile.
                const bool rim = !InTile(size, radius, x - 1, y) || !InTile(size, radius, x + 1, y) ||
                                 !InTile(size, radius, x, y - 1) || !InTile(size, radius, x, y + 1);
                // For size 32, rows 0 to 15 get kTile and rows 16 and below get kTileDark.
                c = rim ? kTileRim : (y < size / 2 ? kTile : kTileDark);
            }
            // Ink or shape pixels outside the tile are still made opaque.
            if (c != kClear || inTile) {
                img.pixels[static_cast<std::size_t>(y * size + x)] = c;
                img.clear[static_cast<std::size_t>(y * size + x)] = 0;
            }
        }
    }
    return img;
}

// Writes the value little-endian, low byte first.
void Put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void Put32(std::vector<std::uint8_t>& out, int v) {
    Put16(out, v & 0xffff);
    Put16(out, (v >> 16) & 0xffff);
}

// One icon image as it sits in the file: a bitmap header with the height doubled (colour rows
// and mask rows), the palette, the 4-bit colour rows and the 1-bit mask, both bottom row first and
// padded to four bytes.
std::vector<std::uint8_t> EncodeImage(const IconImage& img) {
    // Rows are rounded up to whole 32-bit words. At 4 bits per pixel, size 32 gives 16 bytes per
    // row and size 16 gives 8. The mask stride is 4 bytes for both sizes; the 16-pixel mask uses 2
    // bytes and pads 2.
    const int colourStride = ((img.size * 4 + 31) / 32) * 4;
    const int maskStride = ((img.size + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    // 40 is the size of this bitmap header.
    Put32(out, 40);
    Put32(out, img.size);
    Put32(out, img.size * 2);
    Put16(out, 1);  // planes
    Put16(out, 4);  // bits per pixel
    Put32(out, 0);  // uncompressed
    // Byte count of the colour and mask rows. For size 32 this is (16 + 4) * 32 = 640.
    Put32(out, (colourStride + maskStride) * img.size);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 16);  // colours used
    Put32(out, 0);
    // 16 entries of 4 bytes each: blue, green, red, then zero.
    for (const IconColour& c : kColours) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = img.size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(colourStride), 0);
        for (int x = 0; x < img.size; ++x) {
            const std::uint8_t c = img.pixels[static_cast<std::size_t>(y * img.size + x)];
            // Even x goes in the high nibble and odd x in the low one. Indices are 0..15, so each
            // fits in a nibble.
            row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 == 0 ? c << 4 : c);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = img.size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < img.size; ++x) {
            if (img.clear[static_cast<std::size_t>(y * img.size + x)] != 0) {
                // A set mask bit marks a transparent pixel, most significant bit first: x = 0 is
                // 0x80.
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

// Writes a 6-byte header and one 16-byte directory entry per image, then the two images in the
// same order.
std::vector<std::uint8_t> EncodeIcon() {
    const std::vector<std::uint8_t> images[2] = {EncodeImage(Paint(kLarge, 6)),
                                                 EncodeImage(Paint(kSmall, 3))};
    // These must match the art sizes of kLarge and kSmall.
    const int sizes[2] = {32, 16};
    std::vector<std::uint8_t> out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // icon
    Put16(out, 2);  // images
    // Image data begins after 6 + 2 * 16 = 38 bytes. The 32-pixel image is 40 + 64 + 512 + 128 =
    // 744 bytes, so the second image starts at 782.
    int offset = 6 + 2 * 16;
    for (int i = 0; i < 2; ++i) {
        out.push_back(static_cast<std::uint8_t>(sizes[i]));
        out.push_back(static_cast<std::uint8_t>(sizes[i]));
        out.push_back(16);  // colours
        out.push_back(0);
        Put16(out, 1);  // planes
        Put16(out, 4);  // bits per pixel
        Put32(out, static_cast<int>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<int>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::vector<std::uint8_t> EncodeIconPng(int size) {
    // Sizes 16 and 48 use the small art. Multiples of 32 from 32 to 512 use the large art. Any
    // other size returns an empty vector.
    const bool small = size == 16 || size == 48;
    if (!small && (size < 32 || size % 32 != 0 || size > 512)) return {};
    const IconImage source = small ? Paint(kSmall, 3) : Paint(kLarge, 6);
    // The scale is always a whole number. For example, 48 / 16 = 3 and 512 / 32 = 16. Each source
    // pixel becomes a factor-by-factor block (nearest neighbour).
    const int factor = size / source.size;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::size_t from = static_cast<std::size_t>((y / factor) * source.size + x / factor);
            pixels[static_cast<std::size_t>(y * size + x)] =
                source.clear[from] ? std::uint8_t{kClear} : source.pixels[from];
        }
    }
    // The PNG palette takes the same 16 colours in R, G, B order.
    PngColour palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {kColours[i].r, kColours[i].g, kColours[i].b};
    return EncodePng16(size, size, pixels, palette);
}
