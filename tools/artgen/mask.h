// Owns one-bit shapes: reading them from string art, smoothing them up to twice the size, and the
// neighbourhood questions the shaders ask.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct Mask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;

    Mask() = default;
    Mask(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>(w) * h, 0) {}

    // Anything outside the mask counts as empty, which is what edge and outline tests want.
    bool On(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               bits[static_cast<std::size_t>(y) * width + x] != 0;
    }
    void Set(int x, int y, bool on) {
        if (x >= 0 && y >= 0 && x < width && y < height) bits[static_cast<std::size_t>(y) * width + x] = on;
    }
};

// Rows of string art: '#' is ink, anything else is empty. The widest row sets the width.
Mask MaskFromArt(std::span<const std::string_view> rows);

// Doubles a shape with the Scale2x rule: straight edges stay straight and one-step staircases
// become clean diagonals, so art drawn at half size comes out crisp instead of blocky.
Mask Scale2x(const Mask& in);

// True when the pixel is empty but touches ink in any of its eight neighbours.
bool TouchesInk(const Mask& m, int x, int y);
// The mask grown by its one-pixel outline, one pixel larger on every side: pixel (x, y) of `m` is at
// (x + 1, y + 1) of the result.
Mask Outlined(const Mask& m);

// How deep a pixel lies behind an edge facing the upper left (light) or the lower right (shade):
// 1 on the edge itself, up to `reach`; 0 when no such edge is within reach.
int LitEdgeDepth(const Mask& m, int x, int y, int reach);
int ShadedEdgeDepth(const Mask& m, int x, int y, int reach);

// Copies `shape` into `into` with its top-left corner at (x, y).
void Stamp(Mask& into, const Mask& shape, int x, int y);
