#pragma once
// The 25 frames per second grid of the AVI: where a picture recorded at a time lands.
#include <cstdint>

namespace FrameGrid {

constexpr int FramesPerSecond = 25;

// The first frame that shows a picture recorded at `time`, counted from the picture at
// `firstTime` (frame 0); both are days. The difference is taken in whole microseconds, and
// one microsecond past a frame's instant still counts as on it, so that times on the grid (a
// clean 25 per second recording) land exactly on their frame although days held as doubles
// carry about half a microsecond of error. A frame shows the latest picture whose time is at
// or before the frame's own. Times before firstTime give 0;
// times beyond the largest frame number give that number.
int32_t Slot(double time, double firstTime);

} // namespace FrameGrid
