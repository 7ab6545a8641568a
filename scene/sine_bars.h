// Owns the four sine bars: their strips, cut once, and their swing, drawn every frame.
#pragma once

// Copies each 22-row bar of the bars picture into a strip of its own.
void CutBarStrips();
// The four strips into the BackBuffer, each on its own sine curve, one radian apart.
void DrawSineBars(float frameTime);
