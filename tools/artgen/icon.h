// Owns the program icon: one .ico file holding a 32x32 and a 16x16 picture of 16 colours, and the same
// pictures as PNG files in the sizes a desktop's icon theme asks for.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::uint8_t> EncodeIcon();

// The icon theme's sizes, and 192 and 512 for the browser build's home-screen icon and media controls. Each
// is the 16 or 32 pixel picture scaled by a whole number, pixels kept square: 16 and 48 from the 16 pixel
// one (letter only), the rest from the 32 pixel one.
inline constexpr int kIconPngSizes[] = {16, 32, 48, 64, 128, 192, 256, 512};
// The PNG of one of kIconPngSizes; empty for any other size.
std::vector<std::uint8_t> EncodeIconPng(int size);
