// Owns the peer page's sound program: libopenmpt alone, as any page that plays a tracker module in an
// AudioWorklet would use it -- one module from memory, looping, rendered straight to the worklet's two
// channels of floats at the context's rate, with the interpolation and stereo width the disk asks for. No
// mix, no ramps, no conversion to 16 bits and back: the least such a page does.
#include <emscripten.h>
#include <libopenmpt/libopenmpt.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

struct Peer {
    openmpt_module* module = nullptr;
    std::vector<unsigned char> file;
    std::vector<float> planar;
};

Peer& State() {
    static Peer peer;
    return peer;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE unsigned char* peer_file(int size) {
    State().file.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
    return State().file.data();
}

// The bytes just written, as the module to play; 1 when libopenmpt takes them.
EMSCRIPTEN_KEEPALIVE int peer_load() {
    Peer& p = State();
    if (p.module) openmpt_module_destroy(p.module);
    p.module = openmpt_module_create_from_memory2(p.file.data(), p.file.size(), nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr);
    std::vector<unsigned char>().swap(p.file);
    if (!p.module) return 0;
    openmpt_module_set_repeat_count(p.module, -1);
    openmpt_module_set_render_param(p.module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    openmpt_module_set_render_param(p.module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 60);
    return 1;
}

// The next `frames` at `rate` Hz, all of the left channel and then all of the right; null before a load.
EMSCRIPTEN_KEEPALIVE const float* peer_render(int rate, int frames) {
    Peer& p = State();
    if (!p.module || frames <= 0) return nullptr;
    const auto n = static_cast<std::size_t>(frames);
    p.planar.resize(2 * n);
    openmpt_module_read_float_stereo(p.module, rate, n, p.planar.data(), p.planar.data() + n);
    return p.planar.data();
}
}
