#pragma once
// The 25 frames per second grid of the AVI: where a picture recorded at a time lands.
//
// A picture is shown from its own time on: from its slot, the first frame at or after its
// time. Arrival times jitter, though, and two pictures of a camera that records no faster than
// the grid can land in one slot (one a few ms late, the next a few ms early). Taking the slot
// alone would give the first of them no frame at all. So the pictures are placed one after the
// other (TPlacer): a picture whose slot is the frame the picture before it took goes one frame
// later, never more than one frame after its slot. Since each picture then lies at most one
// frame behind its slot, a camera no faster than the grid keeps every picture and never
// drifts. Where the pictures come faster than the grid (a 30 per second camera), one that would
// land two frames behind its slot takes the frame of the picture before it instead, which gets
// none: pictures give way as they must, and the rest stay within a frame of their times.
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

// The first frame of each picture, the pictures given in the order they are shown with their
// slots (non-decreasing). A picture whose first frame is not after the previous picture's takes
// that picture's frame in its place (the previous one is shown on no frame).
class TPlacer {
public:
    int32_t FirstFrame(int32_t slot);

private:
    bool any = false;
    int32_t last = 0;   // the frame the previous picture is shown from
};

} // namespace FrameGrid
