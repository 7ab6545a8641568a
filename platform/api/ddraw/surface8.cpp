// Owns the pixel rules of 8-bit memory surfaces (see surface8.h).
#include "platform/surface8.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

bool LiesInside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

namespace {

// A keyed copy replaces every destination byte whose source byte is not the key, a block of 16 (or, where
// the processor has them, 32; in a browser, 8) bytes at a time as a vector select. A row's last, partial
// block is done as a whole block whose bytes past the row keep the destination's own values: they are read
// and written back unchanged, which no one can tell from not touching them (nothing else reads or writes a
// surface while a copy runs). In the last rows of either buffer, where a whole block would reach past its
// end, a row ends with a block flush with its right edge instead, overlapping the one before (a keyed copy
// done twice over a byte gives what doing it once gives), or byte by byte when the row is shorter than a
// block. Rows run from 6 pixels (a title glyph) to the whole screen; each case has its own loop over the
// rows, because on short rows any work per row costs as much as the copy.
struct KeyedRows {
    const std::uint8_t* from;
    std::ptrdiff_t fromPitch;
    const std::uint8_t* fromEnd;
    std::uint8_t* to;
    std::ptrdiff_t toPitch;
    const std::uint8_t* toEnd;
    std::size_t width;
    int rows;
    std::uint8_t key;
};

// 32 bytes 0x00 then 32 bytes 0xFF: the block of N bytes at kTail + 32 - n keeps all but its first n bytes.
constexpr std::uint8_t kTail[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void CopyKeyedBytes(const KeyedRows& r, int firstRow) {
    const std::uint8_t* from = r.from + firstRow * r.fromPitch;
    std::uint8_t* to = r.to + firstRow * r.toPitch;
    for (int y = firstRow; y < r.rows; ++y, from += r.fromPitch, to += r.toPitch)
        for (std::size_t x = 0; x < r.width; ++x)
            if (from[x] != r.key) to[x] = from[x];
}

// How many rows, from the first, have `reach` bytes from their start inside the buffer. Usually all of
// them, which the last row tells without a division.
int RowsWithin(const std::uint8_t* start, std::ptrdiff_t pitch, const std::uint8_t* end, std::size_t reach,
               int rows) {
    const std::ptrdiff_t room = end - start - static_cast<std::ptrdiff_t>(reach);
    if (room >= (rows - 1) * pitch) return rows;
    if (room < 0) return 0;
    return static_cast<int>(room / pitch + 1);
}

// WebAssembly without its vector instructions (the browser build) would do a vector's 16 lanes one at a
// time; there a block is 8 bytes in a 64-bit word, which plain integer arithmetic compares and blends, the
// same bytes in the same places.
using Word = std::uint64_t;

#if defined(__EMSCRIPTEN__) && !defined(__wasm_simd128__)
[[gnu::always_inline]] inline void Select(const std::uint8_t* from, std::uint8_t* to, const Word& keys,
                                          const Word& alsoKeep) {
    constexpr Word kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    Word source;
    Word dest;
    std::memcpy(&source, from, sizeof source);
    std::memcpy(&dest, to, sizeof dest);
    const Word differs = source ^ keys;  // a zero byte where the source byte is the key
    // The top bit of each byte that is not zero: no sum here carries into the next byte.
    const Word drawn = (((differs & kLow7) + kLow7) | differs) & ~kLow7;
    const Word keep = ~((drawn >> 7) * 0xFF) | alsoKeep;
    dest = (dest & keep) | (source & ~keep);
    std::memcpy(to, &dest, sizeof dest);
}
#endif

template <typename Block>
[[gnu::always_inline]] inline void Select(const std::uint8_t* from, std::uint8_t* to, const Block& keys,
                                          const Block& alsoKeep) {
    Block source;
    Block dest;
    std::memcpy(&source, from, sizeof source);
    std::memcpy(&dest, to, sizeof dest);
    const auto keep = reinterpret_cast<Block>(source == keys) | alsoKeep;
    dest = (dest & keep) | (source & ~keep);
    std::memcpy(to, &dest, sizeof dest);
}

template <typename Block>
[[gnu::always_inline]] inline void CopyKeyedBlocks(const KeyedRows& r) {
    constexpr std::size_t kBlock = sizeof(Block);
    Block keys = Block{} + r.key;
    if constexpr (std::is_same_v<Block, Word>) keys = Word{r.key} * 0x0101010101010101u;  // in every byte
    const Block none = Block{};
    const std::size_t whole = r.width / kBlock * kBlock;
    const std::size_t rest = r.width - whole;
    const std::uint8_t* from = r.from;
    std::uint8_t* to = r.to;
    if (rest == 0) {
        for (int y = 0; y < r.rows; ++y, from += r.fromPitch, to += r.toPitch)
            for (std::size_t x = 0; x < whole; x += kBlock) Select(from + x, to + x, keys, none);
        return;
    }
    Block tail;
    std::memcpy(&tail, kTail + 32 - rest, sizeof tail);
    const int padded = std::min(RowsWithin(r.from, r.fromPitch, r.fromEnd, whole + kBlock, r.rows),
                                RowsWithin(r.to, r.toPitch, r.toEnd, whole + kBlock, r.rows));
    int y = 0;
    if (whole == 0) {
        for (; y < padded; ++y, from += r.fromPitch, to += r.toPitch) Select(from, to, keys, tail);
        if (y < r.rows) CopyKeyedBytes(r, y);
        return;
    }
    for (; y < padded; ++y, from += r.fromPitch, to += r.toPitch) {
        for (std::size_t x = 0; x < whole; x += kBlock) Select(from + x, to + x, keys, none);
        Select(from + whole, to + whole, keys, tail);
    }
    for (; y < r.rows; ++y, from += r.fromPitch, to += r.toPitch) {
        for (std::size_t x = 0; x < whole; x += kBlock) Select(from + x, to + x, keys, none);
        Select(from + r.width - kBlock, to + r.width - kBlock, keys, none);
    }
}

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

#if defined(__EMSCRIPTEN__) && !defined(__wasm_simd128__)
void CopyKeyedNarrow(const KeyedRows& r) {
    CopyKeyedBlocks<Word>(r);
}
#else
void CopyKeyedNarrow(const KeyedRows& r) {
    CopyKeyedBlocks<Bytes16>(r);
}
#endif

#if (defined(__x86_64__) || defined(__i386__)) && !defined(__EMSCRIPTEN__)
#define LUMETRA_WIDE_BLOCKS 1
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

[[gnu::target("avx2")]] void CopyKeyedWide(const KeyedRows& r) {
    CopyKeyedBlocks<Bytes32>(r);
}

// Asked once; the answer does not change while the program runs.
bool HasWideBlocks() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define LUMETRA_WIDE_BLOCKS 0
void CopyKeyedWide(const KeyedRows& r) {
    CopyKeyedNarrow(r);
}

bool HasWideBlocks() {
    return false;
}
#endif

void CopyKeyed(const KeyedRows& r) {
    if (r.width >= 64 && HasWideBlocks())
        CopyKeyedWide(r);
    else
        CopyKeyedNarrow(r);
}

// Rows of a fill: short rows cost a memset call each as much as their bytes, so rows of a whole block or
// more are stored a block at a time, the last block flush with the row's right edge.
template <typename Block>
[[gnu::always_inline]] inline void FillBlocks(std::uint8_t* to, std::ptrdiff_t pitch, std::size_t width,
                                              int rows, std::uint8_t colour) {
    constexpr std::size_t kBlock = sizeof(Block);
    const Block fill = Block{} + colour;
    const std::size_t last = width - kBlock;
    for (int y = 0; y < rows; ++y, to += pitch) {
        for (std::size_t x = 0; x < last; x += kBlock) std::memcpy(to + x, &fill, kBlock);
        std::memcpy(to + last, &fill, kBlock);
    }
}

void FillRowsNarrow(std::uint8_t* to, std::ptrdiff_t pitch, std::size_t width, int rows,
                    std::uint8_t colour) {
    FillBlocks<Bytes16>(to, pitch, width, rows, colour);
}

#if LUMETRA_WIDE_BLOCKS
[[gnu::target("avx2")]] void FillRowsWide(std::uint8_t* to, std::ptrdiff_t pitch, std::size_t width, int rows,
                                          std::uint8_t colour) {
    FillBlocks<Bytes32>(to, pitch, width, rows, colour);
}
#else
void FillRowsWide(std::uint8_t* to, std::ptrdiff_t pitch, std::size_t width, int rows, std::uint8_t colour) {
    FillBlocks<Bytes16>(to, pitch, width, rows, colour);
}
#endif

void FillRows(std::uint8_t* to, std::ptrdiff_t pitch, std::size_t width, int rows, std::uint8_t colour) {
    if (width < 16) {
        for (int y = 0; y < rows; ++y, to += pitch) std::memset(to, colour, width);
    } else if (width >= 64 && HasWideBlocks()) {
        FillRowsWide(to, pitch, width, rows, colour);
    } else {
        FillRowsNarrow(to, pitch, width, rows, colour);
    }
}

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
        const auto rows = static_cast<std::size_t>(part.bottom - part.top);
        // Whole rows of a surface without gaps between them are one run of bytes.
        if (static_cast<int>(width) == destination.pitch) {
            std::memset(destination.Row(part.top), colour, width * rows);
            return;
        }
        FillRows(destination.Row(part.top) + part.left, destination.pitch, width, part.bottom - part.top,
                 colour);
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
        const KeyedRows rows{source.Row(part.top + dy) + part.left + dx,
                             source.pitch,
                             source.pixels.data() + source.pixels.size(),
                             destination.Row(part.top) + part.left,
                             destination.pitch,
                             destination.pixels.data() + destination.pixels.size(),
                             width,
                             part.bottom - part.top,
                             keyIndex};
        if (useKey) {
            // Within one surface the rows may overlap, and only byte order, left to right and top to bottom,
            // gives what the copy has always given there.
            if (&source == &destination)
                CopyKeyedBytes(rows, 0);
            else
                CopyKeyed(rows);
            return;
        }
        for (int y = 0; y < rows.rows; ++y)
            std::memmove(rows.to + y * rows.toPitch, rows.from + y * rows.fromPitch, width);
    });
}
