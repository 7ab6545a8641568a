// Owns the scene's pictures: the off-screen surfaces, MainPalette, and their loading at start-up.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ddraw.h"

// Every picture is decoded as 320 x 200.
inline constexpr int PictureWidth = 320;
inline constexpr int PictureHeight = 200;
// The track list is drawn into a panel of its own; only its top rows are ever shown.
inline constexpr int ListPanelWidth = 260;
inline constexpr int ListPanelHeight = 200;
// The bars picture holds four bars of 22 rows, one above the other.
inline constexpr int BarCount = 4;
inline constexpr int BarHeight = 22;

struct ResourcesState {
    IDirectDrawSurface7* LogoSurface = nullptr;
    IDirectDrawSurface7* BarsSurface = nullptr;
    IDirectDrawSurface7* ListPanel = nullptr;
    IDirectDrawSurface7* BarStrips[BarCount] = {};
    IDirectDrawSurface7* DimFontSurface = nullptr;
    IDirectDrawSurface7* LitFontSurface = nullptr;
    IDirectDrawSurface7* ScrollFontSurface = nullptr;
    PALETTEENTRY MainPalette[256] = {};
};
extern ResourcesState Resources;

// Unpacks the first width x height pixels of a 256-colour PCX picture into `target`, whose rows must have no
// gaps, and the palette behind them when one is asked for (every entry flagged PC_NOCOLLAPSE). Trusts the
// picture except for its length: it stops at the end of `picture`, leaving unreached pixels and entries as
// they were.
void DecodePcx(std::span<const std::uint8_t> picture, int width, int height, PALETTEENTRY* palette,
               IDirectDrawSurface7* target);
// Makes the scene's surfaces, decodes the pictures into them, loads the two font tables and puts MainPalette
// on the screen.
void LoadSceneResources();
