// Owns the scene's pictures: the off-screen surfaces, MainPalette, the PCX decoder and their loading at
// start-up.
#include "scene/assets/scene_resources.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "display/display.h"
#include "display/toolkit.h"
#include "platform/win32.h"
#include "scene/assets/embedded.h"
#include "text/font.h"

ResourcesState Resources;

namespace {

constexpr std::size_t kPixelStreamStart = 128;  // behind the PCX header
constexpr std::uint8_t kRunCode = 192;  // this and above: a run of (code - 192) copies of the next byte

IDirectDrawSurface7* CreateSceneSurface(int width, int height) {
    return CreateOffscreenSurface(width, height, DDSCAPS_SYSTEMMEMORY, 0);
}

}  // namespace

void DecodePcx(std::span<const std::uint8_t> picture, int width, int height, PALETTEENTRY* palette,
               IDirectDrawSurface7* target) {
    BYTE* pixels = LockSurface(target, nullptr);
    const std::size_t size = picture.size();
    std::size_t read = kPixelStreamStart;
    const std::size_t total =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    std::size_t count = 0;
    // The rows of every target are contiguous, so the stream is written straight through without the pitch.
    // The end of the block stops the decoder as surely as the last pixel does; pixels it never reaches keep
    // what they held.
    while (count < total && read < size) {
        const std::uint8_t code = picture[read];
        if (code < kRunCode) {
            if (pixels) pixels[count] = code;
            ++count;
            ++read;
            continue;
        }
        if (read + 1 >= size) {
            read = size;
            break;
        }
        const std::size_t run = std::min<std::size_t>(code - kRunCode, total - count);
        if (pixels) std::memset(pixels + count, picture[read + 1], run);
        count += run;
        read += 2;
    }
    UnlockSurface(target);

    if (!palette) return;
    ++read;  // the palette marker, taken on trust
    for (int entry = 0; entry < 256 && read + 3 <= size; ++entry, read += 3) {
        palette[entry].peRed = picture[read];
        palette[entry].peGreen = picture[read + 1];
        palette[entry].peBlue = picture[read + 2];
        palette[entry].peFlags = PC_NOCOLLAPSE;
    }
}

void LoadSceneResources() {
    Resources.LogoSurface = CreateSceneSurface(PictureWidth, PictureHeight);
    Resources.BarsSurface = CreateSceneSurface(PictureWidth, PictureHeight);
    Resources.ListPanel = CreateSceneSurface(ListPanelWidth, ListPanelHeight);
    for (IDirectDrawSurface7*& strip : Resources.BarStrips)
        strip = CreateSceneSurface(PictureWidth, BarHeight);
    Resources.DimFontSurface = CreateSceneSurface(PictureWidth, PictureHeight);
    Resources.LitFontSurface = CreateSceneSurface(PictureWidth, PictureHeight);
    Resources.ScrollFontSurface = CreateSceneSurface(PictureWidth, PictureHeight);

    DecodePcx(LogoPcx, PictureWidth, PictureHeight, Resources.MainPalette, Resources.LogoSurface);
    DecodePcx(BarsPcx, PictureWidth, PictureHeight, nullptr, Resources.BarsSurface);
    DecodePcx(DimFontPcx, PictureWidth, PictureHeight, nullptr, Resources.DimFontSurface);
    DecodePcx(LitFontPcx, PictureWidth, PictureHeight, nullptr, Resources.LitFontSurface);
    // The scroll font's picture is taller than its surface; the rows below are never needed.
    DecodePcx(ScrollFontPcx, PictureWidth, PictureHeight, nullptr, Resources.ScrollFontSurface);

    Fonts.TitleFont.LoadFontTable(TitleFontTable);
    Fonts.ScrollFont.LoadFontTable(ScrollFontTable);
    Fonts.ScrollFont.Spacing = 0;

    InstallPalette(Resources.MainPalette);
}
