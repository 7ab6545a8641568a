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

// Takes the screen over: DirectDraw, the display mode, the flip chain, an all-black palette and the screen's
// clip rectangle, in that order. Registers ShutdownDisplay first, so that every end gives back whatever was
// made; false at the first step that fails.
bool InitDisplay(int width, int height, int bits);
// Shows the back buffer at the next retrace; a refused flip loses that frame and nothing more.
void FlipScreen();
void ShutdownDisplay();
void InstallPalette(const PALETTEENTRY* entries);
