#pragma once
// The fixed corpus the frame references are kept for: single streams of every codec and of many
// H.264 option sets, a camera's files in the layouts a recorder leaves, damaged copies, and the
// streams and recordings kept in the source tree.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/references/ReferenceStreams.h"

namespace refs {

// The pictures a recording's frames show: its streams as ffmpeg decodes them (each with the
// options that go before "-i"), one after the other, and, where the timing rule is plain, which
// of them each frame must show, given how many pictures the streams hold.
struct Pictures {
    std::vector<std::pair<std::filesystem::path, std::string>> streams;
    std::function<std::vector<int>(int pictures)> rule;   // empty where not stated
};

struct Recording {
    std::string name;   // [a-z0-9_], the reference file's and the test's
    // Makes the recording in an empty folder; its index files in the order the user chooses them.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder)> make;
    // For the update's report alone; empty where no stream stands behind the recording.
    std::function<Pictures()> pictures;
};

const std::vector<Recording>& Corpus();
// Every kept stream the corpus declares, as often as it declares it.
const std::vector<StreamRecipe>& CorpusStreams();

} // namespace refs
