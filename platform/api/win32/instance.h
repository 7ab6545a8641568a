// Owns what a program instance carries: its resources, looked up by id as the platform's loaders do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32_types.h"

struct ResourceEntry {
    int id;
    const std::uint8_t* data;
    std::size_t size;
};

struct InstanceObject {
    const ResourceEntry* resources;
    std::size_t count;
};

// The icon behind an HICON: the bytes of a .ico file.
struct IconObject {
    const std::uint8_t* data;
    std::size_t size;
};

// The program's own instance, carrying its resources: defined by the program, handed to WinMain by the
// platform's entry.
extern InstanceObject ProgramInstance;
