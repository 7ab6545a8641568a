// Owns the 8-bit canvas that every picture is painted on before it is encoded.
#pragma once

#include <cstdint>
#include <vector>

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row after row, one palette index each

    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::uint8_t At(int x, int y) const { return Inside(x, y) ? pixels[Index(x, y)] : 0; }
    // Painting outside the canvas is silently dropped, so shapes may be placed near the edges.
    void Put(int x, int y, std::uint8_t index) {
        if (Inside(x, y)) pixels[Index(x, y)] = index;
    }

  private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};
