// Owns the sound library's entry points: each checks what the program passes, finds and reads module files,
// and forwards to the mix (platform/mixer.h) under the installed backend's audio output lock, telling the
// output of each change made (which an output with a mix of its own elsewhere repeats there).
// docs/SOUND.md gives the meanings chosen for the values the program passes.
#include "platform/bass.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module_file.h"
#include "platform/backend.h"
#include "platform/bass_trace.h"
#include "platform/mixer.h"
#include "win32/run_end.h"

namespace {

constexpr int kDefaultDevice = -1;
constexpr DWORD kMinRate = 8000;
constexpr DWORD kMaxRate = 192000;

struct SoundState {
    // The mix of the open device; none while no device is open.
    std::unique_ptr<Mixer> mixer;
    // A setting of the library's own, kept whether or not a device is open, until the library is freed.
    float bufferSeconds = Mixer::kDefaultBufferSeconds;
};

// Never destroyed: a device's thread may still be pulling while the process runs its exit handlers.
SoundState& Sound() {
    static auto* sound = new SoundState;
    return *sound;
}

// The output's lock, held around every change to the mix so a pull never sees half of one.
class OutputLock {
  public:
    OutputLock() : output_(CurrentBackend().Audio()) { output_.Lock(); }
    ~OutputLock() { output_.Unlock(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

  private:
    AudioOutput& output_;
};

// Tells the output of a change just made to the mix (under the lock).
void Forward(const MixChange& change) {
    CurrentBackend().Audio().Forward(change);
}

[[gnu::format(printf, 1, 2)]] void Trace(const char* format, ...) {
    if (!BassCallLogOn()) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LogBassCall(line);
}

// Why a module file gives no bytes; empty when it gave them, in `bytes`.
std::string ReadModule(const char* path, DWORD offset, DWORD length, std::vector<std::byte>& bytes) {
    try {
        const auto found = FindModuleFile(path);
        if (!found) return ModuleFault::kMissing;
        std::string why;
        auto data = ReadModuleFile(*found, offset, length, &why);
        if (!data) return why;
        if (ModuleCutShort(*data)) return "the file is cut short";
        bytes = std::move(*data);
        return "";
    } catch (...) {
        return ModuleFault::kUnreadable;  // whatever finding or reading it threw, the answer is the same
    }
}

// Why a module file gives no module; empty when it gave one, with the file's bytes in `bytes`.
std::string LoadModule(const Mixer& mixer, const char* path, DWORD offset, DWORD length, DWORD flags,
                       Mixer::ChannelPtr& channel, std::vector<std::byte>& bytes) {
    if (std::string fault = ReadModule(path, offset, length, bytes); !fault.empty()) return fault;
    // Outside any handler: the browser's decoder waits here for its answer.
    channel = Mixer::Decode(mixer.Rate(), bytes, flags);
    return channel ? "" : "not a module that can be played";
}

HMUSIC Load(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags) {
    Mixer* mixer = Sound().mixer.get();
    if (!mixer || mem || !file) return 0;
    Mixer::ChannelPtr channel;
    std::vector<std::byte> data;
    const char* path = static_cast<const char*>(file);
    const std::string fault = LoadModule(*mixer, path, offset, length, flags, channel, data);
    if (fault == ModuleFault::kMissing && CurrentBackend().Audio().Awaits(path)) {
        // On its way: the output plays it once it comes; until then this module is silence here.
        OutputLock lock;
        const HMUSIC handle = mixer->Add(Mixer::Awaited(mixer->Rate()));
        if (handle) Forward({MixChange::Kind::Await, handle, flags, nullptr, path});
        return handle;
    }
    if (!fault.empty()) {
        // The program only learns that there is no module: a title plays silence, the start-up says it
        // could not load music. Which file, and why, is for the person who can mend it.
        std::fprintf(stderr, "lumetra: cannot play %s: %s\n", path, fault.c_str());
        return 0;
    }
    const double seconds = Mixer::FirstPassSeconds(*channel);
    OutputLock lock;
    const HMUSIC handle = mixer->Add(std::move(channel));
    Forward({MixChange::Kind::Load, handle, flags, &data, path, seconds});
    return handle;
}

const char* WindowName(HWND window) {
    if (!window) return "null";
    return window == GetDesktopWindow() ? "desktop" : "window";
}

}  // namespace

BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND window) {
    SoundState& s = Sound();
    BOOL result = FALSE;
    // The flags choose nothing here: the output is always 16-bit stereo at the rate asked for.
    if (!s.mixer && device == kDefaultDevice && freq >= kMinRate && freq <= kMaxRate) {
        auto mixer = std::make_unique<Mixer>(static_cast<int>(freq));
        mixer->SetBufferLength(s.bufferSeconds);
        if (CurrentBackend().Audio().Open(static_cast<int>(freq), *mixer)) {
            s.mixer = std::move(mixer);
            result = TRUE;
        }
    }
    Trace("BASS_Init(%d, %u, %u, %s) = %d", device, freq, flags, WindowName(window), result);
    return result;
}

BOOL BASS_Start() {
    BOOL result = FALSE;
    if (Mixer* mixer = Sound().mixer.get()) {
        OutputLock lock;
        mixer->Start();
        Forward({MixChange::Kind::Start});
        result = TRUE;
    }
    Trace("BASS_Start() = %d", result);
    return result;
}

HMUSIC BASS_MusicLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags) {
    const HMUSIC handle = Load(mem, file, offset, length, flags);
    if (mem || !file)
        Trace("BASS_MusicLoad(%d, %p, %u, %u, %u) = %u", mem, file, offset, length, flags, handle);
    else
        Trace("BASS_MusicLoad(%d, \"%s\", %u, %u, %u) = %u", mem, static_cast<const char*>(file), offset,
              length, flags, handle);
    return handle;
}

