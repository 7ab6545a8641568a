// Owns the objects one run of the program made through DirectDraw and DirectInput, and their end with it.
#include "run_objects.h"

#include <algorithm>
#include <vector>

#include "run_end.h"

namespace {

struct Kept {
    void* object;
    void (*destroy)(void*);
};

struct RunObjectsState {
    std::vector<Kept> alive;
    bool ending = false;
};
// Never destroyed: what a run keeps stays reachable to the process's end, as the program's own objects do.
RunObjectsState& run = *new RunObjectsState;

}  // namespace

void KeepForRun(void* object, void (*destroy)(void*)) {
    run.alive.push_back({object, destroy});
}

void ForgetForRun(void* object) {
    const auto kept =
        std::find_if(run.alive.begin(), run.alive.end(), [&](const Kept& k) { return k.object == object; });
    if (kept != run.alive.end()) run.alive.erase(kept);
}

bool EndingRun() {
    return run.ending;
}

void ReleasePlatformObjects() {
    run.ending = true;
    for (auto kept = run.alive.rbegin(); kept != run.alive.rend(); ++kept) kept->destroy(kept->object);
    run = RunObjectsState{};
}
