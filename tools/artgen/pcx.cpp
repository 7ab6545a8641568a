// Owns the PCX writer. The decoder on the other side trusts the stream completely, so the encoder
// keeps to the strictest habits: no run longer than 63, none across a row end, none of count 0.
#include "pcx.h"

#include <algorithm>

namespace {

void PutWord(std::vector<std::uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>(value & 0xff);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
}

void EncodeRow(std::vector<std::uint8_t>& out, const std::uint8_t* row, int width) {
    int x = 0;
    while (x < width) {
        const std::uint8_t value = row[x];
        int run = 1;
        while (x + run < width && run < 63 && row[x + run] == value) ++run;
        // A lone pixel below 192 is its own code byte; anything else needs a run, even of one.
        if (run == 1 && value < 192) {
            out.push_back(value);
        } else {
            out.push_back(static_cast<std::uint8_t>(192 + run));
            out.push_back(value);
        }
        x += run;
    }
}

}  // namespace

std::vector<std::uint8_t> EncodePcx(const Canvas& canvas, const PcxHeaderFields& fields,
                                    const Palette& palette) {
    std::vector<std::uint8_t> out(128, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version: 256-colour palette at the end
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel
    PutWord(out, 4, 0);
    PutWord(out, 6, 0);
    PutWord(out, 8, canvas.width - 1);
    PutWord(out, 10, canvas.height - 1);
    PutWord(out, 12, fields.horizontalDpi);
    PutWord(out, 14, fields.verticalDpi);
    // Bytes 16..63 (the 16-colour header palette) and 64 (reserved) stay zero.
    out[65] = 1;  // planes
    PutWord(out, 66, canvas.width);
    PutWord(out, 68, fields.paletteInfo);
    // Screen size and filler stay zero.

    for (int y = 0; y < canvas.height; ++y) {
        EncodeRow(out, canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.width, canvas.width);
    }
    out.push_back(12);
    for (const Rgb& c : palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}
