// Owns the surface toolkit: the eight drawing operations every layer of the picture is made with.
#pragma once

#include "platform/ddraw.h"

struct ToolkitState {
    // The lock record every lock fills; one surface is locked at a time.
    DDSURFACEDESC2 LockRecord{};
};
extern ToolkitState Toolkit;

IDirectDrawSurface7* CreateOffscreenSurface(int width, int height, DWORD caps, WORD key);
bool FillRect(int left, int top, int right, int bottom, BYTE colour, IDirectDrawSurface7* surface);
HRESULT BlitKeyed(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int sourceLeft,
                  int sourceTop, int sourceRight, int sourceBottom, int destLeft, int destTop, int destRight,
                  int destBottom);
HRESULT BlitOpaque(IDirectDrawSurface7* source, IDirectDrawSurface7* destination, int sourceLeft,
                   int sourceTop, int sourceRight, int sourceBottom, int destLeft, int destTop, int destRight,
                   int destBottom);
BYTE* LockSurface(IDirectDrawSurface7* surface, LONG* pitch);
bool UnlockSurface(IDirectDrawSurface7* surface);
void PutPixel(IDirectDrawSurface7* surface, int x, int y, BYTE colour);
IDirectDrawClipper* AttachClipper(IDirectDrawSurface7* surface, int count, const RECT* rects);
