// Owns the seam between the mix and what decodes a module file: the mix asks for a decoder of a file's
// bytes and reads its music from it a block at a time. libopenmpt's (api/bass/openmpt_decoder.cpp) serves
// every program that makes its own sound; the browser's program, whose sound is made by its sound program on
// the audio thread, links one that asks the sound program instead (backends/web/), so the decoder is shipped
// once.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/win32_types.h"

class ModuleDecoder {
  public:
    virtual ~ModuleDecoder() = default;
    // Up to `frames` frames of interleaved stereo at `rate` Hz into `out`: fewer only at the end of a module
    // that does not loop, none once past it. May throw (a decoder that fails mid-song).
    virtual std::size_t Read(int rate, std::size_t frames, float* out) = 0;
    // How long the module's first pass lasts, in seconds; 0 when it is not known. Never throws.
    [[nodiscard]] virtual double FirstPassSeconds() const { return 0.0; }
    // Back to the module's start: false when the decoder cannot go there (it then stays where it is). Never
    // throws.
    [[nodiscard]] virtual bool Rewind() { return false; }
};

// A decoder of a module file's bytes, set up as the load flags say (BASS_MUSIC_*); null when the bytes are
// not a module that can be played. `quick` skips the decoder's walk through the whole song at load (its
// length and subsongs, which nothing here asks for): not one sample differs. Never throws.
std::unique_ptr<ModuleDecoder> OpenModuleDecoder(const std::vector<std::byte>& file, DWORD flags, bool quick);
