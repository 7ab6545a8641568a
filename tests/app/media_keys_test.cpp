// Pins the platform's next and previous title against the whole program: the keys the platform gives it go
// through the program's own key rules, whatever a person presses around them, and the picture shows the
// result -- the selection moved by one and that title playing, red.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bass_trace.h"
#include "platform/dinput.h"
#include "platform/headless.h"
#include "platform/instance.h"
#include "platform/key_commands.h"
#include "scene/frame_step.h"
#include "scene/jukebox/catalogue.h"
#include "scene/scroller.h"
#include "scene/track_list.h"
#include "support/headless_display.h"

namespace {

using testing_support::FreshRun;

enum class Order { Next, Previous };

struct Held {
    int fromMs;
    int toMs;
    BYTE key;
};

struct Case {
    const char* name;
    std::vector<Held> person;                     // keys a person holds, by frame time
    std::vector<std::pair<int, Order>> commands;  // commands given, by frame time
    int selected;                                 // where the run ends: the selection, the title playing
    int switches;                                 // modules loaded after the start-up's
    int speedSteps = 0;                           // the scroller's speed changes by Left and Right
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

constexpr int kEndMs = 9000;  // Escape: the closing sequence, and the end

// How many pixels of each title's row are in the lit font's colours in a presented frame: the playing title's
// red ink (the bars that swing behind the titles have colours of their own).
std::array<int, TrackCount> RedInk(const PresentedFrame& frame) {
    std::array<int, TrackCount> red{};
    for (int i = 0; i < TrackCount; ++i)
        for (int y = TitleListTop + TitleRowStep * i; y < TitleListTop + TitleRowStep * i + 13; ++y)
            for (int x = 30; x < 290; ++x) {
                const std::uint8_t index = frame.pixels[y * frame.pitch + x];
                const PALETTEENTRY& c = frame.palette[index];
                const bool lit = index == 34 || index == 40 || index == 46;
                red[static_cast<std::size_t>(i)] += lit && c.peRed > 150 && c.peGreen < 60 && c.peBlue < 60;
            }
    return red;
}

class MediaCommands : public ::testing::TestWithParam<Case> {};

TEST_P(MediaCommands, GoThroughTheProgramsKeyRulesAndShowInThePicture) {
    const Case& c = GetParam();
    FreshRun();
    KeyCommands commands;
    std::size_t given = 0;
    headless::SetKeySource([&](BYTE* state) {
        const int now = static_cast<int>(Frame.FrameTime);
        if (now >= kEndMs) {
            state[DIK_ESCAPE] = 0x80;
            return;
        }
        for (const Held& held : c.person)
            if (now >= held.fromMs && now < held.toMs) state[held.key] = 0x80;
        for (; given < c.commands.size() && c.commands[given].first <= now; ++given)
            c.commands[given].second == Order::Next ? commands.Next() : commands.Previous();
        commands.AtRead(state, headless::NowThirds() / 3);
    });
    std::array<int, TrackCount> lastRed{};
    headless::SetFrameSink([&](const PresentedFrame& frame) {
        if (Frame.FrameTime < kEndMs - 100 && Frame.FrameTime > kEndMs - 200) lastRed = RedInk(frame);
    });
    std::vector<std::string> calls;
    SetBassCallLog(&calls);
    const int startSpeed = Scroller.ScrollSpeed;
    int speedSteps = 0;
    int lastSpeed = startSpeed;
    headless::SetAudioSink([&](const std::int16_t*, int) {
        if (Scroller.ScrollSpeed != lastSpeed) ++speedSteps;
        lastSpeed = Scroller.ScrollSpeed;
    });

    EXPECT_EQ(WinMain(&ProgramInstance, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT), 0);
    SetBassCallLog(nullptr);

    EXPECT_FALSE(commands.Waiting()) << "every key given";
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, c.selected);
    EXPECT_EQ(Catalogue.JukeboxState.PlayingIndex, c.selected);
    int loads = 0;
    for (const std::string& call : calls) loads += call.rfind("BASS_MusicLoad(", 0) == 0;
    EXPECT_EQ(loads - 1, c.switches) << "one switch for a run of commands";
    EXPECT_EQ(speedSteps, c.speedSteps);

    // Near the end: the title playing is red, and no other.
    for (int i = 0; i < TrackCount; ++i) {
        if (i == c.selected)
            EXPECT_GT(lastRed[static_cast<std::size_t>(i)], 150) << "title " << i;
        else
            EXPECT_EQ(lastRed[static_cast<std::size_t>(i)], 0) << "title " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jukebox, MediaCommands,
    ::testing::Values(
        Case{"Next", {}, {{6000, Order::Next}}, 1, 1},
        Case{"PreviousAtTheFirstTitlePlaysItAgain", {}, {{6000, Order::Previous}}, 0, 1},
        Case{"TwoNextsAtOnceMoveTwoAndPlayOnce", {}, {{6000, Order::Next}, {6010, Order::Next}}, 2, 1},
        Case{"NextAndPreviousCancelOut", {}, {{6000, Order::Next}, {6000, Order::Previous}}, 0, 1},
        // The person's Down is taken at once; the command comes in the wait after it and still moves one.
        Case{"NextInTheWaitAfterAPersonsDown", {{5995, 6095, DIK_DOWN}}, {{6050, Order::Next}}, 2, 1},
        // Held a second: the scroller speeds up five times, then the command's keys come.
        Case{"NextWhileAPersonHoldsLeft", {{6000, 7000, DIK_LEFT}}, {{6100, Order::Next}}, 1, 1, 5},
        // The person's Space plays the first title again; the command plays the next one after it.
        Case{"NextJustAfterAPersonsSpace", {{6000, 6050, DIK_SPACE}}, {{6020, Order::Next}}, 1, 2}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
