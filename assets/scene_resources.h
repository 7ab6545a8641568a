// Owns the scene's pictures: the off-screen surfaces, MainPalette, and their loading at start-up.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ddraw.h"

extern IDirectDrawSurface7* LogoSurface;
extern IDirectDrawSurface7* BarsSurface;
extern IDirectDrawSurface7* ListPanel;
extern IDirectDrawSurface7* BarStrips[4];
extern IDirectDrawSurface7* DimFontSurface;
extern IDirectDrawSurface7* LitFontSurface;
extern IDirectDrawSurface7* ScrollFontSurface;
extern PALETTEENTRY MainPalette[256];

// Unpacks the first width x height pixels of a 256-colour PCX picture into `target`, whose rows must have no
// gaps, and the palette behind them when one is asked for (every entry flagged PC_NOCOLLAPSE). Trusts the
// picture except for its length: it stops at the end of `picture`, leaving unreached pixels and entries as
// they were.
void DecodePcx(std::span<const std::uint8_t> picture, int width, int height, PALETTEENTRY* palette,
               IDirectDrawSurface7* target);
void LoadSceneResources();
