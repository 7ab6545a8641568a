// Owns the logo picture: the title lettering whose palette becomes the screen's palette.
#pragma once

#include "canvas.h"

Canvas DrawLogo();
