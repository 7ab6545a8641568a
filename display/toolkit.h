// Owns the surface toolkit: the eight drawing operations every layer of the picture is made with.
#pragma once

#include "platform/ddraw.h"

struct ToolkitState {
    // The lock record every lock fills; one surface is locked at a time.
    DDSURFACEDESC2 LockRecord{};
};
extern ToolkitState Toolkit;

// One way to fail: what makes something hands back what it made, or none, and its caller must look; drawing
// reports nothing, since a refused fill or copy simply leaves that part of the picture out. Drawing into or
// from no surface draws nothing.

// An off-screen surface in the display's format with the given colour key, or none.
[[nodiscard]] IDirectDrawSurface7* CreateOffscreenSurface(int width, int height, DWORD caps, WORD key);
void FillRect(int left, int top, int right, int bottom, BYTE colour, IDirectDrawSurface7* surface);
void BlitKeyed(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int sourceLeft, int sourceTop,
               int sourceRight, int sourceBottom, int destLeft, int destTop, int destRight, int destBottom);
void BlitOpaque(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int sourceLeft, int sourceTop,
                int sourceRight, int sourceBottom, int destLeft, int destTop, int destRight, int destBottom);
// The address of pixel (0, 0), or none when there is no surface or it cannot be locked (the pitch is then 0,
// or left alone without a surface).
[[nodiscard]] BYTE* LockSurface(IDirectDrawSurface7* surface, LONG* pitch);
void UnlockSurface(IDirectDrawSurface7* surface);
void PutPixel(IDirectDrawSurface7* surface, int x, int y, BYTE colour);
// Gives the surface a clip list of the given rectangles; the clipper attached, or none, having made nothing
// that lasts.
[[nodiscard]] IDirectDrawClipper* AttachClipper(IDirectDrawSurface7* surface, int count, const RECT* rects);
