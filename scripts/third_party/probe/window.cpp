// Owns the window probe of the Windows build: links the static SDL2 and libopenmpt, opens a window, paints
// it, plays a module's first second through libopenmpt on a std::thread and prints what it found.
//
//   window [MODULE] [MILLISECONDS]     exit status 0 when the window opened and the module decoded
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    SDL_SetMainReady();
    const char* modulePath = argc > 1 ? argv[1] : "river.mod";
    const int showMs = argc > 2 ? std::atoi(argv[2]) : 1500;

    const std::uint32_t v = openmpt::get_library_version();
    std::printf("libopenmpt %s (version number %u.%u.%u)\n", openmpt::string::get("library_version").c_str(),
                v >> 24, (v >> 16) & 0xFF, v & 0xFFFF);
    SDL_version linked;
    SDL_GetVersion(&linked);
    std::printf("SDL %d.%d.%d\n", linked.major, linked.minor, linked.patch);
    std::fflush(stdout);

    // Decoding on a second thread is what the sound callback does; it needs the posix-thread runtime.
    std::ifstream in(modulePath, std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    double peak = -1.0;
    std::thread decoder([&] {
        try {
            openmpt::module module(data);
            std::vector<float> buffer(2 * 44100);
            module.read_interleaved_stereo(44100, 44100, buffer.data());
            peak = 0.0;
            for (float s : buffer) peak = s > peak ? s : (-s > peak ? -s : peak);
        } catch (const openmpt::exception& e) {
            std::printf("module: caught %s\n", e.what());
        }
    });
    decoder.join();
    std::printf("module %s: first second peaks at %.3f\n", modulePath, peak);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("lumetra probe", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          320, 240, SDL_WINDOW_SHOWN);
    if (!window) {
        std::printf("SDL_CreateWindow failed: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    std::printf("video driver %s, window %d\n", SDL_GetCurrentVideoDriver(), SDL_GetWindowID(window));
    std::fflush(stdout);

    const std::uint32_t until = SDL_GetTicks() + static_cast<std::uint32_t>(showMs);
    int frames = 0;
    while (SDL_GetTicks() < until) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface) {
            // Four bars, so a screenshot shows the window was really drawn.
            const std::uint32_t colours[4] = {
                SDL_MapRGB(surface->format, 200, 30, 30), SDL_MapRGB(surface->format, 30, 200, 30),
                SDL_MapRGB(surface->format, 30, 30, 200), SDL_MapRGB(surface->format, 230, 230, 230)};
            for (int i = 0; i < 4; ++i) {
                SDL_Rect bar{0, i * surface->h / 4, surface->w, surface->h / 4};
                SDL_FillRect(surface, &bar, colours[i]);
            }
            SDL_UpdateWindowSurface(window);
        }
        ++frames;
        SDL_Delay(16);
    }
    std::printf("drew %d frames\n", frames);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return peak > 0.0 ? 0 : 1;
}
