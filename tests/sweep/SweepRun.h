#pragma once
// One layout of the sweep, end to end: its recording made from the kept stream, converted by
// both programs at one processor and at all, and every run held to the timing rule
// (TimingRule.h) and to ffmpeg's decode of the stream.
//
// For each run:
// - each frame shows one of the stream's pictures at 35 dB or more to ffmpeg's decode;
// - the pictures come in display order, each first shown no earlier than its slot and no more
//   than one frame after it, and every picture the rule shows is shown (those a camera faster
//   than the grid crowds out aside);
// - the lines account for every picture not shown (a stream's pictures before its key picture),
//   name a step of the clock where the rule takes one out and none where it takes none, and the
//   closing line counts the frames written and no damage;
// - the run at every processor writes the same frames and lines as the run at one.
#include <filesystem>
#include <string>

#include "tests/sweep/Layout.h"

namespace sweep {

struct Verdict {
    bool passed = false;
    std::string text;   // what failed, with the layout's recipe and the command that replays it
};

// Whether the layout names a kept stream and fits it (its pictures, cuts and events).
std::string LayoutFault(const Layout& layout);

// folder: an empty folder for the layout's recording and runs.
Verdict CheckLayout(const Layout& layout, const std::filesystem::path& folder);
// In a folder of its own under the test data, removed after unless the layout failed and
// LUMO_KEEP_RUNS is set (the verdict then names it).
Verdict CheckLayout(const Layout& layout);

// The command that replays a layout alone.
std::string ReplayCommand(const Layout& layout);

} // namespace sweep
