// Owns decoding module files with libopenmpt, set up as the load flags say: the decoder of every program
// that makes its own sound (the desktop's, the tests', the browser's sound program).
#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <ostream>
#include <string>

#include "platform/bass.h"
#include "platform/module_decoder.h"

namespace {

void Configure(openmpt::module& module, DWORD flags) {
    module.set_repeat_count((flags & BASS_MUSIC_LOOP) ? -1 : 0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                            (flags & BASS_MUSIC_INTERPOLATE) ? 4 : 2);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                            (flags & BASS_MUSIC_NARROWSTEREO) ? 60 : 100);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH,
                            (flags & BASS_MUSIC_SOFTEDGES) ? -1 : 0);
    module.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
    // Settings a newer decoder may not know, or know under a different default: each is tried alone.
    try {
        module.ctl_set_integer("dither", 0);  // the same bytes on every run
    } catch (...) {
    }
    try {
        module.ctl_set_boolean("render.resampler.emulate_amiga", false);  // the interpolation above decides
    } catch (...) {
    }
}

class OpenmptDecoder final : public ModuleDecoder {
  public:
    OpenmptDecoder(const std::vector<std::byte>& file, DWORD flags, bool quick) {
        std::map<std::string, std::string> settings;
        if (quick) settings.emplace("load.skip_subsongs_init", "1");
        module_ = std::make_unique<openmpt::module>(file.data(), file.size(), quiet_, settings);
        Configure(*module_, flags);
    }

    std::size_t Read(int rate, std::size_t frames, float* out) override {
        return module_->read_interleaved_stereo(rate, frames, out);
    }

    double FirstPassSeconds() const override {
        try {
            const double seconds = module_->get_duration_seconds();
            return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
        } catch (...) {
            return 0.0;
        }
    }

    bool Rewind() override {
        try {
            module_->set_position_order_row(0, 0);
            return true;
        } catch (...) {
            return false;
        }
    }

  private:
    // The decoder's remarks about a file are no business of the listener's; it keeps writing to this for as
    // long as the module lives, so it is declared first and goes last.
    std::ostream quiet_{nullptr};
    std::unique_ptr<openmpt::module> module_;
};

}  // namespace

std::unique_ptr<ModuleDecoder> OpenModuleDecoder(const std::vector<std::byte>& file, DWORD flags,
                                                 bool quick) {
    try {
        return std::make_unique<OpenmptDecoder>(file, flags, quick);
    } catch (...) {
        return nullptr;  // whatever the decoder threw, the answer is the same: no module
    }
}
