// Owns the reading of a General MIDI soundfont (SF2): which recorded sample a preset plays for a key, with
// its rate, its pitch, its loop and its 16-bit data, for the `font` kind to resample into a module's sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

// The soundfont the disk's recorded instruments come from (Debian's fluid-soundfont-gm, MIT); the
// environment variable MODGEN_SOUNDFONT names another file.
inline constexpr const char* kSoundfontPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct FontSample {
    std::string name;
    std::vector<float> data;  // -1..1, from the zone's start to its end
    double rate = 44100.0;
    double pitch = 60.0;        // the MIDI note (with cents as a fraction) the data sounds at its rate
    double keyPitch = 60.0;     // the pitch the preset gives the key asked for
    std::size_t loopStart = 0;  // in data; loopEnd == 0: plays once
    std::size_t loopEnd = 0;
};

// Finds the zone of preset `preset` in `bank` (128: the drum kits) that plays `key` at `velocity`, taking the
// left sample of a stereo pair or the right one when `right`. Returns false with `error` when the soundfont
// cannot be read or holds no such zone.
bool FindFontSample(int bank, int preset, int key, int velocity, bool right, FontSample& out,
                    std::string& error);

}  // namespace modgen
