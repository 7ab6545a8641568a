// Owns the capture log's columns: one row of the system's state per presented frame.
#pragma once

#include <string>

std::string StateLogHeader();
std::string StateLogRow(int frame);
// The frame clock as the frame step last read it, in milliseconds.
int FrameClockMs();
