#pragma once
// Which picture each frame of a conversion shows, for the reader of a reference: the frames
// against the pictures of the recording's streams as ffmpeg decodes them.
#include <filesystem>

#include "tests/references/Corpus.h"
#include "tests/references/FrameReference.h"

namespace refs {

// Sets each frame's `shows` from the AVI file the frames were read from.
void JudgeFrames(Output& output, const Pictures& pictures, const std::filesystem::path& avi);

} // namespace refs
