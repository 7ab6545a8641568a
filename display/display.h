// Owns the screen: the DirectDraw object, the 320x240x8 flip chain, the display palette and the clip
// rectangle that keeps drawing into the back buffer on screen.
#pragma once

#include "platform/ddraw.h"

extern IDirectDraw7* DirectDrawObject;
extern IDirectDrawSurface7* PrimarySurface;
extern IDirectDrawSurface7* BackBuffer;
extern IDirectDrawPalette* DisplayPalette;
extern IDirectDrawClipper* ScreenClipper;

void InitDisplay(int width, int height, int bits);
HRESULT FlipScreen();
void ShutdownDisplay();
void InstallPalette(const PALETTEENTRY* entries);
