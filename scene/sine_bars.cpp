// Owns the four sine bars: their strips, cut once, and their swing, drawn every frame.
#include "scene/sine_bars.h"

void CutBarStrips() {}
void DrawSineBars(float) {}
