// Owns the PCX writer: the 128-byte header, the run-length pixel stream and the trailing palette.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"
#include "palette.h"

// The header fields that differ between our pictures; everything else is the same in all of them.
struct PcxHeaderFields {
    int horizontalDpi = 320;
    int verticalDpi = 200;
    int paletteInfo = 0;
};

// The whole file. Every row of the canvas is encoded; the header's window follows the canvas size.
std::vector<std::uint8_t> EncodePcx(const Canvas& canvas, const PcxHeaderFields& fields,
                                    const Palette& palette);
