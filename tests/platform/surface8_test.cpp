// Owns the check of the 8-bit surface rules against a byte-by-byte reference: every width a copy or a fill
// takes a different path for (short rows, whole and partial blocks, wide blocks), rectangles against the
// last rows of either buffer (where a block may not reach past the end), clip lists, rows with gaps, and a
// copy within one surface whose rectangles overlap. Bytes outside the rectangle must stay as they were,
// including the gaps between rows and the bytes just past a row that the blocks read and write back.
#include "platform/surface8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Small values, so about a quarter of the bytes are the key wherever the key is 0..3.
void Scribble(Surface8& s, std::uint32_t seed) {
    for (std::uint8_t& b : s.pixels) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 30);
    }
}

bool Visible(const Surface8& s, const std::vector<RECT>& clip, int x, int y) {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return false;
    if (clip.empty()) return true;
    for (const RECT& c : clip)
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
    return false;
}

bool Inside(const RECT& r, const Surface8& s) {
    return r.left >= 0 && r.top >= 0 && r.right <= s.width && r.bottom <= s.height;
}

// The rules one byte at a time, in reading order, what the fast paths must give; an opaque row moves as a
// whole, as if through a buffer.
bool ReferenceCopy(const Surface8& source, const RECT& from, int key, Surface8& dest,
                   const std::vector<RECT>& clip, const RECT& to) {
    if (IsEmpty(from) || IsEmpty(to) || !Inside(from, source)) return false;
    if (from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top)
        return false;
    if (clip.empty() && !Inside(to, dest)) return false;
    bool drew = false;
    for (int y = to.top; y < to.bottom; ++y) {
        const std::uint8_t* row = source.Row(y - to.top + from.top) + from.left;
        const std::vector<std::uint8_t> moved(row, row + (to.right - to.left));
        for (int x = to.left; x < to.right; ++x) {
            if (!Visible(dest, clip, x, y)) continue;
            drew = true;
            const std::uint8_t pixel =
                key < 0 ? moved[static_cast<std::size_t>(x - to.left)] : row[x - to.left];
            if (key < 0 || pixel != key) dest.Row(y)[x] = pixel;
        }
    }
    return drew;
}

bool ReferenceFill(Surface8& dest, const std::vector<RECT>& clip, const RECT& to, std::uint8_t colour) {
    if (IsEmpty(to) || (clip.empty() && !Inside(to, dest))) return false;
    bool drew = false;
    for (int y = to.top; y < to.bottom; ++y)
        for (int x = to.left; x < to.right; ++x)
            if (Visible(dest, clip, x, y)) {
                dest.Row(y)[x] = colour;
                drew = true;
            }
    return drew;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

struct Geometry {
    int sourceWidth, sourceHeight, sourcePitch;
    int destWidth, destHeight, destPitch;
    std::vector<RECT> clip;
};

TEST(Surface8Rules, CopiesOfEveryWidthMatchTheByteByByteRules) {
    const std::vector<Geometry> geometries = {
        {80, 20, 80, 90, 24, 90, {}},                                  // rows without gaps, as off-screen
        {80, 20, 80, 90, 24, 122, {{0, 0, 90, 24}}},                   // a screen: gaps and a clip list
        {80, 20, 96, 90, 24, 90, {{3, 2, 40, 20}, {50, 0, 200, 30}}},  // two clip rectangles
    };
    int cases = 0;
    for (const Geometry& g : geometries) {
        for (const int key : {-1, 0, 2}) {
            for (int width = 1; width <= 80; width += (width < 40 ? 1 : 7)) {
                for (const int height : {1, 3}) {
                    // Flush with the start, in the middle, and against the end of each buffer.
                    for (const int sx : {0, 1, g.sourceWidth - width})
                        for (const int sy : {0, g.sourceHeight - height})
                            for (const int dx : {0, 5, g.destWidth - width})
                                for (const int dy : {0, g.destHeight - height}) {
                                    if (sx < 0 || dx < 0) continue;
                                    Surface8 source(g.sourceWidth, g.sourceHeight, g.sourcePitch);
                                    Surface8 dest(g.destWidth, g.destHeight, g.destPitch);
                                    Scribble(source, static_cast<std::uint32_t>(cases * 7 + 1));
                                    Scribble(dest, static_cast<std::uint32_t>(cases * 13 + 5));
                                    Surface8 expected = dest;
                                    const RECT from{sx, sy, sx + width, sy + height};
                                    const RECT to{dx, dy, dx + width, dy + height};
                                    const bool want = ReferenceCopy(source, from, key, expected, g.clip, to);
                                    const bool got = CopySurface(source, from, key, dest, g.clip, to);
                                    ASSERT_EQ(got, want) << Describe(from) << " to " << Describe(to);
                                    ASSERT_TRUE(dest.pixels == expected.pixels)
                                        << "key " << key << ", " << Describe(from) << " to " << Describe(to)
                                        << ", dest pitch " << g.destPitch << ", " << g.clip.size()
                                        << " clips";
                                    ++cases;
                                }
                }
            }
        }
    }
    EXPECT_GT(cases, 10000);
}

TEST(Surface8Rules, ACopyWithinOneSurfaceReadsInReadingOrder) {
    // Overlapping rectangles of one surface: a copy that read ahead in blocks would give other bytes.
    for (const int key : {-1, 1}) {
        for (int width = 1; width <= 70; width += 3) {
            for (const auto& [shiftX, shiftY] :
                 {std::pair{1, 0}, std::pair{-1, 0}, std::pair{5, 1}, std::pair{0, -1}}) {
                Surface8 s(80, 8, 80);
                Scribble(s, static_cast<std::uint32_t>(width * 31 + key));
                Surface8 expected = s;
                const RECT from{6, 2, 6 + width, 5};
                const RECT to{6 + shiftX, 2 + shiftY, 6 + shiftX + width, 5 + shiftY};
                if (!Inside(to, s)) continue;
                ReferenceCopy(expected, from, key, expected, {}, to);
                CopySurface(s, from, key, s, {}, to);
                ASSERT_TRUE(s.pixels == expected.pixels)
                    << "key " << key << ", width " << width << ", shift " << shiftX << "," << shiftY;
            }
        }
    }
}

TEST(Surface8Rules, FillsOfEveryWidthMatchTheByteByByteRules) {
    for (const int pitch : {90, 122}) {
        for (const auto& clip : {std::vector<RECT>{}, std::vector<RECT>{{2, 1, 70, 23}, {75, 0, 90, 24}}}) {
            for (int width = 1; width <= 90; ++width) {
                for (const int left : {0, 3, 90 - width}) {
                    if (left < 0) continue;
                    Surface8 dest(90, 24, pitch);
                    Scribble(dest, static_cast<std::uint32_t>(width * 17 + left));
                    Surface8 expected = dest;
                    const RECT to{left, 2, left + width, 24};
                    const bool want = ReferenceFill(expected, clip, to, 9);
                    ASSERT_EQ(FillSurface(dest, clip, to, 9), want);
                    ASSERT_TRUE(dest.pixels == expected.pixels) << Describe(to) << ", pitch " << pitch;
                }
            }
        }
    }
}

}  // namespace
