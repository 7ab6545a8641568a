// Owns writing a presented frame as an 8-bit indexed PNG with the palette in force.
#pragma once

#include <string>

#include "platform/backend.h"

// False when the file could not be written whole; `error` then says why.
bool WriteIndexedPng(const std::string& path, const PresentedFrame& frame, std::string& error);
