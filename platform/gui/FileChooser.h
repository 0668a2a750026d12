#pragma once
// The window's file-open dialog: a folder's sub-folders and the files it is to offer, with
// paths of any length the system takes. FLTK's own chooser keeps its folder and names in
// buffers of 2,048 bytes: a deeper folder could not be entered, and what it gave back was cut
// short into a name that does not exist.
#include <functional>
#include <string>
#include <system_error>
#include <vector>

struct TFileChooserSetup {
    std::string title;
    std::string shows;   // what is listed besides folders, as the user reads it
    std::function<bool(const std::string& fileName)> lists;   // a file's name, without folder
    bool multiple = false;
};

// Runs the dialog modally, starting in folder (absolute), and leaves folder where the user
// left it. Returns the chosen names with their folders, none when cancelled. A typed name is
// taken from the folder shown unless absolute, whether it exists or not: the caller judges it.
// A folder double-clicked, or typed, is entered; one that cannot be listed is said in a box.
// GUI thread, with a display.
std::vector<std::string> ChooseFiles(const TFileChooserSetup& setup, std::string& folder);

// Why a name the system gave the error for cannot be reached, as the dialogs say it after the
// quoted name: " is too long a name for this system" or " cannot be read".
std::string UnreachableReason(const std::error_code& error);
