// Owns the music: the sound device, the one loaded module, track switches and the closing fade.
#include "music/module_player.h"

#include "data/tracks.h"
#include "platform/bass.h"
#include "platform/win32.h"
#include "shell/shell.h"

MusicState Music;

void ResetMusicState() {
    Music = MusicState{};
}

namespace {

constexpr int kDefaultDevice = -1;
constexpr DWORD kOutputRate = 44100;
constexpr DWORD kDeviceFlags = BASS_DEVICE_STEREO;
// Every module loops forever: nothing here ever asks whether one has ended.
constexpr DWORD kLoadFlags =
    BASS_MUSIC_SOFTEDGES | BASS_MUSIC_LOOP | BASS_MUSIC_INTERPOLATE | BASS_MUSIC_NARROWSTEREO;
static_assert(kDeviceFlags == 2 && kLoadFlags == ModuleLoadFlags,
              "the values every start-up and switch passes");
constexpr float kFadeDelayMs = 200.0f;

}  // namespace

void InitMusic() {
    if (!BASS_Init(kDefaultDevice, kOutputRate, kDeviceFlags, GetDesktopWindow()))
        FatalError("Bassmod: Can't initialize device");
    BASS_Start();

    Music.ModuleHandle = BASS_MusicLoad(FALSE, StartupModulePath, 0, 0, kLoadFlags);
    if (Music.ModuleHandle == 0) FatalError("Could not load music");

    // The buffer is made to cover the device's own latency as well, less a millisecond.
    const float current = BASS_SetBufferLength(0.0f);
    const auto trimmed = static_cast<float>(static_cast<double>(current) - 0.001);
    BASS_INFO info{};
    info.size = sizeof info;
    BASS_GetInfo(&info);
    const DWORD latencyMs = info.latency;
    BASS_SetBufferLength(static_cast<float>(latencyMs * 0.001 + static_cast<double>(trimmed)));

    if (!BASS_MusicPlay(Music.ModuleHandle)) FatalError("Could not play music");
}

void SwitchTrack(const char* path) {
    BASS_MusicFree(Music.ModuleHandle);
    Music.ModuleHandle = BASS_MusicLoad(FALSE, path, 0, 0, kLoadFlags);
    if (Music.ModuleHandle != 0) BASS_MusicPlay(Music.ModuleHandle);
}

void FadeVolumeStep(float frameTime) {
    if (!Music.FadeStarted) {
        Music.FadeStarted = true;
        Music.FadeStartMs = frameTime;
    }
    // A single delay before the first step, not a step interval: exactly 200 ms is not yet enough.
    if (!(frameTime - Music.FadeStartMs > kFadeDelayMs)) return;
    if (Music.FadeVolume <= 0) return;
    --Music.FadeVolume;
    BASS_SetVolume(static_cast<DWORD>(Music.FadeVolume));
}

void ShutdownMusic() {
    BASS_Free();
}
