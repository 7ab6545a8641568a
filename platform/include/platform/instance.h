// Owns what a program instance carries: its resources, looked up by id as the platform's loaders do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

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

// What LoadIconA found for the main window's class, if anything.
const IconObject* WindowIcon();
