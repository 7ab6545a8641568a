// Owns the SDL backend's media controls (see media_controls.h).
#include "media_controls.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/win32.h"

// These are read only by Start, which hands them to the bus side, so they must be set before Start
// to reach the desktop.
void MediaControls::SetDesktopIdentity(std::string desktopEntry, std::string artUrl) {
    desktopEntry_ = std::move(desktopEntry);
    artUrl_ = std::move(artUrl);
}

std::optional<MediaCommand> MediaControls::ForKey(SDL_Scancode key) {
    // Play, Pause, Raise and Quit have no key here; any other scancode gives no command.
    switch (key) {
        case SDL_SCANCODE_AUDIONEXT:
            return MediaCommand::Next;
        case SDL_SCANCODE_AUDIOPREV:
            return MediaCommand::Previous;
        case SDL_SCANCODE_AUDIOPLAY:
            return MediaCommand::PlayPause;
        case SDL_SCANCODE_AUDIOSTOP:
            return MediaCommand::Stop;
        default:
            return std::nullopt;
    }
}

void MediaControls::Start() {
#ifdef LUMETRA_MPRIS
    // The lambda holds its own shared_ptr to the inbox, so the bus thread can still post after
    // this object is gone.
    mpris_.Start({desktopEntry_, artUrl_, [inbox = inbox_](MediaCommand command) {
                      const std::lock_guard<std::mutex> lock(inbox->mutex);
                      inbox->commands.push_back(command);
                  }});
#endif
}

void MediaControls::Command(MediaCommand command) {
    const std::lock_guard<std::mutex> lock(inbox_->mutex);
    inbox_->commands.push_back(command);
}

void MediaControls::Poll(SdlAudio& audio, bool running, const std::function<void()>& raise) {
    std::vector<MediaCommand> commands;
    {
        const std::lock_guard<std::mutex> lock(inbox_->mutex);
        // The commands are swapped out under the lock so they run without holding it; any that
        // arrive meanwhile wait for the next Poll.
        commands.swap(inbox_->commands);
    }
    // This is taken once before the batch; with no module loaded, the transport commands do
    // nothing.
    const bool playing = !audio.Playing().path.empty();
    for (const MediaCommand command : commands) {
        switch (command) {
            case MediaCommand::Next:
                // Next and previous only queue key presses in KeyCommands; the program sees them
                // at later keyboard reads.
                if (running) keys_.Next();
                break;
            case MediaCommand::Previous:
                if (running) keys_.Previous();
                break;
            case MediaCommand::PlayPause:
                if (!running || !playing) break;
                if (audio.TransportState() == Transport::State::Playing)
                    audio.Pause();
                else
                    audio.Play();
                break;
            case MediaCommand::Play:
                if (running && playing) audio.Play();
                break;
            case MediaCommand::Pause:
                if (running && playing) audio.Pause();
                break;
            case MediaCommand::Stop:
                if (running && playing) audio.Stop();
                break;
            // Raise and Quit act even when the program is not running; Quit asks to end as closing
            // the window does.
            case MediaCommand::Raise:
                raise();
                break;
            case MediaCommand::Quit:
                PostWindowEvent(WM_CLOSE, 0, 0);
                break;
        }
    }
    // The desktop hears only of changes; position alone is not compared, so steady playback
    // publishes nothing between them.
    if (!Changed(audio, running)) return;
    published_ = Observe(audio, running);
#ifdef LUMETRA_MPRIS
    mpris_.Publish(published_);
#endif
}

void MediaControls::End() {
#ifdef LUMETRA_MPRIS
    // The thread answers at once unless the bus holds it inside sd-bus, which it never does for long; the
    // end is not made to wait for more than this.
    mpris_.End(std::chrono::milliseconds(100));
#endif
}

std::string MediaControls::PathKey(const std::string& path) {
    std::string key = path;
    // For example, "MODS\Song.MOD" becomes "mods/song.mod"; the unsigned cast keeps tolower
    // defined for bytes above 127.
    for (char& c : key) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

MediaState::Status MediaControls::StatusOf(const SdlAudio& audio) {
    // No module means Stopped whatever the transport says; any state other than playing or paused
    // also counts as stopped.
    if (audio.Playing().path.empty()) return MediaState::Status::Stopped;
    switch (audio.TransportState()) {
        case Transport::State::Playing:
            return MediaState::Status::Playing;
        case Transport::State::Paused:
            return MediaState::Status::Paused;
        default:
            return MediaState::Status::Stopped;
    }
}

// Looked up once for each module started, not every frame.
void MediaControls::Identify(const SdlAudio::Module& module) {
    // The lookup is keyed on the path, so a module restarted keeps its place and title without a
    // new search.
    if (module.path == identified_.path) return;
    identified_ = module;
    track_ = -1;
    title_.clear();
    if (module.path.empty()) return;
    const std::string key = PathKey(module.path);
    // The index starts one past the table's end, so an unknown module still differs from "no
    // module" (-1).
    track_ = static_cast<int>(tracks_.size());
    title_ = module.path;  // a module the table does not know is shown by its file
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (PathKey(tracks_[i].file) != key) continue;
        track_ = static_cast<int>(i);
        title_ = tracks_[i].title;
        // The title font's word gap becomes a space: "NIGHT!DRIVE" shows as "NIGHT DRIVE".
        for (char& c : title_)
            if (c == '!') c = ' ';
        break;
    }
}

bool MediaControls::Changed(const SdlAudio& audio, bool running) {
    // Identify runs first so the track_ compared below belongs to the module now playing.
    Identify(audio.Playing());
    // A module started again is news to no one but the position.
    const bool restarted = audio.ModulesStarted() != modulesSeen_;
    // The count is stored on every call, so a restart is reported once.
    modulesSeen_ = audio.ModulesStarted();
    return restarted || StatusOf(audio) != published_.status || track_ != published_.track ||
           running != published_.running || audio.StartsOver() != published_.startsOver;
}

MediaState MediaControls::Observe(const SdlAudio& audio, bool running) const {
    MediaState state;
    state.running = running;
    state.startsOver = audio.StartsOver();
    state.status = StatusOf(audio);
    state.track = track_;
    state.title = title_;
    // The length is rounded to whole microseconds: 183.5 s gives 183500000.
    state.lengthUs = static_cast<std::int64_t>(std::llround(identified_.seconds * 1e6));
    state.positionSeconds = audio.PlayedSeconds();
    state.at = std::chrono::steady_clock::now();
    return state;
}
