// Owns the browser program's answer to whether a module file's bytes are a module that can be played: the
// decoder is the sound program's, on the audio thread (web/sound_main.cpp), so the bytes are handed to it and
// the program waits for its answer as it waits for a display frame. The sound program keeps what it decoded
// for the load that follows; here a module is silence, as nothing here ever renders the mix.
#include <emscripten.h>

#include "platform/module_decoder.h"

namespace {

// The page's side (site/lumetra-feed.js): 1 when the sound program decoded the bytes, 0 when it refused them
// or there is no sound program to ask.
// clang-format off: the body is JavaScript
EM_ASYNC_JS(int, lumetra_page_module_loads, (const void* file, int size, unsigned flags),
            { return await Module.page.moduleLoads(HEAPU8.slice(file, file + size), flags); });
// clang-format on

class Elsewhere final : public ModuleDecoder {
  public:
    std::size_t Read(int /*rate*/, std::size_t /*frames*/, float* /*out*/) override { return 0; }
};

}  // namespace

std::unique_ptr<ModuleDecoder> OpenModuleDecoder(const std::vector<std::byte>& file, DWORD flags,
                                                 bool /*quick*/) {
    if (!lumetra_page_module_loads(file.data(), static_cast<int>(file.size()), flags)) return nullptr;
    return std::make_unique<Elsewhere>();
}
