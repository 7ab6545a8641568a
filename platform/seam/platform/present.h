// Owns turning a presented frame of palette indices into 32-bit ARGB pixels, as the real backend shows it.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstdint>

#include "platform/backend.h"

// Writes frame.width x frame.height pixels into `out`, whose rows are `outPitch` bytes apart.
void ConvertToArgb(const PresentedFrame& frame, std::uint32_t* out, int outPitch);
