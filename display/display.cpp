// Owns the screen: the DirectDraw object, the flip chain, the display palette and the screen clipper.
#include "display/display.h"

#include <cstring>

#include "app/window.h"
#include "display/toolkit.h"

IDirectDraw7* DirectDrawObject = nullptr;
IDirectDrawSurface7* PrimarySurface = nullptr;
IDirectDrawSurface7* BackBuffer = nullptr;
IDirectDrawPalette* DisplayPalette = nullptr;
IDirectDrawClipper* ScreenClipper = nullptr;

void InitDisplay(int width, int height, int bits) {
    // Each step needs the one before; a failure leaves what was made so far, and nobody is told.
    void* created = nullptr;
    if (DirectDrawCreateEx(nullptr, &created, IID_IDirectDraw7, nullptr) != DD_OK) return;
    DirectDrawObject = static_cast<IDirectDraw7*>(created);

    if (DirectDrawObject->SetCooperativeLevel(MainWindow, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) != DD_OK)
        return;
    if (DirectDrawObject->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                         static_cast<DWORD>(bits), 0, 0) != DD_OK)
        return;

    DDSURFACEDESC2 description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    description.dwBackBufferCount = 1;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    if (DirectDrawObject->CreateSurface(&description, &PrimarySurface, nullptr) != DD_OK) return;

    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    if (PrimarySurface->GetAttachedSurface(&caps, &BackBuffer) != DD_OK) return;
    BackBuffer->AddRef();

    PALETTEENTRY black[256];
    std::memset(black, 0, sizeof black);
    if (DirectDrawObject->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, black, &DisplayPalette, nullptr) !=
        DD_OK)
        return;
    if (PrimarySurface->SetPalette(DisplayPalette) != DD_OK) return;

    const RECT screen{0, 0, width, height};
    ScreenClipper = AttachClipper(BackBuffer, 1, &screen);
}

HRESULT FlipScreen() {
    if (!PrimarySurface) return DDERR_GENERIC;
    return PrimarySurface->Flip(nullptr, 0);
}

void ShutdownDisplay() {
    if (!DirectDrawObject) return;
    DirectDrawObject->SetCooperativeLevel(MainWindow, DDSCL_NORMAL);
    DirectDrawObject->Release();
    DirectDrawObject = nullptr;
}

void InstallPalette(const PALETTEENTRY* entries) {
    if (!DirectDrawObject || !entries) return;
    PALETTEENTRY copy[256];
    std::memcpy(copy, entries, sizeof copy);
    IDirectDrawPalette* palette = nullptr;
    if (DirectDrawObject->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, copy, &palette, nullptr) != DD_OK)
        return;
    // The screen holds its own reference; the palette it replaces is let go rather than leaked.
    IDirectDrawPalette* replaced = DisplayPalette;
    DisplayPalette = palette;
    if (PrimarySurface) PrimarySurface->SetPalette(DisplayPalette);
    if (replaced) replaced->Release();
}
