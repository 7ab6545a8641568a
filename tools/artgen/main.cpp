// Owns artgen's command line: `artgen OUTDIR` writes every picture, font table and the icons there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bars.h"
#include "icon.h"
#include "logo.h"
#include "palette.h"
#include "pcx.h"
#include "scrollfont.h"
#include "smallfont.h"
#include "tables.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "artgen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    const Palette& palette = MainPalette();
    const PcxHeaderFields plain{};
    // The dim font's header records 72 dpi and palette info 1 where the others record 320x200 and 0.
    // Nothing reads these fields; they are simply part of that picture's agreed bytes.
    const PcxHeaderFields dimFontFields{72, 72, 1};

    bool ok = true;
    ok &= WriteFile(dir / "logo.pcx", EncodePcx(DrawLogo(), plain, palette));
    ok &= WriteFile(dir / "bars.pcx", EncodePcx(DrawBars(), plain, palette));
    ok &= WriteFile(dir / "dimfont.pcx",
                    EncodePcx(DrawSmallFont({kWhite, kLightGrey, kDarkGrey}), dimFontFields, palette));
    ok &= WriteFile(dir / "litfont.pcx",
                    EncodePcx(DrawSmallFont({kLitBright, kLitMid, kLitDark}), plain, palette));
    ok &= WriteFile(dir / "scrollfont.pcx", EncodePcx(DrawScrollFont(), plain, palette));
    ok &= WriteFile(dir / "titlefont.bin", EncodeFontTable(TitleFontMetrics()));
    ok &= WriteFile(dir / "scrollfont.bin", EncodeFontTable(ScrollFontMetrics()));
    ok &= WriteFile(dir / "icon.ico", EncodeIcon());
    for (const int size : kIconPngSizes)
        ok &= WriteFile(dir / ("icon-" + std::to_string(size) + ".png"), EncodeIconPng(size));
    return ok ? 0 : 1;
}
