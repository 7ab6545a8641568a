// Owns the list of resources the program carries as an instance: its window icon.
#pragma once

#include <cstdint>
#include <span>

inline constexpr int IconResourceId = 100;

extern const std::span<const std::uint8_t> IconResource;
