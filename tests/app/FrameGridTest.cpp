// The 25 frames per second grid: how many AVI frames are due once a record at a time has been
// read, counted from the first key frame's time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ConvertLumo2Avi.h"
#include "platform/vcl/DateTime.h"

namespace {

TEST(FrameGridTest, FramesDueForARecordTime)
{
    const double first = EncodeDate(2024, 1, 1).Val;
    const double ms = 1.0 / MSecsPerDay;
    const struct {
        const char* name;
        double time;
        int32_t due;
    } cases[] = {
        { "no record (time 0)", 0.0, 0 },
        { "the first record itself", first, 1 },
        { "100 ms", first + 100 * ms, 3 },
        { "250 ms", first + 250 * ms, 7 },
        { "260 ms", first + 260 * ms, 7 },
        { "one hour and 10 ms", first + 1.0 / 24 + 10 * ms, 90001 },
        { "a second and 10 ms before the first", first - 1010 * ms, -24 },
        { "not a number", std::nan(""), 0 },
        { "infinite", std::numeric_limits<double>::infinity(), 0 },
        { "minus infinite", -std::numeric_limits<double>::infinity(), 0 },
        { "ages after the first", first + 1e6, 0 },
        { "ages before the first", first - 1e6, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TConvertLumo2Avi::FramesDue(c.time, first), c.due) << c.name;
}

} // namespace
