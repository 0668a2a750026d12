#pragma once
// The fixed corpus the frame references are kept for: single streams of every codec and of many
// H.264 option sets, a camera's files in the layouts a recorder leaves, damaged copies, and the
// streams and recordings kept in the source tree.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/references/ReferenceStreams.h"

namespace refs {

// What ffmpeg makes of a recording's streams, for the timing rule to go by.
struct Decoded {
    int pictures = 0;   // of all the streams, one after the other
    // Each stream's pictures in stored order: its type (I, P, B) and its place among the
    // stream's pictures as shown.
    std::vector<std::vector<e2e::StoredPicture>> stored;
};

// The pictures a recording's frames show: its streams as ffmpeg decodes them (each with the
// options that go before "-i"), one after the other, and, where the timing rule is plain, which
// of them each frame must show.
struct Pictures {
    std::vector<std::pair<std::filesystem::path, std::string>> streams;
    std::function<std::vector<int>(const Decoded&)> rule;   // empty where not stated
};

struct Recording {
    std::string name;   // [a-z0-9_], the reference file's and the test's
    // Makes the recording in an empty folder; its index files in the order the user chooses them.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& folder)> make;
    // For the update's report alone; empty where no stream stands behind the recording.
    std::function<Pictures()> pictures;
};

const std::vector<Recording>& Corpus();

// A kept stream the layout sweep (tests/sweep) cuts its recordings from: each codec with the
// runs of B pictures, pyramids and groups of pictures recorders write, 176x144.
struct SweepSource {
    std::string name;     // [a-z0-9_]
    std::string codec;    // the packer's -c: h264, mpeg4, mpeg2, h263, mjpeg
    std::string input;    // ffmpeg's options before "-i" to decode it, every column kept
    std::function<std::filesystem::path()> stream;
};
const std::vector<SweepSource>& SweepSources();
// Every kept stream the corpus declares, as often as it declares it.
const std::vector<StreamRecipe>& CorpusStreams();

} // namespace refs
