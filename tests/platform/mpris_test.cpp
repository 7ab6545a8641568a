// Pins the disk's media controls on a session bus of the test's own (dbus-daemon), read and driven as a
// desktop's media widget would: what it is told, when, what its calls do, and that a bus or a client that
// stops answering holds nothing up.
#include "mpris.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::ScratchFolder;
using testing_support::Start;

// The object path and the two interface names of the MPRIS specification; kRoot carries Identity,
// DesktopEntry, Raise and Quit, kPlayer the rest.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";

// Tries `done` until it holds or `limit` has passed; whether it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // One more try past the deadline, so a condition that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > until) return done();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A session bus for one test: DBUS_SESSION_BUS_ADDRESS names it while the object lives.
class SessionBus {
  public:
    // Starts a private dbus-daemon on a socket in a scratch folder and points this process's
    // session-bus variable at it, so the Mpris under test and every Client connect to that daemon
    // alone. --nofork keeps it the process daemon_ holds and can signal.
    SessionBus() {
        const std::filesystem::path socket = ScratchFolder("bus") / "socket";
        address_ = "unix:path=" + socket.string();
        daemon_.emplace(Start({"dbus-daemon", "--session", "--nofork", "--address=" + address_}));
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // The socket's file is there once the daemon has bound it, a moment before it listens: the bus is up
        // when a client can connect.
        up_ = WaitFor([&] { return Accepts(socket); });
    }
    // Continued first, so a daemon left stopped by Freeze runs again; the variable is removed so a
    // later test cannot reach a bus that is gone.
    ~SessionBus() {
        daemon_->Signal(SIGCONT);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    bool Up() const { return up_; }
    // Under SIGSTOP the socket stays open but nothing sent to it is read or answered until Thaw.
    void Freeze() { daemon_->Signal(SIGSTOP); }
    void Thaw() { daemon_->Signal(SIGCONT); }

  private:
    // Up only once a connection can be opened through the address set above, not merely once the
    // socket file exists.
    static bool Accepts(const std::filesystem::path& socket) {
        if (!std::filesystem::exists(socket)) return false;
        sd_bus* probe = nullptr;
        const bool connected = sd_bus_open_user(&probe) >= 0;
        sd_bus_flush_close_unref(probe);
        return connected;
    }

    std::string address_;
    std::optional<Process> daemon_;
    bool up_ = false;
};

// A client of the bus, as a desktop's media widget is.
class Client {
  public:
    // Connects through the address SessionBus set, so a Client must be made after the SessionBus
    // it uses.
    Client() { connected_ = sd_bus_open_user(&bus_) >= 0; }
    ~Client() { sd_bus_flush_close_unref(bus_); }
    bool Connected() const { return connected_; }
    sd_bus* Bus() { return bus_; }

