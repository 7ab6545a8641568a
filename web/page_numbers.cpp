// Owns lumetra-numbers.js, the program's own numbers the page needs, written by the build from the program's
// headers so the page never keeps a copy of its own: the keys the program reads, where the titles are on its
// screen, how many there are, the scroller's speeds, the flags modules are loaded with, and of the mix the
// change that plays a module and the length of its ramps.
//   node lumetra-page-numbers.js OUTPUT
#include <cstdio>

#include "music/module_player.h"
#include "platform/backend.h"
#include "platform/dinput.h"
#include "platform/mixer.h"
#include "scene/jukebox/catalogue.h"
#include "scene/scroller.h"
#include "scene/track_list.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: lumetra-page-numbers OUTPUT\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(
        out,
        "// Written by the build (web/page_numbers.cpp): the program's own numbers, as its headers have "
        "them.\n\n"
        "// The DirectInput codes of the keys the program reads, by KeyboardEvent.code.\n"
        "export const DIK = { Escape: %d, Space: %d, ArrowUp: %d, ArrowLeft: %d, ArrowRight: %d, "
        "ArrowDown: %d };\n\n"
        "// The titles on the program's screen: how many, the first one's top row, the rows from one to "
        "the next.\n"
        "export const TITLE_COUNT = %d;\n"
        "export const TITLE_TOP = %d;\n"
        "export const TITLE_STEP = %d;\n\n"
        "// The scroller's speeds, as the keys move it.\n"
        "export const SLOWEST_SCROLL = %d;\n"
        "export const FASTEST_SCROLL = %d;\n\n"
        "// The flags the program loads every module with.\n"
        "export const MODULE_LOAD_FLAGS = %u;\n\n"
        "// The change of the mix that starts a module playing (as the web backend numbers them), and how\n"
        "// long the mix ramps a module in or out.\n"
        "export const MIX_PLAY = %d;\n"
        "export const MIX_RAMP_MS = %d;\n",
        DIK_ESCAPE, DIK_SPACE, DIK_UP, DIK_LEFT, DIK_RIGHT, DIK_DOWN, TrackCount, TitleListTop, TitleRowStep,
        SlowestScrollSpeed, FastestScrollSpeed, static_cast<unsigned>(ModuleLoadFlags),
        static_cast<int>(MixChange::Kind::Play), Mixer::kRampMs);
    return std::fclose(out) == 0 ? 0 : 1;
}
