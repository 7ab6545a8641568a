// Fuzzes the PCX decoder with arbitrary bytes: it must never read past its input or write past its surface.
#include <cstddef>
#include <cstdint>
#include <span>

#include "scene/assets/scene_resources.h"
#include "support/headless_display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static IDirectDrawSurface7* target = [] {
        testing_support::StartHeadlessDisplay();
        return CreateOffscreenSurface(320, 200, DDSCAPS_SYSTEMMEMORY, 0);
    }();
    // The first byte picks the picture's size, so small pictures get cut runs at their end too.
    const int width = size ? 1 + data[0] % 320 : 320;
    const int height = size > 1 ? 1 + data[1] % 200 : 200;
    PALETTEENTRY palette[256];
    DecodePcx(std::span<const std::uint8_t>(data, size), width, height, palette, target);
    return 0;
}
