#pragma once
// The X display the windows are shown on.
#include <string>

// Opens the display named by DISPLAY for FLTK. Empty when it is open, else why not, as a
// user reads it ("DISPLAY is not set").
std::string OpenDisplay();
