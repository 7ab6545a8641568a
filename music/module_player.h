// Owns the music: the sound device, the one loaded module, track switches and the closing fade.
#pragma once

#include <cstdint>

struct MusicState {
    // The loaded module as the sound library knows it; 0 before start-up and after a switch that failed to
    // load.
    std::uint32_t ModuleHandle = 0;
    // The output volume of the closing fade: 100 until the fade begins, then down by one a frame to 0.
    int FadeVolume = 100;
    bool FadeStarted = false;
    // The frame time of the fade's first call, from which its 200 ms delay is counted.
    float FadeStartMs = 0.0f;
};
extern MusicState Music;

// The flags every module is loaded with (soft edges, loop, interpolation, narrow stereo), for whatever else
// must load a module as the player does.
inline constexpr std::uint32_t ModuleLoadFlags = 277;

// The music's state as a new process has it.
void ResetMusicState();

// Opens the sound device and plays the start-up module; every failure ends the program through FatalError.
void InitMusic();
// Frees the playing module and loads and plays the one at `path`; a file that will not load leaves silence.
void SwitchTrack(const char* path);
// One frame of the closing fade, given the frame's time.
void FadeVolumeStep(float frameTime);
// Frees the sound library and with it whatever plays.
void ShutdownMusic();
