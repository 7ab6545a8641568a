// Owns the program icon: one .ico file holding a 32x32 and a 16x16 picture of 16 colours.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::uint8_t> EncodeIcon();
