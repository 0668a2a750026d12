// The 25 frames per second grid: the first AVI frame that shows a picture recorded at a time,
// counted from the first picture's time (frame 0). A frame shows the latest picture whose
// time is at or before the frame's own instant (frame f at f x 40 ms).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/FrameGrid.h"
#include "platform/vcl/DateTime.h"

namespace {

TEST(FrameGridTest, SlotOfARecordTime)
{
    const double first = EncodeDate(2024, 1, 1).Val;
    const double ms = 1.0 / MSecsPerDay;
    const double us = ms / 1000;
    const struct {
        const char* name;
        double time;
        int32_t slot;
    } cases[] = {
        { "the first picture itself", first, 0 },
        { "1 ms later: the next frame", first + 1 * ms, 1 },
        { "exactly 40 ms: frame 1", first + 40 * ms, 1 },
        { "40 ms and 2 us: frame 2", first + 40 * ms + 2 * us, 2 },
        { "100 ms", first + 100 * ms, 3 },
        { "250 ms", first + 250 * ms, 7 },
        { "260 ms", first + 260 * ms, 7 },
        { "one hour and 10 ms", first + 1.0 / 24 + 10 * ms, 90001 },
        { "before the first", first - 1010 * ms, 0 },
        { "not a number", std::nan(""), 0 },
        { "infinite", std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max() },
        { "minus infinite", -std::numeric_limits<double>::infinity(), 0 },
        { "ages after the first", first + 1e6, std::numeric_limits<int32_t>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameGrid::Slot(c.time, first), c.slot) << c.name;
}

// Times made the way a recorder makes them (a date plus milliseconds, as days) land exactly
// on their frame all through a day: one picture per frame at 25 per second.
TEST(FrameGridTest, ACleanTwentyFivePerSecondRecordingMapsOnePictureToOneFrame)
{
    for (const double day : { EncodeDate(2024, 1, 1).Val, EncodeDate(2026, 12, 12).Val }) {
        for (const int startMs : { 0, 37, 43200123, 86399000 - 40 * 3000 }) {
            const double first = day + startMs / double(MSecsPerDay);
            for (int k = 0; k < 3000; ++k) {
                const double t = day + (startMs + 40.0 * k) / MSecsPerDay;
                ASSERT_EQ(FrameGrid::Slot(t, first), k) << "start " << startMs << " ms, picture " << k;
            }
        }
    }
}

} // namespace