float BASS_SetBufferLength(float seconds) {
    SoundState& s = Sound();
    if (seconds > 0.0f) {
        s.bufferSeconds = Mixer::BufferLengthWithin(seconds);
        if (s.mixer) {
            OutputLock lock;
            s.mixer->SetBufferLength(s.bufferSeconds);
        }
    }
    const float result = s.bufferSeconds;
    Trace("BASS_SetBufferLength(%.9g) = %.9g", static_cast<double>(seconds), static_cast<double>(result));
    return result;
}

BOOL BASS_GetInfo(BASS_INFO* info) {
    BOOL result = FALSE;
    if (info && info->size >= sizeof(BASS_INFO) && Sound().mixer) {
        info->latency = CurrentBackend().Audio().LatencyMs();
        result = TRUE;
    }
    Trace("BASS_GetInfo(%u) = %d", info ? info->size : 0u, result);
    return result;
}

BOOL BASS_MusicPlay(HMUSIC handle) {
    BOOL result = FALSE;
    if (Mixer* mixer = Sound().mixer.get()) {
        OutputLock lock;
        result = mixer->Play(handle) ? TRUE : FALSE;
        if (result) Forward({MixChange::Kind::Play, handle});
    }
    Trace("BASS_MusicPlay(%u) = %d", handle, result);
    return result;
}

BOOL BASS_MusicFree(HMUSIC handle) {
    Mixer::ChannelPtr removed;
    if (Mixer* mixer = Sound().mixer.get()) {
        OutputLock lock;
        removed = mixer->Remove(handle);
        if (removed) Forward({MixChange::Kind::Free, handle});
    }
    const BOOL result = removed ? TRUE : FALSE;
    removed.reset();  // the decoder is taken apart outside the lock
    Trace("BASS_MusicFree(%u) = %d", handle, result);
    return result;
}

BOOL BASS_SetVolume(DWORD volume) {
    BOOL result = FALSE;
    if (Mixer* mixer = Sound().mixer.get()) {
        OutputLock lock;
        result = mixer->SetVolume(volume) ? TRUE : FALSE;
        if (result) Forward({MixChange::Kind::Volume, 0, volume});
    }
    Trace("BASS_SetVolume(%u) = %d", volume, result);
    return result;
}

void EndRunSound() {
    SoundState& s = Sound();
    // Closed without playing anything out: the run is over, not ending its music.
    if (s.mixer) CurrentBackend().Audio().Close();
    s = SoundState{};
}

BOOL BASS_Free() {
    SoundState& s = Sound();
    if (!s.mixer) {
        Trace("BASS_Free() = 0");
        return FALSE;
    }
    std::vector<Mixer::ChannelPtr> removed;
    bool audible = false;
    {
        OutputLock lock;
        audible = s.mixer->RemoveAll(removed);
        Forward({MixChange::Kind::FreeAll});
    }
    AudioOutput& output = CurrentBackend().Audio();
    // Let the device play the ramps out before it closes, so the music ends without a click.
    if (audible) output.PlayOut(static_cast<DWORD>(Mixer::kRampMs));
    output.Close();
    s.mixer.reset();
    s.bufferSeconds = Mixer::kDefaultBufferSeconds;
    removed.clear();
    Trace("BASS_Free() = 1");
    return TRUE;
}
