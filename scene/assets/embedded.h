// Owns the data blocks compiled into the program, laid one after another in this order.
#pragma once

#include <cstdint>
#include <span>

extern const std::span<const std::uint8_t> LogoPcx;
extern const std::span<const std::uint8_t> ScrollText;
extern const std::span<const std::uint8_t> BarsPcx;
extern const std::span<const std::uint8_t> DimFontPcx;
extern const std::span<const std::uint8_t> LitFontPcx;
extern const std::span<const std::uint8_t> ScrollFontPcx;
extern const std::span<const std::uint8_t> TitleFontTable;
extern const std::span<const std::uint8_t> ScrollFontTable;
