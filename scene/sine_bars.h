// Owns the four sine bars: their strips, cut once, and their swing, drawn every frame.
#pragma once

void CutBarStrips();
void DrawSineBars(float frameTime);
