// Owns a fixed run of composed frames for instruction counts: `valgrind --tool=callgrind
// --toggle-collect=ComposeFramesFor ./scene-frames 1000` counts exactly the frames, whatever the compiler
// inlines, and the count repeats on a busy machine where times do not. Divide by the number of frames.
#include <cstdio>
#include <cstdlib>

#include "scene/frame_step.h"
#include "scene/scroller.h"
#include "support/scene_startup.h"

// The same frames as the benchmark: the running scene, 1000/60 ms apart.
[[gnu::noinline]] void ComposeFramesFor(int frames) {
    long long thirds = 0;
    for (int i = 0; i < frames; ++i) {
        ComposeFrame(static_cast<std::int32_t>(thirds / 3));
        thirds += 50;
    }
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    scene_testing::StartScene();
    Frame.TransitionPhase = PhaseRunning;
    ComposeFramesFor(frames);
    std::printf("%d frames\n", frames);
    return 0;
}
