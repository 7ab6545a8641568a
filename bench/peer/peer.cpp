// Owns the peer of the whole-process CPU comparison: the least an SDL2 program can do to show what the disk
// shows, a 320x240 picture streamed into a texture and presented 60 times a second, scaled by a whole
// number into a desktop-fullscreen window, paced the way the disk paces itself where the display reports
// no refresh rate (a 1000/60 ms deadline, slept for). It runs for the seconds given, then ends.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                          SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer && window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, 320, 240)
                                    : nullptr;
    if (!texture) return 1;
    SDL_ShowCursor(SDL_DISABLE);

    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
    const auto start = Clock::now();
    auto deadline = start;
    bool running = true;
    for (std::uint32_t frame = 0; running && Clock::now() - start < std::chrono::duration<double>(seconds);
         ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) running = false;
        // A new picture every frame, as the disk's is: every pixel written through the lock.
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < 240; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
                for (int x = 0; x < 320; ++x)
                    row[x] = 0xFF000000u | ((x + frame) & 0xFF) << 16 | ((y + frame) & 0xFF) << 8 | (x ^ y);
            }
            SDL_UnlockTexture(texture);
        }
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer, &width, &height);
        const int scale = std::max(1, std::min(width / 320, height / 240));
        const SDL_Rect target{(width - 320 * scale) / 2, (height - 240 * scale) / 2, 320 * scale,
                              240 * scale};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        deadline += period;
        std::this_thread::sleep_until(deadline);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
