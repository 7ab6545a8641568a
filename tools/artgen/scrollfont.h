// Owns the big font picture the scroller draws from.
#pragma once

#include "canvas.h"

// 320x256: the glyph rows, then a credit below the part the program decodes.
Canvas DrawScrollFont();
