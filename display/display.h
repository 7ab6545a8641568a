// Owns the screen: the DirectDraw object, the 320x240x8 flip chain, the display palette and the clip
// rectangle that keeps drawing into the back buffer on screen.
#pragma once

#include "platform/ddraw.h"

inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 240;
inline constexpr int ScreenBits = 8;

struct DisplayState {
    IDirectDraw7* DirectDrawObject = nullptr;
    IDirectDrawSurface7* PrimarySurface = nullptr;
    IDirectDrawSurface7* BackBuffer = nullptr;
    IDirectDrawPalette* DisplayPalette = nullptr;
    IDirectDrawClipper* ScreenClipper = nullptr;
};
extern DisplayState Display;

// The screen's and the toolkit's state as a new process has it.
void ResetDisplayState();

void InitDisplay(int width, int height, int bits);
HRESULT FlipScreen();
void ShutdownDisplay();
void InstallPalette(const PALETTEENTRY* entries);
