#include "app/FrameGrid.h"

#include <cmath>
#include <limits>

namespace FrameGrid {

int32_t Slot(double time, double firstTime)
{
    constexpr double microsecondsPerDay = 86400.0 * 1e6;
    constexpr int64_t microsecondsPerFrame = 1000000 / FramesPerSecond;
    constexpr int64_t lastFrame = std::numeric_limits<int32_t>::max();
    const double us = std::round((time - firstTime) * microsecondsPerDay);
    if (!(us > 0))
        return 0;   // also NaN
    if (us >= static_cast<double>(lastFrame) * microsecondsPerFrame)
        return static_cast<int32_t>(lastFrame);
    // The last microsecond counts as error: two times stored near today's date differ by up
    // to 0.63 us from the difference they were made with.
    const int64_t whole = static_cast<int64_t>(us) - 1;
    return static_cast<int32_t>((whole + microsecondsPerFrame - 1) / microsecondsPerFrame);
}

int32_t TPlacer::FirstFrame(int32_t slot)
{
    int32_t frame = slot;
    // One frame late rather than none: the slot is the one the previous picture took.
    if (any && slot == last && last < std::numeric_limits<int32_t>::max())
        frame = last + 1;
    any = true;
    if (frame > last)
        last = frame;
    return frame;
}

} // namespace FrameGrid
