// Owns the disk's place among the desktop's media players on Linux: the MPRIS interfaces
// (org.mpris.MediaPlayer2 and its .Player) on the session bus, served by sd-bus on a thread of its own, so
// that nothing the bus or its clients do -- a bus that does not answer, a client stopped mid-call -- can
// hold a frame of the program or its end.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "media_state.h"

class Mpris {
  public:
    struct Setup {
        std::string desktopEntry;  // the launcher's name without ".desktop"
        std::string artUrl;        // the icon as a file:// URL; empty when there is none
        // Called on the bus's thread with each command a client gives.
        std::function<void(MediaCommand)> command;
    };

    Mpris() = default;
    Mpris(const Mpris&) = delete;
    Mpris& operator=(const Mpris&) = delete;
    ~Mpris() { End(std::chrono::milliseconds(0)); }

    // Starts the thread, which connects to the session bus and takes the player's name there. Without a
    // session bus (a console, a container) it ends quietly: the disk is no worse without one.
    void Start(Setup setup);
    // What plays now; the bus's thread tells the desktop what changed. Never waits on the bus.
    void Publish(const MediaState& state);
    // Ends the thread, waiting for it at most `limit`; past that it is left to end with the process (it can
    // be held only inside sd-bus, which never waits on a peer: it is never waited for long).
    void End(std::chrono::milliseconds limit);

    // The name taken on the bus, once the bus has granted it; empty before, or without a bus.
    std::string BusName() const;

    // The bus's name for the player (another running copy takes it with ".instance<pid>" added).
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.lumetra";

    // What the program's thread shares with the bus's, which may outlive this object.
    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
