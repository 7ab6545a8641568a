// Pins the program's start-up as WinMain runs it: the black first frame under the program's own colours with
// everything set up behind it, and, for each start-up failure, its text, its box on a desktop given back, and
// the sound library freed once and touched no more.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bass_trace.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "support/headless_display.h"
#include "support/sound.h"

namespace {

int RunProgram() {
    return WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
}

std::vector<std::string> calls;

// How the program left the desktop when it ended, on one line of stderr for a death test to match whole.
void ReportEnd(int) {
    std::string line = "box:";
    for (const auto& box : headless::MessageBoxes()) line += " [" + box.caption + "|" + box.text + "]";
    line += headless::WindowOpen() ? ", window open" : ", window gone";
    line += headless::Fullscreen() || Display.DirectDrawObject ? ", display held" : ", display given back";
    line += ", calls:";
    for (const auto& call : calls) line += " [" + call + "]";
    std::fprintf(stderr, "%s\n", line.c_str());
}

// A class of the program's name already there, so that the program's own registration is refused.
void TakeTheClassName() {
    WNDCLASSA taken{};
    taken.lpfnWndProc = DefWindowProcA;
    taken.lpszClassName = "FullScreen";
    ASSERT_NE(RegisterClassA(&taken), 0);
}

struct Failure {
    const char* name;
    std::function<void()> arrange;
    const char* text;
    const char* calls;  // a pattern of the sound library's calls, in order
};

// Before the music starts the library is freed all the same (it comes with the program), and nothing else is
// asked of it; once it has started, what failed is the last thing asked before the free.
TEST(StartUpDeathTest, EachFailureIsSaidInABoxOnTheDesktopAndFreesTheSoundLibraryOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sound_test::ScratchDir empty{"no-mods"};
    const Failure failures[] = {
        {"the window class", TakeTheClassName, "RegisterClass failed", "\\[BASS_Free\\(\\) = 0\\]"},
        {"the window", [] { headless::SetDisplayAvailable(false); }, "CreateWindowEx Failed",
         "\\[BASS_Free\\(\\) = 0\\]"},
        {"the sound device", [] { headless::SetAudioAvailable(false); }, "Bassmod: Can't initialize device",
         "\\[BASS_Init\\(-1, 44100, 2, desktop\\) = 0\\] \\[BASS_Free\\(\\) = 0\\]"},
        {"the first module", [&empty] { std::filesystem::current_path(empty.path()); },
         "Could not load music",
         "\\[BASS_Init\\(-1, 44100, 2, desktop\\) = 1\\] \\[BASS_Start\\(\\) = 1\\] "
         "\\[BASS_MusicLoad\\(0, \"mods\\\\River.mod\", 0, 0, 277\\) = 0\\] \\[BASS_Free\\(\\) = 1\\]"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EXIT(
            {
                testing_support::FreshRun();
                f.arrange();
                calls.clear();
                SetBassCallLog(&calls);
                headless::SetExitHook(ReportEnd);
                RunProgram();
            },
            testing::ExitedWithCode(1),
            std::string("lumetra: ") + f.text + "\nbox: \\[I say:\\|" + f.text +
                "\\], window gone, display given back, calls: " + f.calls + "\n$");
    }
}

// The start-up as a whole, seen at its first frame: all black, though the program's colours are on the
// screen, and behind it the keyboard, the pictures, the bar strips, the jukebox, the scroller and the stars
// ready.
TEST(StartUp, TheFirstFrameIsBlackUnderMainPaletteWithEverythingReadyBehindIt) {
    testing_support::FreshRun();
    struct First {
        int frames = 0;
        std::vector<std::uint8_t> pixels;
        std::vector<PALETTEENTRY> palette;
        bool cursorHidden = false;
        bool ready = false;
        std::uint64_t atThirds = 0;
    } first;
    headless::SetFrameSink([&first](const PresentedFrame& frame) {
        if (first.frames++ > 0) {
            headless::RequestClose();  // the loop has begun: end the run through its normal shut-down
            return;
        }
        for (int y = 0; y < frame.height; ++y) {
            const std::uint8_t* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch;
            first.pixels.insert(first.pixels.end(), row, row + frame.width);
        }
        first.palette.assign(frame.palette, frame.palette + 256);
        first.cursorHidden = !headless::CursorVisible();
        first.atThirds = headless::NowThirds();
        // The last strip holds the red bar, the scroller its start speed, the first star its place.
        const auto strip = testing_support::Pixels(Resources.BarStrips[3], 320, 22);
        first.ready = Input.KeyboardDevice && Catalogue.TrackList[0].Playing == 1 &&
                      Scroller.ScrollSpeed == 4 && Starfield.Stars[0].X == 42 &&
                      Starfield.Stars[0].Y == 228 && strip[320 * 10] == 32;
    });

    // The sound's last block, the ramp down as the library is freed, still finds the display held: the end
    // stops the music before it gives the screen back.
    bool displayHeldAtTheLastSound = false;
    headless::SetAudioSink([&displayHeldAtTheLastSound](const std::int16_t*, int) {
        displayHeldAtTheLastSound = headless::Fullscreen();
    });

    EXPECT_EQ(RunProgram(), 0);
    headless::SetFrameSink(nullptr);
    headless::SetAudioSink(nullptr);

    ASSERT_GE(first.frames, 2);
    EXPECT_EQ(first.pixels, std::vector<std::uint8_t>(320 * 240, 0));
    ASSERT_EQ(first.palette.size(), 256u);
    EXPECT_EQ(std::memcmp(first.palette.data(), Resources.MainPalette, sizeof Resources.MainPalette), 0);
    EXPECT_EQ(first.palette[0].peRed | first.palette[0].peGreen | first.palette[0].peBlue, 0);
    EXPECT_TRUE(first.cursorHidden);
    EXPECT_TRUE(first.ready);
    EXPECT_EQ(first.atThirds, 0u) << "start-up itself takes no time";
    EXPECT_GT(headless::SamplesRendered(), 0u);
    EXPECT_TRUE(displayHeldAtTheLastSound);
    EXPECT_FALSE(headless::Fullscreen()) << "the normal end gives the display back";
}

}  // namespace
