#pragma once
// A rectangle in pixels, right and bottom exclusive.
#include "platform/win32/Win32.h"

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
