#include "app/FrameGrid.h"

#include <cmath>
#include <limits>

namespace FrameGrid {

namespace {

// Microseconds from firstTime to time (both days), rounded; 0 for times before firstTime.
int64_t Microseconds(double time, double firstTime)
{
    constexpr double microsecondsPerDay = 86400.0 * 1e6;
    const double us = std::round((time - firstTime) * microsecondsPerDay);
    if (!(us > 0))
        return 0;   // also NaN
    return us < 9e18 ? static_cast<int64_t>(us) : std::numeric_limits<int64_t>::max();
}

constexpr int64_t MicrosecondsPerFrame = 1000000 / FramesPerSecond;

// Frames are numbered in 32 bits: a time beyond the largest number gets that number.
constexpr int32_t LastFrame = std::numeric_limits<int32_t>::max();

// The slot of a time `us` microseconds after the first picture's.
int32_t SlotAt(int64_t us)
{
    if (us == 0)
        return 0;
    if (us >= int64_t {LastFrame} * MicrosecondsPerFrame)
        return LastFrame;
    // The last microsecond counts as error: two times stored near today's date differ by up
    // to 0.63 us from the difference they were made with.
    return static_cast<int32_t>((us - 1 + MicrosecondsPerFrame - 1) / MicrosecondsPerFrame);
}

} // namespace

int32_t Slot(double time, double firstTime) { return SlotAt(Microseconds(time, firstTime)); }

int32_t TPlacer::FirstFrame(double time, double firstTime)
{
    const int64_t us = Microseconds(time, firstTime);
    const int32_t slot = SlotAt(us);
    int32_t frame = slot;
    // One frame late rather than none: the slot is the one the previous picture took. Not for a
    // picture of the previous one's own time: a decoder that gives two pictures for one record
    // (a stream taken up at a delta picture) would otherwise put every later picture a frame late.
    if (any && slot == last && us > lastUs && last < LastFrame)
        frame = last + 1;
    // A picture whose slot lies before the frame the previous picture took (that one went a frame
    // late) takes that frame: pictures never go back on the grid, nor two frames behind.
    if (any && frame < last)
        frame = last;
    any = true;
    lastUs = us;
    last = frame;
    return frame;
}

} // namespace FrameGrid
