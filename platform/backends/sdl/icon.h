// Owns the window icon's decoding: a .ico file's 4- or 8-bit image into an SDL surface.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

// The image whose width is closest to `preferredWidth`, or null when the file holds none we can read.
SDL_Surface* DecodeIcon(const std::uint8_t* data, std::size_t size, int preferredWidth);
