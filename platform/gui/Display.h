#pragma once
// The X display the windows are shown on.
#include <string>

// Opens the display named by DISPLAY for FLTK. Empty when it is open, else why not, as a
// user reads it ("DISPLAY is not set").
//
// Once it is open, losing it (the X server ended, an ssh -X connection dropped) ends the
// process as a failed run ends: the file being written removed, "No display: ..." and the
// run's closing line said last, exit status 1. Xlib would end it at once with its own line and
// the partial file left behind.
std::string OpenDisplay();

// Takes the loss of the display back from a library that connected to it on its own (GTK sets
// Xlib's handler, which is one for the whole process, as it opens the display).
void KeepDisplayLossOurs();
