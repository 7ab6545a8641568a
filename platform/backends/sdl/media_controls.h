// Owns the SDL backend's media controls: the keyboard's media keys (and Windows' app commands), the
// desktop's media controls on the session bus (Linux), and what each does. Next and previous title are keys
// the platform gives the program (KeyCommands), so the scene shows them as it shows a person's keys; play,
// pause and stop belong to the sound output, which the program never learns of. What plays is followed
// through the sound library: the module the program last started, found in the disk's table of tracks.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media_state.h"
#include "platform/key_commands.h"
#include "sdl_audio.h"
#ifdef LUMETRA_MPRIS
#include "mpris.h"
#endif

class MediaControls {
  public:
    // The disk's tracks: each module file as the program names it, and its title as the title font writes
    // it ("!" is its word gap).
    struct Track {
        std::string file;
        std::string title;
    };
    void SetTracks(std::vector<Track> tracks) { tracks_ = std::move(tracks); }
    // The desktop's name for the program (its launcher) and its icon as a file:// URL, empty when unknown.
    void SetDesktopIdentity(std::string desktopEntry, std::string artUrl);

    // The command a media key gives, if it is one.
    static std::optional<MediaCommand> ForKey(SDL_Scancode key);

    // Once the window is up: the desktop's media controls, where there is a session bus.
    void Start();
    // A command from any thread, carried out at the next Poll.
    void Command(MediaCommand command);
    // Once a frame, on the program's thread, while it runs: carries out the commands given since (`raise`
    // brings the window to the front) and tells the desktop what changed.
    void Poll(SdlAudio& audio, bool running, const std::function<void()>& raise);
    // At each read of the keyboard: the keys of next and previous title.
    void AtRead(BYTE state[256], std::uint64_t nowMs) { keys_.AtRead(state, nowMs); }
    // At the end of the process: the bus's thread ended, or let go if the bus holds it.
    void End();

    // A module path as the program names it, in the table's spelling: lower case, '/' between folders.
    static std::string PathKey(const std::string& path);

  private:
    static MediaState::Status StatusOf(const SdlAudio& audio);
    void Identify(const SdlAudio::Module& module);
    bool Changed(const SdlAudio& audio, bool running);
    MediaState Observe(const SdlAudio& audio, bool running) const;

    std::vector<Track> tracks_;
    std::string desktopEntry_;
    std::string artUrl_;
    KeyCommands keys_;
    MediaState published_;
    // The module last seen playing, and its place and title in the table.
    SdlAudio::Module identified_;
    int track_ = -1;
    std::string title_;
    unsigned modulesSeen_ = 0;

    // Commands given since the last Poll, from the bus's thread, the keyboard and Windows' window procedure;
    // shared with the bus's thread, which may outlive this object.
    struct Inbox {
        std::mutex mutex;
        std::vector<MediaCommand> commands;
    };
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
#ifdef LUMETRA_MPRIS
    Mpris mpris_;
#endif
};
