// Owns the sound library's call log.
#include "platform/bass_trace.h"

#include "win32/run_end.h"

namespace {
// The caller's list, never freed here; null while no log is wanted, and again once EndRunCallLog
// has run.
std::vector<std::string>* callLog = nullptr;
}

void SetBassCallLog(std::vector<std::string>* log) {
    callLog = log;
}

void EndRunCallLog() {
    callLog = nullptr;
}

bool BassCallLogOn() {
    return callLog != nullptr;
}

// With no list set, the line is simply dropped.
void LogBassCall(std::string line) {
    if (callLog) callLog->push_back(std::move(line));
}
