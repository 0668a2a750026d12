#pragma once
// The desktop's own file-open dialog, as Linux desktop programs show it: GTK's, which FLTK's
// native chooser opens where GTK 2 can be loaded (FLTK 1.3 takes no other) and FLTK's option
// FNFCUsesGTK, in its preferences (~/.fltk/fltk.org/fltk.prefs), is not switched off. Its keys and looks are GTK's; what it lists is the
// setup's patterns, a capital letter in them taken as a capital only (FLTK matches names
// without regard to case otherwise). GTK's own messages go to the debug lines.
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/FileChooser.h"

// Runs the dialog, starting in folder, and leaves folder at the chosen files' one. The chosen
// names with their folders, none when cancelled; nothing where there is no such dialog, or it
// could not be shown. GUI thread, with a display.
std::optional<std::vector<std::string>> ChooseWithDesktopDialog(const TFileChooserSetup& setup, std::string& folder);

// The setup's filter in FLTK's words ("Name\tpattern"), the same names listed as far as FLTK's
// matching can say it. Exposed for tests.
std::string DesktopFilter(const TFileChooserSetup& setup);
