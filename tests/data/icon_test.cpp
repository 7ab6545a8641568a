// Owns the check of the program icon: a plain two-image .ico the window layer can decode, and the icon
// theme's PNGs, which must show exactly the .ico's pictures scaled up with square pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "content_files.h"

namespace {

using content::Int32;
using content::Word;

// Checks the .ico's layout: the header, both directory entries, each bitmap's header and length,
// and that the two images fill the file back to back.
TEST(Icon, HoldsA32And16PixelSixteenColourImage) {
    const auto ico = content::ReadBytes(content::DataDir() / "icon.ico");
    // Both entries must be present before their bytes are read with unchecked operator[].
    ASSERT_GE(ico.size(), 6u + 2 * 16u);
    EXPECT_EQ(Word(ico, 0), 0);
    EXPECT_EQ(Word(ico, 2), 1) << "type: icon";
    ASSERT_EQ(Word(ico, 4), 2) << "image count";

    // The first image begins right after the 38-byte directory; each pass moves this to where the
    // next image must begin.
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
        // Stops this image's checks before any bitmap byte past the end of the file would be read.
        ASSERT_LE(offset + length, ico.size());

        // The bitmap: header, 16 BGRA colours, 4-bit rows, then the 1-bit mask, rows padded to 4 bytes.
        const std::size_t colourStride = static_cast<std::size_t>((size * 4 + 31) / 32 * 4);
        // Rows pad to 4 bytes: 32 pixels give 16 colour and 4 mask bytes per row, 16 pixels give 8
        // and 4.
        const std::size_t maskStride = static_cast<std::size_t>((size + 31) / 32 * 4);
        EXPECT_EQ(Int32(ico, offset), 40);
        EXPECT_EQ(Int32(ico, offset + 4), size);
        EXPECT_EQ(Int32(ico, offset + 8), 2 * size) << "height covers colour rows and mask rows";
        EXPECT_EQ(Word(ico, offset + 12), 1);
        EXPECT_EQ(Word(ico, offset + 14), 4);
        EXPECT_EQ(Int32(ico, offset + 16), 0) << "uncompressed";
        // For the small image: 40 + 64 + (8 + 4) * 16 = 296 bytes.
        EXPECT_EQ(length, 40 + 16 * 4 + (colourStride + maskStride) * size);

        // The corners show the desktop; the middle is painted.
        const std::size_t mask = offset + 40 + 64 + colourStride * size;
        auto clear = [&](int x, int y) {
            const std::size_t row = mask + maskStride * static_cast<std::size_t>(size - 1 - y);
            // Stored rows run bottom-up; within a byte the leftmost pixel is bit 7, and a set bit
            // lets the desktop show through.
            return (ico[row + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        };
        EXPECT_EQ(clear(0, 0), 1);
        EXPECT_EQ(clear(size - 1, size - 1), 1);
        EXPECT_EQ(clear(size / 2, size / 2), 0);
        expectedOffset = offset + length;
    }
    EXPECT_EQ(expectedOffset, ico.size());
}

// One of the .ico's images as RGBA, the mask's clear pixels fully transparent.
std::vector<std::uint8_t> IcoImageRgba(const std::vector<std::uint8_t>& ico, int image, int size) {
    // size is not read from the entry, so callers must pass the one that belongs to image: 32 for
    // 0, 16 for 1.
    const auto offset = static_cast<std::size_t>(Int32(ico, 6 + 16 * static_cast<std::size_t>(image) + 12));
    const std::size_t colourStride = static_cast<std::size_t>((size * 4 + 31) / 32 * 4);
    const std::size_t maskStride = static_cast<std::size_t>((size + 31) / 32 * 4);
    const std::size_t colours = offset + 40;
    const std::size_t rows = colours + 64;
    // Same layout the first test checks: 40-byte header, 16 four-byte colours, then size colour
    // rows, then the mask.
    const std::size_t mask = rows + colourStride * static_cast<std::size_t>(size);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4));
    for (int y = 0; y < size; ++y) {
        // Output is top-down, so output row y reads stored row size - 1 - y.
        const std::size_t stored = static_cast<std::size_t>(size - 1 - y);
        for (int x = 0; x < size; ++x) {
            const std::uint8_t pair = ico[rows + colourStride * stored + static_cast<std::size_t>(x / 2)];
            // Two pixels per byte, the left one in the high nibble: 0xA3 gives index 10 at even x
            // and 3 at odd x.
            const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            const bool clear =
                (ico[mask + maskStride * stored + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            std::uint8_t* out = &rgba[static_cast<std::size_t>((y * size + x) * 4)];
            const std::size_t colour = colours + static_cast<std::size_t>(index) * 4;  // blue, green, red
            // The table stores blue, green, red; output is red, green, blue, alpha, with every
            // clear pixel all zero so any two transparent pixels compare equal.
            out[0] = clear ? 0 : ico[colour + 2];
            out[1] = clear ? 0 : ico[colour + 1];
            out[2] = clear ? 0 : ico[colour];
            out[3] = clear ? 0 : 255;
        }
    }
    return rgba;
}

TEST(Icon, ThemePngsAreTheIcoPicturesScaledByWholeNumbers) {
    const auto ico = content::ReadBytes(content::DataDir() / "icon.ico");
    const auto large = IcoImageRgba(ico, 0, 32);
    const auto small = IcoImageRgba(ico, 1, 16);
    // The small picture (the letter alone) serves 16 and 48 pixels, the large one the rest.
    const struct {
        int size;
        const std::vector<std::uint8_t>* source;
        int sourceSize;
    } kCases[] = {{16, &small, 16},  {32, &large, 32},  {48, &small, 16},  {64, &large, 32},
                  {128, &large, 32}, {192, &large, 32}, {256, &large, 32}, {512, &large, 32}};
    for (const auto& c : kCases) {
        SCOPED_TRACE("icon-" + std::to_string(c.size) + ".png");
        const std::string path = (content::DataDir() / ("icon-" + std::to_string(c.size) + ".png")).string();
        // The simplified libpng API needs a zeroed png_image with its version set before reading
        // begins.
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
        EXPECT_EQ(png.width, static_cast<png_uint_32>(c.size));
        EXPECT_EQ(png.height, static_cast<png_uint_32>(c.size));
        // Checked before format is overwritten below, which makes libpng expand the colour map to
        // plain RGBA.
        EXPECT_TRUE(png.format & PNG_FORMAT_FLAG_COLORMAP) << "indexed, as the .ico is";
        png.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
        // Row stride 0 asks for packed rows, which the size check below relies on.
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) << png.message;
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(c.size * c.size * 4));

        // Whole-number scale: 48 from 16 gives 3, so PNG pixel (47, 47) is compared with source
        // pixel (15, 15).
        const int factor = c.size / c.sourceSize;
        int wrong = 0;
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                const std::size_t at = static_cast<std::size_t>((y * c.size + x) * 4);
                const std::size_t from =
                    static_cast<std::size_t>(((y / factor) * c.sourceSize + x / factor) * 4);
                const bool clear = (*c.source)[from + 3] == 0;
                // Under a clear source pixel only zero alpha is required, since its colour never
                // shows; opaque pixels must match all four bytes.
                const bool same = clear ? rgba[at + 3] == 0
                                        : std::equal(rgba.begin() + static_cast<std::ptrdiff_t>(at),
                                                     rgba.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                                     c.source->begin() + static_cast<std::ptrdiff_t>(from));
                wrong += same ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ from the .ico's picture";
        EXPECT_EQ(rgba[3], 0) << "the corner shows the desktop";
        // Alpha of the centre pixel; at 16 pixels that is byte (8 * 16 + 8) * 4 + 3 = 547, which
        // must be fully opaque.
        EXPECT_EQ(rgba[static_cast<std::size_t>((c.size / 2 * c.size + c.size / 2) * 4 + 3)], 255);
    }
}

}  // namespace
