// Owns the music: the sound device, the one loaded module, track switches and the closing fade.
#include "music/module_player.h"

std::uint32_t ModuleHandle = 0;
int FadeVolume = 100;
bool FadeStarted = false;
float FadeStartMs = 0.0f;

void InitMusic() {}
void SwitchTrack(const char*) {}
void FadeVolumeStep(float) {}
void ShutdownMusic() {}
