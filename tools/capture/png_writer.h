// Owns writing a presented frame as an 8-bit indexed PNG with the palette in force.
#pragma once

#include <string>

#include "platform/backend.h"

// The file is under its name only once it is whole. False when it could not be written whole, and then
// nothing of it is left; `error` then says why.
bool WriteIndexedPng(const std::string& path, const PresentedFrame& frame, std::string& error);
