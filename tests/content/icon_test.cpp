// Owns the check of the program icon: a plain two-image .ico the window layer can decode.
#include <gtest/gtest.h>

#include "content_files.h"

namespace {

using content::Int32;
using content::Word;

// Walks icon.ico from its 6-byte header through both 16-byte directory entries to each image's
// bitmap, and requires the images to follow one another with no gap and to end the file.
TEST(Icon, HoldsA32And16PixelSixteenColourImage) {
    const auto ico = content::ReadBytes(content::DataDir() / "icon.ico");
    // The header and both entries must exist before the loop reads them with unchecked operator[].
    ASSERT_GE(ico.size(), 6u + 2 * 16u);
    EXPECT_EQ(Word(ico, 0), 0);
    EXPECT_EQ(Word(ico, 2), 1) << "type: icon";
    ASSERT_EQ(Word(ico, 4), 2) << "image count";

    // The first image must begin right after the directory, at 6 + 32 = 38; each pass moves this
    // to the end of the image just checked.
    std::size_t expectedOffset = 6 + 2 * 16;
    const int sizes[2] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        const int size = sizes[i];
        EXPECT_EQ(ico[entry], size);
        EXPECT_EQ(ico[entry + 1], size);
        EXPECT_EQ(ico[entry + 2], 16) << "colour count";
        EXPECT_EQ(Word(ico, entry + 4), 1) << "planes";
        EXPECT_EQ(Word(ico, entry + 6), 4) << "bits per pixel";
        const auto length = static_cast<std::size_t>(Int32(ico, entry + 8));
        const auto offset = static_cast<std::size_t>(Int32(ico, entry + 12));
        EXPECT_EQ(offset, expectedOffset);
        ASSERT_LE(offset + length, ico.size());

        // The bitmap: header, 16 BGRA colours, 4-bit rows, then the 1-bit mask, rows padded to 4 bytes.
        const std::size_t colourStride = static_cast<std::size_t>((size * 4 + 31) / 32 * 4);
        // Rows pad to whole 32-bit words: a 32-pixel row takes 16 colour bytes and 4 mask bytes, a
        // 16-pixel row 8 and 4.
        const std::size_t maskStride = static_cast<std::size_t>((size + 31) / 32 * 4);
        EXPECT_EQ(Int32(ico, offset), 40);
        EXPECT_EQ(Int32(ico, offset + 4), size);
        EXPECT_EQ(Int32(ico, offset + 8), 2 * size) << "height covers colour rows and mask rows";
        EXPECT_EQ(Word(ico, offset + 12), 1);
        EXPECT_EQ(Word(ico, offset + 14), 4);
        EXPECT_EQ(Int32(ico, offset + 16), 0) << "uncompressed";
        // Header, 64-byte colour table, colour rows and mask rows: 40 + 64 + (16 + 4) * 32 = 744
        // bytes for the large image.
        EXPECT_EQ(length, 40 + 16 * 4 + (colourStride + maskStride) * size);

        // The corners show the desktop; the middle is painted.
        const std::size_t mask = offset + 40 + 64 + colourStride * size;
        auto clear = [&](int x, int y) {
            // Rows are stored bottom-up, hence the flip; the leftmost pixel of a byte is its high
            // bit, and a set bit lets the desktop show.
            const std::size_t row = mask + maskStride * static_cast<std::size_t>(size - 1 - y);
            return (ico[row + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        };
        EXPECT_EQ(clear(0, 0), 1);
        EXPECT_EQ(clear(size - 1, size - 1), 1);
        EXPECT_EQ(clear(size / 2, size / 2), 0);
        expectedOffset = offset + length;
    }
    EXPECT_EQ(expectedOffset, ico.size());
}

}  // namespace
