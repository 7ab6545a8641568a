// Owns the objects one run of the program made through DirectDraw and DirectInput. The program never lets
// go of most of them (its process's end does); when a run ends here -- a backend installed anew, as tests do
// between runs -- every object it left alive goes with it.
#pragma once

#include <utility>

// Remembers `object` as the run's, until it is forgotten (its last Release) or the run ends.
void KeepForRun(void* object, void (*destroy)(void*));
template <typename T>
T* KeptForRun(T* object) {
    KeepForRun(object, [](void* kept) { delete static_cast<T*>(kept); });
    return object;
}
void ForgetForRun(void* object);

// True while an ending run's objects are destroyed: each goes on its own, so none lets go of another.
bool EndingRun();
