// Owns turning a presented frame of palette indices into 32-bit ARGB pixels, as the real backend shows it.
#pragma once

#include <cstdint>

#include "platform/backend.h"

// Writes frame.width x frame.height pixels into `out`, whose rows are `outPitch` bytes apart.
void ConvertToArgb(const PresentedFrame& frame, std::uint32_t* out, int outPitch);
