// Owns the render probe: renders a module with the settings the sound layer uses and writes the raw float
// samples, then feeds the decoder damaged modules and reports whether each throw was caught. Built natively,
// with em++ and with mingw, it shows that a third-party build decodes like Debian's own libopenmpt.
//
//   render MODULE OUT.f32 [SECONDS]     prints one line per check; exit status 0 when every check held
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

constexpr std::int32_t kRate = 44100;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Configure(openmpt::module& module) {
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 4);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 60);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, -1);
    module.set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
    module.ctl_set_integer("dither", 0);
}

// A damaged module must reach the caller as an exception it can catch, never as an abort.
bool LoadFails(const char* name, const std::vector<std::uint8_t>& bytes) {
    try {
        openmpt::module module(bytes);
        std::printf("damaged %-18s loaded (%.1f s long)\n", name, module.get_duration_seconds());
        return false;
    } catch (const openmpt::exception& e) {
        std::printf("damaged %-18s threw openmpt::exception, caught: %s\n", name, e.what());
        return true;
    } catch (const std::exception& e) {
        std::printf("damaged %-18s threw std::exception, caught: %s\n", name, e.what());
        return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: render MODULE OUT.f32 [SECONDS]\n");
        return 2;
    }
    const std::string modulePath = argv[1];
    const std::string outPath = argv[2];
    const int seconds = argc > 3 ? std::stoi(argv[3]) : 10;
#ifdef __EMSCRIPTEN__
    // The module comes preloaded into the virtual file system; the samples go out through /host to the
    // directory node was started in.
    // clang-format off
    EM_ASM({
        if (typeof process !== 'undefined') {
            FS.mkdir('/host');
            FS.mount(NODEFS, {root : '.'}, '/host');
        }
    });
    // clang-format on
#endif
    std::printf("libopenmpt %s (core %s)\n", openmpt::string::get("library_version").c_str(),
                openmpt::string::get("core_version").c_str());

    const auto data = ReadFile(modulePath);
    if (data.empty()) {
        std::fprintf(stderr, "cannot read %s\n", modulePath.c_str());
        return 1;
    }
    std::vector<float> samples(static_cast<std::size_t>(2 * kRate * seconds));
    const auto start = std::chrono::steady_clock::now();
    try {
        openmpt::module module(data);
        Configure(module);
        std::size_t done = 0;
        while (done < samples.size()) {
            const std::size_t want = std::min<std::size_t>(1024, (samples.size() - done) / 2);
            const std::size_t got = module.read_interleaved_stereo(kRate, want, samples.data() + done);
            if (got == 0) break;
            done += 2 * got;
        }
        samples.resize(done);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rendering %s failed: %s\n", modulePath.c_str(), e.what());
        return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("rendered %zu frames in %.0f ms\n", samples.size() / 2, ms);

    std::ofstream out(outPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }

    std::vector<std::uint8_t> noise(100);
    std::uint32_t state = 12345;
    for (auto& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    bool ok = true;
    ok &= LoadFails("noise-100-bytes", noise);
    ok &= LoadFails("empty", {});
    ok &= LoadFails("header-cut-at-600", std::vector<std::uint8_t>(data.begin(), data.begin() + 600));
    // Cut inside the pattern data: the decoder may keep what it has; either outcome is reported.
    LoadFails("cut-at-half", std::vector<std::uint8_t>(data.begin(), data.begin() + data.size() / 2));
    std::printf("%s\n", ok ? "all checks held" : "a check failed");
    return ok ? 0 : 1;
}
