// Owns the MPRIS service on the session bus (see mpris.h).
//
// One thread does everything with the bus: connects, answers calls and property reads, sends the signals.
// It waits only in poll(), on the bus's socket and on an eventfd the program's thread writes to when it
// publishes, and sd-bus never blocks on its socket there (it keeps what the socket will not take yet). The
// program's thread shares one small state with it under a mutex neither holds across a call into the bus.
#include "mpris.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* kTrackPath = "/org/example/lumetra/track/";

const char* StatusWord(MediaState::Status status) {
    switch (status) {
        case MediaState::Status::Playing:
            return "Playing";
        case MediaState::Status::Paused:
            return "Paused";
        default:
            return "Stopped";
    }
}

bool CanPlay(const MediaState& state) {
    return state.running && state.track >= 0;
}

// Microseconds into the playing module: where it was when published, on from there while it plays, and
// round again after each pass of a module whose first pass is known (they loop for ever).
std::int64_t PositionUs(const MediaState& state) {
    double seconds = state.positionSeconds;
    if (state.status == MediaState::Status::Playing)
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - state.at).count();
    auto us = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    if (state.lengthUs > 0) us %= state.lengthUs;
    return us < 0 ? 0 : us;
}

}  // namespace

struct Mpris::Shared {
    Setup setup;
    int wake = -1;  // eventfd: the program's thread has published, or asks the thread to end

    std::mutex mutex;
    MediaState state;  // as published
    bool end = false;
    bool done = false;  // the thread has let go of the bus
    std::string busName;
    std::condition_variable doneWake;

    // The bus's thread's own.
    MediaState told;  // what the desktop was last told
    sd_bus* bus = nullptr;
    std::string asking;  // the name last asked for

    MediaState Now() {
        const std::lock_guard<std::mutex> lock(mutex);
        return state;
    }
    void Serve();
    void Tell(const MediaState& now);
    void RequestName(const std::string& name);
};

namespace {

using Shared = Mpris::Shared;

Shared& From(void* userdata) {
    return *static_cast<Shared*>(userdata);
}

int Reply(sd_bus_message* call) {
    return sd_bus_reply_method_return(call, "");
}

template <MediaCommand command>
int Obey(sd_bus_message* call, void* userdata, sd_bus_error* /*error*/) {
    const Shared& shared = From(userdata);
    if (shared.setup.command) shared.setup.command(command);
    return Reply(call);
}

// Seek, SetPosition: a module is not sought in (CanSeek is false); the call does nothing, as the interface
// asks.
int Ignore(sd_bus_message* call, void* /*userdata*/, sd_bus_error* /*error*/) {
    return Reply(call);
}

int OpenUri(sd_bus_message* /*call*/, void* /*userdata*/, sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "lumetra plays its own ten modules");
}

int Bool(sd_bus_message* reply, bool value) {
    return sd_bus_message_append(reply, "b", static_cast<int>(value));
}

template <bool value>
int Constant(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/, const char* /*property*/,
             sd_bus_message* reply, void* /*userdata*/, sd_bus_error* /*error*/) {
    return Bool(reply, value);
}

int Identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "lumetra");
}

int DesktopEntry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                 sd_bus_error*) {
    return sd_bus_message_append(reply, "s", From(userdata).setup.desktopEntry.c_str());
}

int NoStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
}

int OneRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

int PlaybackStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
    return sd_bus_message_append(reply, "s", StatusWord(From(userdata).Now().status));
}

int Position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
             sd_bus_error*) {
    return sd_bus_message_append(reply, "x", static_cast<int64_t>(PositionUs(From(userdata).Now())));
}

template <bool (*rule)(const MediaState&)>
int Can(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
        sd_bus_error*) {
    return Bool(reply, rule(From(userdata).Now()));
}

bool Running(const MediaState& state) {
    return state.running;
}

int Metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
             sd_bus_error*) {
    const Shared& shared = From(userdata);
    const MediaState state = From(userdata).Now();
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0) return r;
    if (state.track < 0) {
        r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", kNoTrack);
    } else {
        const std::string track = kTrackPath + std::to_string(state.track);
        r = sd_bus_message_append(reply, "{sv}{sv}{sv}", "mpris:trackid", "o", track.c_str(), "xesam:title",
                                  "s", state.title.c_str(), "xesam:album", "s", "lumetra");
        if (r >= 0 && state.lengthUs > 0)
            r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x",
                                      static_cast<int64_t>(state.lengthUs));
        if (r >= 0 && !shared.setup.artUrl.empty())
            r = sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s", shared.setup.artUrl.c_str());
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(reply);
}

constexpr auto kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr auto kChanges = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr auto kAnyone = SD_BUS_VTABLE_UNPRIVILEGED;

const sd_bus_vtable kRootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", Obey<MediaCommand::Raise>, kAnyone),
    SD_BUS_METHOD("Quit", "", "", Obey<MediaCommand::Quit>, kAnyone),
    SD_BUS_PROPERTY("CanQuit", "b", Constant<true>, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", Constant<true>, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", Constant<false>, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", Identity, 0, kConst),
    SD_BUS_PROPERTY("DesktopEntry", "s", DesktopEntry, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", NoStrings, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", NoStrings, 0, kConst),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", Obey<MediaCommand::Next>, kAnyone),
    SD_BUS_METHOD("Previous", "", "", Obey<MediaCommand::Previous>, kAnyone),
    SD_BUS_METHOD("Pause", "", "", Obey<MediaCommand::Pause>, kAnyone),
    SD_BUS_METHOD("PlayPause", "", "", Obey<MediaCommand::PlayPause>, kAnyone),
    SD_BUS_METHOD("Stop", "", "", Obey<MediaCommand::Stop>, kAnyone),
    SD_BUS_METHOD("Play", "", "", Obey<MediaCommand::Play>, kAnyone),
    SD_BUS_METHOD("Seek", "x", "", Ignore, kAnyone),
    SD_BUS_METHOD("SetPosition", "ox", "", Ignore, kAnyone),
    SD_BUS_METHOD("OpenUri", "s", "", OpenUri, kAnyone),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", PlaybackStatus, 0, kChanges),
    SD_BUS_PROPERTY("Rate", "d", OneRate, 0, kConst),
    SD_BUS_PROPERTY("MinimumRate", "d", OneRate, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", OneRate, 0, kConst),
    SD_BUS_PROPERTY("Metadata", "a{sv}", Metadata, 0, kChanges),
    SD_BUS_PROPERTY("Volume", "d", OneRate, 0, kConst),
    SD_BUS_PROPERTY("Position", "x", Position, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", Can<Running>, 0, kChanges),
    SD_BUS_PROPERTY("CanGoPrevious", "b", Can<Running>, 0, kChanges),
    SD_BUS_PROPERTY("CanPlay", "b", Can<CanPlay>, 0, kChanges),
    SD_BUS_PROPERTY("CanPause", "b", Can<CanPlay>, 0, kChanges),
    SD_BUS_PROPERTY("CanSeek", "b", Constant<false>, 0, kConst),
    SD_BUS_PROPERTY("CanControl", "b", Constant<true>, 0, kConst),
    SD_BUS_VTABLE_END,
};

// The bus's answer to a request for a name: the name is ours, or another copy of the disk has it, and then
// a name of this copy's own is asked for, as the interface suggests.
int NameAnswered(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    Shared& shared = From(userdata);
    std::uint32_t result = 0;
    const bool granted = !sd_bus_message_is_method_error(reply, nullptr) &&
                         sd_bus_message_read(reply, "u", &result) >= 0 && result == 1;  // the primary owner
    if (granted) {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.busName = shared.asking;
    } else if (shared.asking == Mpris::kBusName) {
        shared.RequestName(std::string(Mpris::kBusName) + ".instance" + std::to_string(getpid()));
    }
    return 0;
}

// Wakes the bus's thread; a count already waiting there wakes it as well.
void Nudge(int wake) {
    const std::uint64_t one = 1;
    if (write(wake, &one, sizeof one) < 0) {
        // EAGAIN: the count is full, so the thread is awake already
    }
}

std::chrono::steady_clock::time_point MonotonicUs(std::uint64_t us) {
    // sd-bus's timeouts are on CLOCK_MONOTONIC, which steady_clock is on Linux.
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
}

// How long poll() may wait for the bus's next timeout (a call of its own unanswered), -1 for ever.
int PollTimeoutMs(sd_bus* bus) {
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
    const auto left = MonotonicUs(until) - std::chrono::steady_clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

void Mpris::Shared::RequestName(const std::string& name) {
    asking = name;
    (void)sd_bus_request_name_async(bus, nullptr, asking.c_str(), 0, NameAnswered, this);
}

// Tells the desktop what changed since it was last told: the properties that changed, and Seeked when a
// play after a stop started the music over.
void Mpris::Shared::Tell(const MediaState& now) {
    std::vector<const char*> changed;
    if (now.status != told.status) changed.push_back("PlaybackStatus");
    if (now.track != told.track || now.title != told.title || now.lengthUs != told.lengthUs)
        changed.push_back("Metadata");
    if (now.running != told.running) {
        changed.push_back("CanGoNext");
        changed.push_back("CanGoPrevious");
    }
    if (CanPlay(now) != CanPlay(told)) {
        changed.push_back("CanPlay");
        changed.push_back("CanPause");
    }
    if (!changed.empty()) {
        changed.push_back(nullptr);
        (void)sd_bus_emit_properties_changed_strv(bus, kObjectPath, kPlayerInterface,
                                                  const_cast<char**>(changed.data()));
    }
    if (now.startsOver != told.startsOver)
        (void)sd_bus_emit_signal(bus, kObjectPath, kPlayerInterface, "Seeked", "x", static_cast<int64_t>(0));
    told = now;
}

void Mpris::Shared::Serve() {
    if (sd_bus_open_user(&bus) >= 0 &&
        sd_bus_add_object_vtable(bus, nullptr, kObjectPath, kRootInterface, kRootTable, this) >= 0 &&
        sd_bus_add_object_vtable(bus, nullptr, kObjectPath, kPlayerInterface, kPlayerTable, this) >= 0) {
        RequestName(Mpris::kBusName);
        for (;;) {
            int r = 0;
            while ((r = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (r < 0) break;  // the bus has gone: the disk plays on without it
            MediaState now;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (end) break;
                now = state;
            }
            if (!now.SameAs(told)) {
                Tell(now);
                continue;  // what was sent may want the socket
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wake, POLLIN, 0}};
            if (poll(fds, 2, PollTimeoutMs(bus)) < 0 && errno != EINTR) break;
            std::uint64_t count = 0;
            if (read(wake, &count, sizeof count) < 0) {
                // EAGAIN: the bus's socket woke the thread, not the program
            }
        }
    }
    // Closed without waiting for what is still to be sent: a bus that does not answer would keep it.
    if (bus) sd_bus_close_unref(bus);
    bus = nullptr;
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    doneWake.notify_all();
}

void Mpris::Start(Setup setup) {
    if (shared_) return;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) return;
    auto shared = std::make_shared<Shared>();
    shared->setup = std::move(setup);
    shared->wake = wake;
    try {
        thread_ = std::thread([shared] { shared->Serve(); });
    } catch (...) {
        close(wake);
        return;  // no thread to be had: no media controls either
    }
    shared_ = std::move(shared);
}

void Mpris::Publish(const MediaState& state) {
    if (!shared_) return;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->state = state;
    }
    Nudge(shared_->wake);
}

void Mpris::End(std::chrono::milliseconds limit) {
    if (!shared_) return;
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->end = true;
        Nudge(shared_->wake);
        done = shared_->doneWake.wait_for(lock, limit, [this] { return shared_->done; });
    }
    if (done) {
        thread_.join();
        close(shared_->wake);
    } else {
        thread_.detach();  // it and what it shares go with the process
    }
    shared_.reset();
}

std::string Mpris::BusName() const {
    if (!shared_) return {};
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->busName;
}
