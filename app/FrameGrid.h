#pragma once
// The 25 frames per second grid of the AVI: where a picture recorded at a time lands.
//
// A picture is shown from its own time on: from its slot, the first frame at or after its
// time. Arrival times jitter, though, and two pictures of a camera that records no faster than
// the grid can land in one slot (one a few ms late, the next a few ms early). Taking the slot
// alone would give the first of them no frame at all. So the pictures are placed one after the
// other (TPlacer): a picture whose slot the picture before it took goes one frame later, never
// more than one frame after its slot. Each picture then lies at most one frame behind its slot,
// so a camera no faster than the grid keeps every picture and never drifts. Whether the
// pictures come faster than the grid is judged over the last second: a 30 per second camera's
// pictures give way as the slots ask (the picture before takes no frame), and the run ends on
// the last picture's slot, while a clock's step back of a picture or two, or a camera's clock
// a little fast, still keeps every picture.
#include <array>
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

// Microseconds from firstTime to time (both days), rounded; 0 for times before firstTime.
int64_t Microseconds(double time, double firstTime);

// The first frame of each picture, the pictures given in the order they are shown (their times
// non-decreasing). A picture whose slot the previous picture took goes one frame later while
// the pictures come no faster than the grid: the last second's pictures (StretchPictures) span
// all but ExcessFrames of their frames, as a jittering 25 per second camera's do and a faster
// camera's do not. Otherwise, and where that would put it two frames behind its slot or its time
// is the previous picture's own, it takes the previous picture's frame in its place (the
// previous one is shown on no frame).
class TPlacer {
public:
    int32_t FirstFrame(double time, double firstTime);

    static constexpr int StretchPictures = FramesPerSecond;
    static constexpr int ExcessFrames = 2;

private:
    bool NoFasterThanTheGrid(int64_t us) const;

    bool any = false;
    int32_t last = 0;   // the frame the previous picture is shown from
    int64_t lastUs = 0; // ... and its time (us from the first)
    // The times of the last pictures (us from the first), a ring of StretchPictures + 1.
    std::array<int64_t, StretchPictures + 1> recent {};
    int count = 0;      // pictures placed
};

} // namespace FrameGrid
