// Owns writing a 16-colour picture as a PNG file: the icon sizes a desktop asks for.
#pragma once

#include <cstdint>
#include <vector>

struct PngColour {
    std::uint8_t r, g, b;
};

// `indices` holds width x height colour numbers below 16, top row first. Colour 0 is fully transparent.
// The data is stored, not compressed, so the bytes depend on nothing but the picture.
std::vector<std::uint8_t> EncodePng16(int width, int height, const std::vector<std::uint8_t>& indices,
                                      const PngColour (&palette)[16]);