    // Asks the bus daemon whether a name is owned. A failed call leaves has at 0 and reads as not
    // owned, so callers poll with WaitFor.
    bool HasName(const std::string& name) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int has = 0;
        const int r =
            sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", name.c_str());
        if (r >= 0) sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return has != 0;
    }
    // "(error)" stands for a property that cannot be read and equals no expected value here; the
    // string sd-bus allocated is released with free.
    std::string String(const char* interface, const char* property) {
        char* value = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::string out = "(error)";
        if (sd_bus_get_property_string(bus_, Mpris::kBusName, kPath, interface, property, &error, &value) >=
            0)
            out = value;
        std::free(value);
        sd_bus_error_free(&error);
        return out;
    }
    bool Bool(const char* property) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Starts at -1, so only a read that returned true gives true.
        int value = -1;
        sd_bus_get_property_trivial(bus_, Mpris::kBusName, kPath, kPlayer, property, &error, 'b', &value);
        sd_bus_error_free(&error);
        return value == 1;
    }
    // The metadata, each entry as "type:value".
    std::map<std::string, std::string> Metadata() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::map<std::string, std::string> out;
        if (sd_bus_get_property(bus_, Mpris::kBusName, kPath, kPlayer, "Metadata", &error, &reply, "a{sv}") >=
            0)
            out = ReadDictionary(reply);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return out;
    }
    // Returns the sd-bus result, negative on failure; the method takes no arguments and its reply
    // is not kept.
    int Call(const char* interface, const char* method) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r =
            sd_bus_call_method(bus_, Mpris::kBusName, kPath, interface, method, &error, nullptr, "");
        sd_bus_error_free(&error);
        return r;
    }

    // Walks the a{sv} the message is positioned at: for each dict entry it reads the key, peeks
    // the variant's signature and enters it. Strings and object paths keep their text, int64s and
    // booleans become text, other types are skipped as "?"; a length of 93120000 gives
    // "x:93120000".
    static std::map<std::string, std::string> ReadDictionary(sd_bus_message* m) {
        std::map<std::string, std::string> out;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
        // Entering returns 0 once no entries are left, which ends the loop.
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const std::string name = key;
            char type = 0;
            const char* contents = nullptr;
            sd_bus_message_peek_type(m, &type, &contents);
            sd_bus_message_enter_container(m, 'v', contents);
            const std::string kind = contents;
            if (kind == "s" || kind == "o") {
                const char* text = nullptr;
                sd_bus_message_read_basic(m, contents[0], &text);
                out[name] = kind + ":" + text;
            } else if (kind == "x") {
                int64_t value = 0;
                sd_bus_message_read_basic(m, 'x', &value);
                out[name] = "x:" + std::to_string(value);
            } else if (kind == "b") {
                int value = 0;
                sd_bus_message_read_basic(m, 'b', &value);
                out[name] = value ? "b:true" : "b:false";
            } else {
                sd_bus_message_skip(m, contents);
                out[name] = kind + ":?";
            }
            // The variant is left first, then the dict entry, so the next enter finds the
            // following entry.
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return out;
    }

  private:
    sd_bus* bus_ = nullptr;
    bool connected_ = false;
};

// The player's signals as a client sees them: each PropertiesChanged's properties, and each Seeked.
class Listener {
  public:
    // Matches the player's signals on kPath from any sender; both handlers get this Listener as
    // user data, so it must not move or die while the client still dispatches.
    explicit Listener(Client& client) : client_(client) {
        sd_bus_match_signal(client.Bus(), nullptr, nullptr, kPath, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", &Listener::Changed, this);
        sd_bus_match_signal(client.Bus(), nullptr, nullptr, kPath, kPlayer, "Seeked", &Listener::Seeked,
                            this);
        // The matches are in place once the bus has answered a call made after them.
        client.HasName("org.freedesktop.DBus");
    }
    // Reads signals until `done` holds.
    bool Until(const std::function<bool()>& done) {
        return WaitFor([&] {
            // sd_bus_process handles one message per call and returns more than 0 while it did
            // work, so all that is queued is drained before done is checked.
            while (sd_bus_process(client_.Bus(), nullptr) > 0) {
            }
            return done();
        });
    }
    // One map per PropertiesChanged on the player interface, in arrival order; the
    // invalidated-properties list is not read.
    std::vector<std::map<std::string, std::string>> changes;
    int seeks = 0;

  private:
    // The signal's body starts with the interface name; reading it leaves the message at the
    // changed-properties dictionary, and root-interface changes are dropped.
    static int Changed(sd_bus_message* m, void* self, sd_bus_error*) {
        const char* interface = nullptr;
        sd_bus_message_read(m, "s", &interface);
        if (std::string(interface) == kPlayer)
            static_cast<Listener*>(self)->changes.push_back(Client::ReadDictionary(m));
        return 0;
    }
    static int Seeked(sd_bus_message*, void* self, sd_bus_error*) {
        ++static_cast<Listener*>(self)->seeks;
        return 0;
    }
    Client& client_;
};

// A playing state: 93.12 s of length in microseconds, published as "x:93120000", and a position of
// 1.5 s taken now.
MediaState Playing(int track, const char* title) {
    MediaState state;
    state.status = MediaState::Status::Playing;
    state.track = track;
    state.title = title;
    state.lengthUs = 93'120'000;
    state.running = true;
    state.positionSeconds = 1.5;
    state.at = std::chrono::steady_clock::now();
    return state;
}

// The commands the player was given, from the bus's thread.
struct Commands {
    std::mutex mutex;
    std::vector<MediaCommand> given;
    std::size_t Count() {
        const std::lock_guard<std::mutex> lock(mutex);
        return given.size();
    }
};

// The desktop entry and art URL come back as DesktopEntry and mpris:artUrl. The callback holds
// commands by reference, so commands must outlive the Mpris started with it.
Mpris::Setup Describe(Commands& commands) {
    return {"org.example.lumetra", "file:///usr/share/icons/hicolor/256x256/apps/org.example.lumetra.png",
            [&commands](MediaCommand command) {
                const std::lock_guard<std::mutex> lock(commands.mutex);
                commands.given.push_back(command);
            }};
}

class MprisOnABus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Up()) << "dbus-daemon did not start";
        mpris_.Start(Describe(commands_));
        ASSERT_TRUE(client_.Connected());
        // The name is polled for rather than expected the moment Start returns.
        ASSERT_TRUE(WaitFor([&] { return client_.HasName(Mpris::kBusName); }))
            << "the player never took its name";
    }
    // Built in this order and destroyed in reverse: the bus is up before the player and client
    // connect, and mpris_ ends before commands_, which its callback writes to.
    SessionBus bus_;
    Commands commands_;
    Mpris mpris_;
    Client client_;
};

