// Pins the keyboard: the device set-up, which one key acts when several are down, the bounds, the wait of a
// little over 200 ms after every action, and what Space and Escape change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bass_trace.h"
#include "support/scene_startup.h"

using namespace scene_testing;

namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override { StartScene(); }

    struct Outcome {
        int selected;
        int playing;
        int speed;
        int phase;
    };
    static Outcome Now() {
        return {Catalogue.JukeboxState.SelectedIndex, Catalogue.JukeboxState.PlayingIndex,
                Scroller.ScrollSpeed, Frame.TransitionPhase};
    }
};

TEST_F(KeyboardTest, TheDeviceIsSetUpAndReadEachCall) {
    ASSERT_NE(Input.KeyboardDevice, nullptr) << "set up at start-up";
    Press({DIK_SPACE});
    PollKeyboard();
    EXPECT_EQ(Keyboard.KeyState[DIK_SPACE], 0x80);
    ReleaseAll();
    PollKeyboard();
    EXPECT_EQ(Keyboard.KeyState[DIK_SPACE], 0);

    // Without a device every key reads as up.
    Press({DIK_SPACE});
    Input = InputState{};
    Keyboard.KeyState[DIK_DOWN] = 0x80;
    PollKeyboard();
    EXPECT_EQ(Keyboard.KeyState[DIK_SPACE], 0);
    EXPECT_EQ(Keyboard.KeyState[DIK_DOWN], 0);
}

TEST_F(KeyboardTest, SetUpFailsWithoutAWindow) {
    Window.MainWindow = nullptr;
    Input = InputState{};
    EXPECT_FALSE(InitKeyboard());  // what it made goes with the run, as with the program's process
}

TEST_F(KeyboardTest, OnlyBitSevenCounts) {
    headless::SetKeySource([](BYTE* state) { state[DIK_DOWN] = 0x7F; });
    HandleKeys(0.0f);
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, 0);
    EXPECT_EQ(Keyboard.KeyWaitState, KeyReady);
}

struct PriorityCase {
    const char* name;
    std::vector<BYTE> keys;
    int selected, speed, phase, playing;
};

void PrintTo(const PriorityCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyPriority : public KeyboardTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(KeyPriority, OnlyTheFirstKeyDownInOrderActs) {
    const PriorityCase c = GetParam();
    Catalogue.JukeboxState.SelectedIndex = 4;
    Frame.TransitionPhase = PhaseRunning;
    KeysDown() = std::set<BYTE>(c.keys.begin(), c.keys.end());
    HandleKeys(1000.0f);
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, c.selected);
    EXPECT_EQ(Scroller.ScrollSpeed, c.speed);
    EXPECT_EQ(Frame.TransitionPhase, c.phase);
    EXPECT_EQ(Catalogue.JukeboxState.PlayingIndex, c.playing);
    EXPECT_EQ(Keyboard.KeyWaitState, KeyWaiting);
    EXPECT_EQ(Keyboard.KeyStampMs, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPriority,
    ::testing::Values(PriorityCase{"DownBeatsUp", {DIK_DOWN, DIK_UP}, 5, 4, 1, 0},
                      PriorityCase{"UpBeatsLeft", {DIK_UP, DIK_LEFT, DIK_SPACE}, 3, 4, 1, 0},
                      PriorityCase{"LeftBeatsRight", {DIK_LEFT, DIK_RIGHT}, 4, 5, 1, 0},
                      PriorityCase{"RightBeatsEscape", {DIK_RIGHT, DIK_ESCAPE}, 4, 3, 1, 0},
                      PriorityCase{"ArrowBeatsSpace", {DIK_DOWN, DIK_SPACE}, 5, 4, 1, 0},
                      PriorityCase{"EscapeBeatsSpace", {DIK_ESCAPE, DIK_SPACE}, 4, 4, 3, 0},
                      PriorityCase{"SpaceAlone", {DIK_SPACE}, 4, 4, 1, 4}),
    [](const auto& param) { return param.param.name; });

struct BoundCase {
    const char* name;
    BYTE key;
    int selected, speed;
};

void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyBound : public KeyboardTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(KeyBound, AtTheBoundNothingChangesButTheWaitStillStarts) {
    const BoundCase c = GetParam();
    Catalogue.JukeboxState.SelectedIndex = c.selected;
    Scroller.ScrollSpeed = static_cast<std::uint8_t>(c.speed);
    Press({c.key});
    HandleKeys(50.0f);
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, c.selected);
    EXPECT_EQ(Scroller.ScrollSpeed, c.speed);
    EXPECT_EQ(Keyboard.KeyWaitState, KeyWaiting);
    // The wait holds off an opposite key pressed within it.
    Press({DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT});
    KeysDown().erase(c.key);
    HandleKeys(150.0f);
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, c.selected);
    EXPECT_EQ(Scroller.ScrollSpeed, c.speed);
}

