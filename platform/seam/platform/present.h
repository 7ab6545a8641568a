// Owns turning a presented frame of palette indices into 32-bit pixels, as the real backends show it.
#pragma once

#ifndef LUMETRA_PLATFORM_SEAM
#error "backend-only header: the program reaches its platform through win32.h, ddraw.h, dinput.h and bass.h"
#endif

#include <cstdint>

#include "platform/backend.h"

// Writes frame.width x frame.height pixels into `out`, whose rows are `outPitch` bytes apart.
void ConvertToArgb(const PresentedFrame& frame, std::uint32_t* out, int outPitch);
// The same as bytes red, green, blue, alpha (255) per pixel, the layout of a browser canvas's ImageData.
void ConvertToRgba(const PresentedFrame& frame, std::uint8_t* out, int outPitch);
