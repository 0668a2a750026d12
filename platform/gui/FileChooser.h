#pragma once
// The window's own file-open dialog, for where the desktop has none: a folder's sub-folders and
// the files it is to offer, with paths of any length the system takes (FLTK's own chooser keeps
// its folder and names in buffers of 2,048 bytes: a deeper folder could not be entered, and
// what it gave back was cut short into a name that does not exist), and the keys of the
// desktop's dialog (GTK's):
//
// - Up, Down, Page Up, Page Down, Home, End move the selection, and the Filename field shows
//   what is selected; with Shift they extend it (where several may be chosen), with Ctrl they
//   move only the outline, which Ctrl+Space then adds or takes out; Ctrl+A selects all.
// - Typing in the list jumps to the first name that begins with what was typed.
// - Return opens what is selected: the files chosen, or the folder entered; Alt+Up goes to the
//   folder above.
// - Ctrl+L takes a typed location in the Folder line (so does a click into it, or "/" or "~"
//   typed in the list): a folder is entered, and its list takes the keys; anything else is the
//   name chosen.
// - Ctrl+H shows the hidden files and folders, or hides them again; what is selected (and still
//   listed), the Filename and Folder fields and the focus stay as they were.
//
// Folders are listed before files, each by name as people sort names.
#include <functional>
#include <string>
#include <system_error>
#include <vector>

struct TFileChooserSetup {
    std::string title;
    std::string description;             // what is listed besides folders, as the user reads it
    std::vector<std::string> patterns;   // the names listed; none: every file
    bool multiple = false;

    // The filter as the user reads it: "LUMO Video Files (*.Video.index)".
    std::string Shows() const;
    // Whether a file of this name (without folder) is listed.
    bool Lists(const std::string& fileName) const;
};

// Whether a shell pattern takes the file name (without folder) as written, case and all.
bool MatchesAny(const std::string& fileName, const std::vector<std::string>& patterns);

// Runs the dialog modally, starting in folder (absolute), and leaves folder where the user
// left it. Returns the chosen names with their folders, none when cancelled. A typed name is
// taken from the folder shown unless absolute, whether it exists or not: the caller judges it.
// A folder double-clicked, or typed, is entered; one that cannot be listed is said in a box.
// GUI thread, with a display.
std::vector<std::string> ChooseFiles(const TFileChooserSetup& setup, std::string& folder);

// Why a name the system gave the error for cannot be reached, as the dialogs say it after the
// quoted name: " is too long a name for this system" or " cannot be read".
std::string UnreachableReason(const std::error_code& error);
