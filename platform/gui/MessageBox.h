#pragma once
// The window of a message box: the text, wrapped to fit the screen, and an OK button.
#include "platform/vcl/Classes.h"

// Shows the box and returns once it is dismissed (OK, Return, Escape or its close button),
// running the application's modal loop meanwhile. GUI thread, with a display.
void RunMessageBox(const AnsiString& title, const AnsiString& text);
