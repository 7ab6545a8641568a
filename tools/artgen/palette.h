// Owns MainPalette: the 256 colours every picture carries, and where each ramp lives in it.
#pragma once

#include <array>
#include <cstdint>

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::array<Rgb, 256>;

// Fixed entries the scene draws with directly.
inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint8_t kLightGrey = 7;
inline constexpr std::uint8_t kDarkGrey = 8;
inline constexpr std::uint8_t kWhite = 15;
inline constexpr std::uint8_t kLitBright = 34;
inline constexpr std::uint8_t kLitMid = 40;
inline constexpr std::uint8_t kLitDark = 46;
inline constexpr std::uint8_t kBarsFiller = 255;

// Ramps. "Down" ramps run from bright to dark; the metal ramps run from the top of a letter to its
// bottom, so a row of lettering picks its colour by height alone.
inline constexpr std::uint8_t kGreyRamp = 16;      // 16, neutral greys, white down to near black
inline constexpr std::uint8_t kRedRamp = 32;       // 16, down
inline constexpr std::uint8_t kSteelRamp = 48;     // 16, blue-grey, down: outlines and shadows
inline constexpr std::uint8_t kYellowRamp = 64;    // 16, down
inline constexpr std::uint8_t kGoldFace = 80;      // 16, top to bottom
inline constexpr std::uint8_t kGreenRamp = 96;     // 16, down
inline constexpr std::uint8_t kChromeFace = 112;   // 32, top to bottom
inline constexpr std::uint8_t kBlueRamp = 144;     // 16, down
inline constexpr std::uint8_t kChromeLight = 160;  // 16, top to bottom: faces turned to the light
inline constexpr std::uint8_t kChromeDark = 176;   // 16, top to bottom: faces turned away
inline constexpr std::uint8_t kGoldLight = 192;    // 8, top to bottom
inline constexpr std::uint8_t kGoldDark = 200;     // 8, top to bottom
inline constexpr std::uint8_t kPurpleRamp = 208;   // 16, down
inline constexpr std::uint8_t kCyanRamp = 224;     // 16, down
inline constexpr std::uint8_t kEmberRamp = 240;    // 15, down

const Palette& MainPalette();
