// Owns the words the SDL backend's media controls share between the desktop's side (media keys, the session
// bus) and the program's: what the listener asks for, and what the desktop is told is playing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

enum class MediaCommand { Next, Previous, PlayPause, Play, Pause, Stop, Raise, Quit };

struct MediaState {
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    int track = -1;             // in the disk's table of tracks; -1 when none plays
    std::string title;          // as words
    std::int64_t lengthUs = 0;  // the module's first pass; 0 when not known
    bool running = false;     // the program takes the listener's commands (its music has started, not ended)
    unsigned startsOver = 0;  // counts the plays after a stop, which start the music over
    // Where the music was at `at`: it goes on from there while playing.
    double positionSeconds = 0.0;
    std::chrono::steady_clock::time_point at{};

    // Whether the desktop must be told: everything but the position, which it reads when it wants.
    bool SameAs(const MediaState& other) const {
        return status == other.status && track == other.track && title == other.title &&
               lengthUs == other.lengthUs && running == other.running && startsOver == other.startsOver;
    }
};
