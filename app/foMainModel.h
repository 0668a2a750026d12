#pragma once
// The view model of the main window; written by the controller, read by the form, all on
// the GUI thread.
#include <cstdint>
#include <string>

struct foMainModel {
    std::string version;            // program version text
    bool busy = false;              // from an accepted Go until the run's end has been handled
    int32_t progressPosition = 0;   // AVI frames written in the current run
    int32_t progressMaximum = 0;    // video records of the current run
};
