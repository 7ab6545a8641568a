// Owns the screen: the DirectDraw object, the flip chain, the display palette and the screen clipper.
#include "display/display.h"

#include <cstring>

#include "display/toolkit.h"
#include "shell/shell.h"

DisplayState Display;

void ResetDisplayState() {
    Display = DisplayState{};
    Toolkit = ToolkitState{};
}

// Every step reports failure by returning false at once; nothing is undone here, since
// ShutdownDisplay is already registered for every end of the run.
bool InitDisplay(int width, int height, int bits) {
    AtExit(ShutdownDisplay, RunsOn::EveryEnd);
    // Each step needs the one before; a failure leaves what was made so far to ShutdownDisplay.
    void* created = nullptr;
    // DirectDrawCreateEx hands back a void pointer for the interface named by IID_IDirectDraw7, so
    // it is cast to IDirectDraw7 before anything else uses it.
    if (DirectDrawCreateEx(nullptr, &created, IID_IDirectDraw7, nullptr) != DD_OK) return false;
    Display.DirectDrawObject = static_cast<IDirectDraw7*>(created);

    // Exclusive full-screen cooperation on the main window comes before SetDisplayMode, which
    // needs it to change the mode; the refresh rate of 0 leaves the choice to DirectDraw.
    if (Display.DirectDrawObject->SetCooperativeLevel(Window.MainWindow,
                                                      DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE) != DD_OK)
        return false;
    if (Display.DirectDrawObject->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                                 static_cast<DWORD>(bits), 0, 0) != DD_OK)
        return false;

    // One complex flipping primary with a single back buffer; the structure is zeroed and its
    // dwSize set so that DirectDraw accepts it.
    DDSURFACEDESC2 description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    description.dwBackBufferCount = 1;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    if (Display.DirectDrawObject->CreateSurface(&description, &Display.PrimarySurface, nullptr) != DD_OK)
        return false;

    // The back buffer is not created separately: it is found in the chain the primary brought with
    // it, by its back-buffer capability.
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    if (Display.PrimarySurface->GetAttachedSurface(&caps, &Display.BackBuffer) != DD_OK) return false;
    Display.BackBuffer->AddRef();

    // All 256 entries start black, so nothing shows until InstallPalette gives real colours.
    PALETTEENTRY black[256];
    std::memset(black, 0, sizeof black);
    if (Display.DirectDrawObject->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, black,
                                                &Display.DisplayPalette, nullptr) != DD_OK)
        return false;
    if (Display.PrimarySurface->SetPalette(Display.DisplayPalette) != DD_OK) return false;

    // A one-rectangle clip list covering the whole screen, on the back buffer; the result is true
    // only when that clipper was attached.
    const RECT screen{0, 0, width, height};
    Display.ScreenClipper = AttachClipper(Display.BackBuffer, 1, &screen);
    return Display.ScreenClipper != nullptr;
}

void FlipScreen() {
    // With flags of 0 there is no wait flag, and the result of Flip is not looked at.
    if (Display.PrimarySurface) Display.PrimarySurface->Flip(nullptr, 0);
}

void ShutdownDisplay() {
    // A second call, or one after DirectDrawCreateEx failed, finds the pointer null and does
    // nothing.
    if (!Display.DirectDrawObject) return;
    Display.DirectDrawObject->SetCooperativeLevel(Window.MainWindow, DDSCL_NORMAL);
    Display.DirectDrawObject->Release();
    Display.DirectDrawObject = nullptr;
}

void InstallPalette(const PALETTEENTRY* entries) {
    // Before InitDisplay, or given no entries, nothing changes; entries must hold all 256, since
    // 256 are copied.
    if (!Display.DirectDrawObject || !entries) return;
    PALETTEENTRY copy[256];
    std::memcpy(copy, entries, sizeof copy);
    IDirectDrawPalette* palette = nullptr;
    // Each call makes a new palette; if that fails, the current one stays on screen.
    if (Display.DirectDrawObject->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, copy, &palette, nullptr) !=
        DD_OK)
        return;
    // The screen holds its own reference; the palette it replaces is let go rather than leaked.
    IDirectDrawPalette* replaced = Display.DisplayPalette;
    Display.DisplayPalette = palette;
    if (Display.PrimarySurface) Display.PrimarySurface->SetPalette(Display.DisplayPalette);
    if (replaced) replaced->Release();
}
