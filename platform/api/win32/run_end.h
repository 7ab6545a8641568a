// Owns the end of a run in the platform: each part that keeps something from call to call lets go of it
// through a function of its own, and InstallBackend calls them all when a new run begins, so the new run
// starts from what a new process has.
#pragma once

// Every object the run made through DirectDraw and DirectInput and left alive, newest first
// (run_objects.cpp).
void ReleasePlatformObjects();
// The sound library's open device, its modules and its own settings (bass.cpp), while the run's backend is
// still the one installed.
void EndRunSound();
// The sound library's call log (bass_trace.cpp).
void EndRunCallLog();
// The folder module paths are found under (module_file.cpp).
void EndRunModuleFolder();
