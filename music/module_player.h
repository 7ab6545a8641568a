// Owns the music: the sound device, the one loaded module, track switches and the closing fade.
#pragma once

#include <cstdint>

extern std::uint32_t ModuleHandle;
extern int FadeVolume;
extern bool FadeStarted;
extern float FadeStartMs;

void InitMusic();
void SwitchTrack(const char* path);
void FadeVolumeStep(float frameTime);
void ShutdownMusic();
