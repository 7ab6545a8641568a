// Owns --rgb and --pcm: the picture and the sound as plain streams on one time line that starts at virtual
// time 0, for an encoder to read as they come (a pipe) without thousands of files in between. A stream to a
// file is under its name only once it is whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output_file.h"
#include "platform/backend.h"

class RawStreams {
  public:
    // "-" is standard output. False when the file cannot be opened; Error() says why.
    bool OpenVideo(const std::string& path);
    bool OpenAudio(const std::string& path, int rate);

    // A frame presented at virtual time `nowThirds`: it is on screen from the next retrace. Writes what the
    // streams owe up to then; false at the first write that fails (FailedFile() and Error() say which, why).
    bool Frame(const PresentedFrame& frame, std::uint64_t nowThirds);
    // Samples as the sound output renders them; written with the next frame.
    void Audio(const std::int16_t* interleaved, int frames);
    // Writes both streams up to the run's end, closes them and puts each under its name. False when anything
    // could not be written; a file that could not be is not left.
    bool Finish(std::uint64_t nowThirds);
    // Closes both streams and removes the files not yet in place, after a failure.
    void Abandon();

    const std::string& FailedFile() const { return failedFile_; }
    const std::string& Error() const { return error_; }

    RawStreams() = default;
    RawStreams(const RawStreams&) = delete;
    RawStreams& operator=(const RawStreams&) = delete;
    ~RawStreams() = default;

  private:
    struct Stream {
        OutputFile file;
        std::string path;
    };

    bool Open(Stream& stream, const std::string& path);
    void WriteSlotsBefore(std::uint64_t thirds);
    void SyncAudio(std::uint64_t nowThirds);
    void Put(Stream& stream, const void* data, std::size_t size);
    void Fail(const Stream& stream, int code);

    Stream video_;
    Stream audio_;
    std::string failedFile_;
    std::string error_;
    int rate_ = 44100;

    // Video: one slot per retrace; slot k shows what is on screen at k * 1/60 s.
    std::uint64_t slots_ = 0;
    std::vector<std::uint8_t> shown_;  // RGB of the picture on screen, black at first
    std::vector<std::uint8_t> next_;   // the last presented frame, not yet on screen
    std::uint64_t nextVisibleAt_ = 0;
    bool hasNext_ = false;

    // Audio: samples written so far (silence included) and rendered samples not yet written.
    std::uint64_t samplesWritten_ = 0;
    std::vector<std::int16_t> pending_;
};