TEST_F(MprisOnABus, TellsWhatPlaysAsTheDesktopAsksForIt) {
    EXPECT_EQ(client_.String(kRoot, "Identity"), "lumetra");
    EXPECT_EQ(client_.String(kRoot, "DesktopEntry"), "org.example.lumetra");
    // Before any Publish: Stopped, the NoTrack id as the only metadata, nothing to play, yet
    // CanControl.
    EXPECT_EQ(client_.String(kPlayer, "PlaybackStatus"), "Stopped") << "before the music";
    EXPECT_EQ(client_.Metadata(), (std::map<std::string, std::string>{
                                      {"mpris:trackid", "o:/org/mpris/MediaPlayer2/TrackList/NoTrack"}}));
    EXPECT_FALSE(client_.Bool("CanPlay"));
    EXPECT_TRUE(client_.Bool("CanControl"));

    mpris_.Publish(Playing(7, "a paper kite in windy sky"));
    // What Publish sets is polled for, not expected the moment it returns.
    ASSERT_TRUE(WaitFor([&] { return client_.String(kPlayer, "PlaybackStatus") == "Playing"; }));
    // The track id is built from the track number, the album is the program's name, and the art
    // URL is the one given to Start.
    EXPECT_EQ(
        client_.Metadata(),
        (std::map<std::string, std::string>{
            {"mpris:trackid", "o:/org/example/lumetra/track/7"},
            {"xesam:title", "s:a paper kite in windy sky"},
            {"xesam:album", "s:lumetra"},
            {"mpris:length", "x:93120000"},
            {"mpris:artUrl", "s:file:///usr/share/icons/hicolor/256x256/apps/org.example.lumetra.png"}}));
    for (const char* can : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
        EXPECT_TRUE(client_.Bool(can)) << can;
    EXPECT_FALSE(client_.Bool("CanSeek"));
}

TEST_F(MprisOnABus, SignalsEachChangeWithWhatChanged) {
    Listener listener(client_);
    mpris_.Publish(Playing(1, "birds go home"));
    // The first change carries at least the status, the metadata and CanGoNext.
    ASSERT_TRUE(listener.Until([&] { return !listener.changes.empty(); }));
    EXPECT_EQ(listener.changes[0].at("PlaybackStatus"), "s:Playing");
    EXPECT_EQ(listener.changes[0].count("Metadata"), 1u);
    EXPECT_EQ(listener.changes[0].at("CanGoNext"), "b:true");

    MediaState paused = Playing(1, "birds go home");
    paused.status = MediaState::Status::Paused;
    mpris_.Publish(paused);
    ASSERT_TRUE(listener.Until([&] { return listener.changes.size() == 2; }));
    // Pausing the same track changes the status alone, so only it is sent.
    EXPECT_EQ(listener.changes[1], (std::map<std::string, std::string>{{"PlaybackStatus", "s:Paused"}}));

    MediaState over = Playing(1, "birds go home");
    over.startsOver = 1;  // stopped, then played: from the beginning
    mpris_.Publish(over);
    // startsOver gives a Seeked as well as the status change back to Playing.
    ASSERT_TRUE(listener.Until([&] { return listener.seeks == 1 && listener.changes.size() == 3; }));
    EXPECT_EQ(listener.changes[2], (std::map<std::string, std::string>{{"PlaybackStatus", "s:Playing"}}));

    // The same again, the position alone moved: nothing to tell.
    MediaState same = over;
    same.positionSeconds = 40.0;
    mpris_.Publish(same);
    mpris_.Publish(Playing(2, "cloudhall"));
    // Had the position-only publish sent anything it would be changes[3]; instead changes[3] is
    // the next track's, with Metadata alone.
    ASSERT_TRUE(listener.Until([&] { return listener.changes.size() == 4; }));
    EXPECT_EQ(listener.changes[3].size(), 1u);
    EXPECT_EQ(listener.changes[3].count("Metadata"), 1u);
}

TEST_F(MprisOnABus, EveryCallIsACommandInTheOrderGiven) {
    const std::vector<std::pair<const char*, MediaCommand>> calls = {
        {"Next", MediaCommand::Next},           {"Previous", MediaCommand::Previous},
        {"PlayPause", MediaCommand::PlayPause}, {"Play", MediaCommand::Play},
        {"Pause", MediaCommand::Pause},         {"Stop", MediaCommand::Stop},
        {"Raise", MediaCommand::Raise},         {"Quit", MediaCommand::Quit},
    };
    std::vector<MediaCommand> expected;
    for (const auto& [method, command] : calls) {
        // Raise and Quit belong to the root interface, the rest to the player.
        const bool root = command == MediaCommand::Raise || command == MediaCommand::Quit;
        EXPECT_GE(client_.Call(root ? kRoot : kPlayer, method), 0) << method;
        expected.push_back(command);
    }
    EXPECT_EQ(commands_.given, expected);
}

TEST_F(MprisOnABus, ASecondCopyTakesANameOfItsOwn) {
    Commands more;
    Mpris second;
    second.Start(Describe(more));
    // A second copy finds kBusName taken and must own it with ".instance" and the process id
    // added, e.g. ".instance4242" for process 4242; the first keeps the plain name.
    const std::string own = std::string(Mpris::kBusName) + ".instance" + std::to_string(getpid());
    ASSERT_TRUE(WaitFor([&] { return second.BusName() == own; })) << second.BusName();
    EXPECT_TRUE(client_.HasName(own));
    EXPECT_EQ(mpris_.BusName(), Mpris::kBusName);
}

// A client that stops reading (a widget whose process was stopped) and a bus that stops answering: the
// program's side never waits on either, and the player answers the others as before.
TEST_F(MprisOnABus, AStoppedClientOrBusHoldsNothingUp) {
    Client stopped;
    // The stopped client subscribes but never reads, so what the player sends it piles up unread.
    Listener neverRead(stopped);
    // Track and title alternate so each publish differs from the last and is sent.
    for (int i = 0; i < 20000; ++i) mpris_.Publish(Playing(i % 10, i % 2 ? "cloudhall" : "tango orchard"));
    mpris_.Publish(Playing(4, "silver harbour"));
    ASSERT_TRUE(WaitFor([&] { return client_.Metadata()["xesam:title"] == "s:silver harbour"; }));

    // With the daemon stopped nothing the player sends is read, yet the publishes and End must
    // still return.
    bus_.Freeze();
    for (int i = 0; i < 20000; ++i) mpris_.Publish(Playing(i % 10, i % 2 ? "cloudhall" : "tango orchard"));
    mpris_.End(100ms);  // gives up on the thread past 100 ms, so this returns either way
    bus_.Thaw();
}

TEST(Mpris, WithoutASessionBusSaysNothing) {
    // Two ways to have no bus: an address whose socket does not exist, and no address with a
    // runtime folder holding no bus, where sd_bus_open_user looks next.
    for (const char* address : {"unix:path=/nonexistent/bus", ""}) {
        SCOPED_TRACE(address);
        if (*address)
            setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string runtime =
            ScratchFolder("runtime").string();  // an XDG_RUNTIME_DIR with no bus in it
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::testing::internal::CaptureStderr();
        {
            // The Mpris ends inside this block, so anything its destructor prints is captured
            // before stderr is read.
            Commands commands;
            Mpris mpris;
            mpris.Start(Describe(commands));
            mpris.Publish(Playing(0, "goldenglow 74"));
            mpris.End(1s);
            EXPECT_EQ(mpris.BusName(), "");
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
