// Owns running a command line from a test and reading the number it prints first (a duration from
// ffprobe or soxi, say): -1 when it prints nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline double FirstNumberPrinted(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::atof(line) : -1;
}
