#include "platform/gui/Display.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <cstdlib>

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
    return "";
}