INSTANTIATE_TEST_SUITE_P(Bounds, KeyBound,
                         ::testing::Values(BoundCase{"DownAtNine", DIK_DOWN, 9, 4},
                                           BoundCase{"UpAtZero", DIK_UP, 0, 4},
                                           BoundCase{"LeftAtTen", DIK_LEFT, 3, 10},
                                           BoundCase{"RightAtOne", DIK_RIGHT, 3, 1}),
                         [](const auto& param) { return param.param.name; });

TEST_F(KeyboardTest, HeldDownStepsOnTheFrameAfterTheWaitEnds) {
    // Frames 10 ms apart: act at 0; the wait ends at 210 (more than 200); the next action is at 220.
    Press({DIK_DOWN});
    std::vector<int> stepsAt;
    for (int t = 0; t <= 2500; t += 10) {
        const int before = Catalogue.JukeboxState.SelectedIndex;
        HandleKeys(static_cast<float>(t));
        if (Catalogue.JukeboxState.SelectedIndex != before) stepsAt.push_back(t);
    }
    EXPECT_EQ(stepsAt, (std::vector<int>{0, 220, 440, 660, 880, 1100, 1320, 1540, 1760}));
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, 9);
}

TEST_F(KeyboardTest, ExactlyTwoHundredIsNotEnoughAndTheStampIsTruncated) {
    Press({DIK_LEFT});
    HandleKeys(10.7f);  // stamp 10
    EXPECT_EQ(Keyboard.KeyStampMs, 10);
    HandleKeys(210.0f);
    EXPECT_EQ(Keyboard.KeyWaitState, KeyWaiting) << "exactly 200 ms";
    HandleKeys(210.5f);
    EXPECT_EQ(Keyboard.KeyWaitState, KeyReady) << "200.5 ms since the truncated stamp";
    EXPECT_EQ(Scroller.ScrollSpeed, 5) << "the call that ends the wait looks at no key";
    HandleKeys(211.0f);
    EXPECT_EQ(Scroller.ScrollSpeed, 6);
}

TEST_F(KeyboardTest, SpaceMovesThePlayingMarkToTheSelectionBeforeLoading) {
    Catalogue.JukeboxState.SelectedIndex = 6;
    Press({DIK_SPACE});
    std::vector<std::string> calls;
    SetBassCallLog(&calls);
    HandleKeys(0.0f);
    SetBassCallLog(nullptr);
    // The playing module is freed, and the selected entry's path handed to the sound library as it stands.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("BASS_MusicFree(", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("BASS_MusicLoad(0, \"mods/Lskylane.mod\", 0, 0, 277)", 0), 0u) << calls[1];
    EXPECT_EQ(Catalogue.JukeboxState.PlayingIndex, 6);
    for (int i = 0; i < TrackCount; ++i) EXPECT_EQ(Catalogue.TrackList[i].Playing, i == 6 ? 1 : 0) << i;
    EXPECT_EQ(Keyboard.KeyWaitState, KeyWaiting);

    // Again on the title that already plays: the flags end as they were.
    HandleKeys(300.0f);
    HandleKeys(301.0f);
    EXPECT_EQ(Catalogue.JukeboxState.PlayingIndex, 6);
    for (int i = 0; i < TrackCount; ++i) EXPECT_EQ(Catalogue.TrackList[i].Playing, i == 6 ? 1 : 0) << i;

    // Moving the selection touches neither the playing index nor a flag.
    Press({DIK_UP});
    HandleKeys(600.0f);  // only ends the wait
    HandleKeys(601.0f);
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, 5);
    EXPECT_EQ(Catalogue.JukeboxState.PlayingIndex, 6);
    EXPECT_EQ(Catalogue.TrackList[6].Playing, 1);
    EXPECT_EQ(Catalogue.TrackList[5].Playing, 0);
}

TEST_F(KeyboardTest, EscapeClosesFromEveryPhaseAndAgainOnlyStartsAWait) {
    for (int phase : {PhaseOpening, PhaseRunning, PhaseClosing}) {
        Frame.TransitionPhase = phase;
        Keyboard.KeyWaitState = KeyReady;
        Press({DIK_ESCAPE});
        HandleKeys(0.0f);
        EXPECT_EQ(Frame.TransitionPhase, PhaseClosing) << phase;
        EXPECT_EQ(Keyboard.KeyWaitState, KeyWaiting) << phase;
    }
    // Navigation goes on during the closing sequence.
    Press({DIK_DOWN});
    HandleKeys(201.0f);
    HandleKeys(202.0f);
    EXPECT_EQ(Catalogue.JukeboxState.SelectedIndex, 1);
}

TEST_F(KeyboardTest, AKeyUpAgainBeforeTheNextFrameIsNeverSeen) {
    // The keyboard is read as a state once a frame: a tap between two reads leaves nothing behind.
    int reads = 0;
    headless::SetKeySource([&reads](BYTE* state) {
        ++reads;
        (void)state;  // the tap went down and up between this read and the last
    });
    for (int t = 0; t < 100; t += 16) HandleKeys(static_cast<float>(t));
    EXPECT_EQ(reads, 7);
    EXPECT_EQ(Now().selected, 0);
    EXPECT_EQ(Keyboard.KeyWaitState, KeyReady);
}

}  // namespace
