// Owns writing a presented frame as an 8-bit indexed PNG with the palette in force.
#pragma once

#include <string>

#include "platform/backend.h"

bool WriteIndexedPng(const std::string& path, const PresentedFrame& frame);
