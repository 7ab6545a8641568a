// Owns the colour-bar picture: four bands the scene cuts into strips and swings on sine curves.
#pragma once

#include "canvas.h"

Canvas DrawBars();
