#include "platform/gui/Display.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <cstdlib>

#include "platform/win32/ProcessSignals.h"

namespace {

// Xlib calls it once the connection is gone, and ends the process itself should it return.
int DisplayLost(Display* display)
{
    EndAsFailed("No display: the display \"" + std::string(DisplayString(display)) + "\" was lost, so the window closed");
}

} // namespace

std::string OpenDisplay()
{
    // FLTK opening it itself would end the process with a bare "Can't open display".
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "DISPLAY is not set";
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "the display \"" + std::string(name) + "\" cannot be opened";
    fl_open_display(display);
    KeepDisplayLossOurs();
    return "";
}

void KeepDisplayLossOurs() { XSetIOErrorHandler(DisplayLost); }
