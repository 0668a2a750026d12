#pragma once
// The 25 frames per second grid of the AVI: where a picture recorded at a time lands.
//
// A picture is shown from its own time on: from its slot, the first frame at or after its
// time. Arrival times jitter, though: two pictures can land in one slot (one a few ms late, the
// next a few ms early) and the slot after can stay empty. Taking the slot alone would give the
// first of them no frame and repeat the second on the empty one. So the pictures are placed one
// after the other (TPlacer): a picture whose slot the picture before it took goes one frame
// later, never more than one frame after its slot. A camera no faster than the grid then keeps
// every picture; a faster one shows a picture of its own on every frame while it has pictures to
// show, the surplus dropped where the slots crowd, each picture at most a frame late, no drift.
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

// The first frame of each picture, the pictures given in the order they are shown (their times
// non-decreasing): the first frame from its slot on that the previous picture did not take, as
// long as that is at most one frame after its slot. Otherwise, and for a picture of the previous
// one's own time, it takes the previous picture's frame in its place (the previous one is shown
// on no frame). Going a frame late rather than dropping the previous picture at once keeps that
// one in reserve: where the next slot stays empty it is shown there instead of a repeat. This
// gives the most pictures any placing within a frame of their slots can show, whatever the
// camera's rate, at the cost of showing a faster camera's pictures mostly a frame late.
class TPlacer {
public:
    int32_t FirstFrame(double time, double firstTime);

private:
    bool any = false;
    int32_t last = 0;   // the frame the previous picture is shown from
    int64_t lastUs = 0; // ... and its time (us from the first)
};

} // namespace FrameGrid
