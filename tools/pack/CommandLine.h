#pragma once
// lumo-pack's command line, read as a user writes it: each option value that is no such value is
// a usage error, told before any input is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tools/pack/PackStop.h"
#include "tools/pack/RecordingPacker.h"

namespace Lumo::Pack {

struct TCommandLine {
    TPackOptions options;
    std::vector<std::string> inputs;
    std::string codecName;            // -c as given; empty where the inputs tell
    bool help = false;
    bool list = false;
    bool stepGiven = false;           // --step-ms, as given in stepText
    std::string stepText;
    bool timesGiven = false;          // --times-ms, in options.timesMs
    bool rotationGiven = false;
    std::string picturesText;         // --pictures as given
    size_t firstPicture = 0;
    size_t pictureCount = SIZE_MAX;
};

// The command line, or the usage error it holds.
std::variant<TCommandLine, TPackStop> ReadCommandLine(int argc, char** argv);

}  // namespace Lumo::Pack
