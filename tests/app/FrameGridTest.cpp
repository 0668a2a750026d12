// The 25 frames per second grid: the first AVI frame that shows a picture recorded at a time,
// counted from the first picture's time (frame 0). A frame shows the latest picture whose
// time is at or before the frame's own instant (frame f at f x 40 ms).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/FrameGrid.h"
#include "platform/vcl/DateTime.h"
#include "tests/support/RecordTimes.h"

namespace {

using test_times::Spaced;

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

// Pictures placed one after the other: the frames that show each picture, from times in ms
// (in the order the pictures are shown), through the grid and the placer as the conversion
// loop calls them. The last picture is shown once.
struct Placed {
    std::vector<int32_t> slots;      // each picture's slot
    std::vector<int32_t> firstFrame; // the first frame showing it, -1 for none
    std::vector<int32_t> frames;     // how many frames show it
    int32_t total = 0;               // frames written
};

Placed PlaceTimes(const std::vector<double>& timesMs)
{
    const double first = EncodeDate(2024, 1, 1).Val;
    Placed p;
    FrameGrid::TPlacer placer;
    std::vector<int32_t> from;   // as the loop writes: a picture's frames end where the next's begin
    for (const double ms : timesMs) {
        const int32_t slot = FrameGrid::Slot(first + ms / MSecsPerDay, first);
        p.slots.push_back(slot);
        from.push_back(placer.FirstFrame(first + ms / MSecsPerDay, first));
    }
    int32_t written = 0;
    for (size_t k = 0; k < from.size(); ++k) {
        const int32_t until = k + 1 < from.size() ? from[k + 1] : written + 1;
        const int32_t count = std::max(0, until - written);
        p.firstFrame.push_back(count > 0 ? written : -1);
        p.frames.push_back(count);
        written += count;
    }
    p.total = written;
    return p;
}

// How many pictures the slot alone shows: a picture whose successor has its slot gets none.
int ShownBySlotAlone(const std::vector<int32_t>& slots)
{
    int shown = 0;
    for (size_t k = 0; k < slots.size(); ++k)
        shown += k + 1 == slots.size() || slots[k] < slots[k + 1];
    return shown;
}

std::vector<double> Jittered(int count, int jitterMs, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> by(-jitterMs, jitterMs);
    std::vector<double> times;
    for (int k = 0; k < count; ++k)
        times.push_back(k == 0 ? 0 : 40.0 * k + by(random));
    return times;
}

// A camera whose clock runs 1 % fast for 100 records (40.4 ms apart) and then steps back the
// 40 ms it gained (a time correction): picture 99 and picture 100 lie 0.4 ms apart.
std::vector<double> FastThenCorrected()
{
    std::vector<double> times = Spaced(100, 40.4);
    for (const double t : Spaced(50, 40, 4000))
        times.push_back(t);
    return times;
}

std::vector<double> SteppedBack(int stepMs)
{
    std::vector<double> times = Spaced(50, 40);
    for (const double t : Spaced(50, 40, 50 * 40 - stepMs))
        times.push_back(t);
    std::sort(times.begin(), times.end());
    return times;
}

TEST(FrameGridTest, PicturesPlacedOneAfterTheOther)
{
    const struct {
        const char* name;
        std::vector<double> timesMs;
        bool fasterThanTheGrid;   // more pictures than frames over a stretch: some give way
    } cases[] = {
        { "25 a second on the grid", Spaced(300, 40), false },
        { "1 a second", Spaced(20, 1000), false },
        { "25 a second, jitter of 15 ms (seed 1)", Jittered(300, 15, 1), false },
        { "25 a second, jitter of 15 ms (seed 2)", Jittered(300, 15, 2), false },
        { "25 a second, jitter of 19 ms", Jittered(3000, 19, 3), false },
        { "1 % fast, then a step back of 40 ms", FastThenCorrected(), false },
        { "a step back of 60 ms", SteppedBack(60), false },
        { "irregular", { 0, 53, 66, 239, 332, 545, 578, 711, 1124, 1197, 1250, 1263 }, false },
        { "30 a second", Spaced(300, 1000.0 / 30), true },
        { "50 a second", Spaced(300, 20), true },
        { "26 a second", Spaced(300, 1000.0 / 26), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Placed p = PlaceTimes(c.timesMs);
        const size_t n = c.timesMs.size();
        int shown = 0;
        int32_t previous = -1;
        for (size_t k = 0; k < n; ++k) {
            if (p.frames[k] == 0)
                continue;
            ++shown;
            // In order, and at most one frame behind its slot (never before it).
            EXPECT_GT(p.firstFrame[k], previous) << "picture " << k;
            EXPECT_GE(p.firstFrame[k], p.slots[k]) << "picture " << k;
            EXPECT_LE(p.firstFrame[k], p.slots[k] + 1) << "picture " << k;
            previous = p.firstFrame[k];
        }
        EXPECT_EQ(p.frames.back(), 1) << "the last picture once";
        // No drift: the frames end within one of the last picture's slot.
        EXPECT_LE(p.total, p.slots.back() + 2);
        if (c.fasterThanTheGrid) {
            // As many as the slots alone show, or one more where the last one comes a frame late.
            EXPECT_GE(shown, ShownBySlotAlone(p.slots));
            EXPECT_LE(shown, ShownBySlotAlone(p.slots) + 1);
        } else {
            EXPECT_EQ(shown, static_cast<int>(n)) << "every picture on a frame of its own";
        }
    }
}

// Two pictures of one time (a decoder that gave two for one record): the second takes the
// first one's frame, and the pictures after them keep their own slots.
TEST(FrameGridTest, APictureOfThePreviousOnesTimeTakesItsFrame)
{
    std::vector<double> times = Spaced(100, 40);
    times.insert(times.begin() + 57, times[56]);
    const Placed p = PlaceTimes(times);
    EXPECT_EQ(p.frames[56], 0) << "the first of the two gives way";
    EXPECT_EQ(p.firstFrame[57], 56);
    for (size_t k = 58; k < times.size(); ++k)
        EXPECT_EQ(p.firstFrame[k], p.slots[k]) << "picture " << k;
    EXPECT_EQ(p.total, p.slots.back() + 1);
}

// Pictures crowding into one slot after the one before them went a frame late: each takes that
// frame, never an earlier one (a camera this fast gives way), so the placer's frames never go
// back on the grid.
TEST(FrameGridTest, APictureNeverGoesBackOnTheGrid)
{
    const double first = EncodeDate(2024, 1, 1).Val;
    FrameGrid::TPlacer placer;
    std::vector<int32_t> frames;
    for (const double ms : { 0.0, 5.0, 10.0, 21.0, 30.0, 80.0 })
        frames.push_back(placer.FirstFrame(first + ms / MSecsPerDay, first));
    EXPECT_EQ(frames, (std::vector<int32_t> { 0, 1, 2, 2, 2, 2 }));
}

// Where no two pictures share a slot the placer takes the slots as they are: a clean
// recording, on the grid or slower, is placed as the slot alone places it.
TEST(FrameGridTest, PicturesOnSlotsOfTheirOwnKeepThem)
{
    for (const auto& times : { Spaced(300, 40), Spaced(20, 1000), Spaced(30, 210), Spaced(10, 100) }) {
        const Placed p = PlaceTimes(times);
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_EQ(p.firstFrame[k], p.slots[k]) << "picture " << k;
        EXPECT_EQ(p.total, p.slots.back() + 1);
    }
}

// A camera well faster than the grid writes as many frames as the slots alone ask for: it ends
// on the last picture's slot, with no picture pushed past it.
TEST(FrameGridTest, ACameraFasterThanTheGridEndsOnTheLastSlot)
{
    for (const auto& times : { Spaced(300, 1000.0 / 30), Spaced(50, 20), Spaced(1000, 10) }) {
        const Placed p = PlaceTimes(times);
        EXPECT_EQ(p.total, p.slots.back() + 1) << times.size() << " pictures " << times[1] << " ms apart";
    }
}

// The picture the 1 % fast camera recorded last before its clock was corrected is kept.
TEST(FrameGridTest, ThePictureBeforeACorrectionIsKept)
{
    const std::vector<double> times = FastThenCorrected();
    const Placed p = PlaceTimes(times);
    ASSERT_EQ(p.slots[99], p.slots[100]) << "the slot alone would give picture 99 no frame";
    EXPECT_EQ(p.frames[99], 1);
    EXPECT_EQ(p.firstFrame[100], p.slots[100] + 1);
}

} // namespace
