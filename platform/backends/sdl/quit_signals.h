// Owns the requests to end that reach the real program from outside its window: SIGINT, SIGTERM and SIGHUP,
// caught from the first line of main(), and the fatal message box that such a request must be able to close.
#pragma once

// Catches SIGINT, SIGTERM and SIGHUP (a closed terminal asks for an end like any other); from then on the
// first only records that an end was asked for, and a second ends the process at once by its default action.
// SIGQUIT keeps its core dump, as the convention wants.
void CatchQuitSignals();

// While nothing the program made needs an orderly end (the sound device is not open, nothing is on its way
// out), a request ends the process in the signal handler itself: start-up may be inside a call that takes
// hundreds of milliseconds (a renderer being made) and reads no messages. On from CatchQuitSignals until the
// backend turns it off.
void EndAtOnceOnQuitSignal(bool atOnce);

// Whether a signal has asked for an end that nobody has taken yet.
bool QuitSignalPending();
// Takes the pending request: true once for each request.
bool TakeQuitSignal();

// Runs `show`, a message box that returns once it is answered, so that a request to end closes the box
// instead of waiting behind it. Returns at once, without a box, when an end was already asked for.
void ShowMessageUntilAnswered(void (*show)(const char* caption, const char* text), const char* caption,
                              const char* text);
