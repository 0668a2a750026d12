// The 25 frames per second grid: the first AVI frame that shows a picture recorded at a time,
// counted from the first picture's time (frame 0). A frame shows the latest picture whose
// time is at or before the frame's own instant (frame f at f x 40 ms).
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <set>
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

// The times, all but the first moved by up to jitterMs either way, in the order they then lie
// (the order the pictures are shown in).
std::vector<double> Jitter(std::vector<double> times, int jitterMs, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> by(-jitterMs, jitterMs);
    for (size_t k = 1; k < times.size(); ++k)
        times[k] += by(random);
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> Jittered(int count, int jitterMs, unsigned seed) { return Jitter(Spaced(count, 40), jitterMs, seed); }

// Stretches of a camera's clock one after the other.
std::vector<double> Joined(std::initializer_list<std::vector<double>> stretches)
{
    std::vector<double> times;
    for (const auto& stretch : stretches)
        times.insert(times.end(), stretch.begin(), stretch.end());
    return times;
}

// The picture each frame shows.
std::vector<int> FramePictures(const Placed& p)
{
    std::vector<int> shows;
    for (size_t k = 0; k < p.frames.size(); ++k)
        shows.insert(shows.end(), static_cast<size_t>(p.frames[k]), static_cast<int>(k));
    return shows;
}

// Frames that repeat the picture before although a picture that could be shown on them (its slot
// this frame or the one before) is shown on none.
int RepeatsWhileDropping(const Placed& p)
{
    const std::vector<int> shows = FramePictures(p);
    int repeats = 0;
    for (size_t f = 1; f < shows.size(); ++f) {
        if (shows[f] != shows[f - 1])
            continue;
        for (size_t k = 0; k < p.frames.size(); ++k)
            if (p.frames[k] == 0 && (p.slots[k] == static_cast<int32_t>(f) || p.slots[k] + 1 == static_cast<int32_t>(f))) {
                ++repeats;
                break;
            }
    }
    return repeats;
}

// The most pictures any placing can show that keeps them in order, each on frames of its own
// from its slot or the frame after: a search over every choice, apart from the placer.
int MostPicturesWithinAFrame(const std::vector<int32_t>& slots)
{
    std::map<int32_t, int> best { { -1, 0 } };   // by the last frame taken, the most pictures shown
    for (const int32_t slot : slots) {
        std::map<int32_t, int> next = best;       // this picture shown on no frame
        for (const auto& [lastFrame, shown] : best)
            for (const int32_t frame : { slot, slot + 1 })
                if (frame > lastFrame) {
                    int& b = next[frame];
                    b = std::max(b, shown + 1);
                }
        best = std::move(next);
    }
    int most = 0;
    for (const auto& entry : best)
        most = std::max(most, entry.second);
    return most;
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
// back on the grid. The next, on the slot the last of them took, goes a frame later, keeping
// that one.
TEST(FrameGridTest, APictureNeverGoesBackOnTheGrid)
{
    const double first = EncodeDate(2024, 1, 1).Val;
    FrameGrid::TPlacer placer;
    std::vector<int32_t> frames;
    for (const double ms : { 0.0, 5.0, 10.0, 21.0, 30.0, 80.0 })
        frames.push_back(placer.FirstFrame(first + ms / MSecsPerDay, first));
    EXPECT_EQ(frames, (std::vector<int32_t> { 0, 1, 2, 2, 2, 3 }));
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

// A camera well faster than the grid writes as many frames as the slots alone ask for, or one
// more where its last picture goes a frame late: no drift.
TEST(FrameGridTest, ACameraFasterThanTheGridEndsWithinAFrameOfTheLastSlot)
{
    for (const auto& times : { Spaced(300, 1000.0 / 30), Spaced(50, 20), Spaced(1000, 10) }) {
        const Placed p = PlaceTimes(times);
        EXPECT_GE(p.total, p.slots.back() + 1) << times.size() << " pictures " << times[1] << " ms apart";
        EXPECT_LE(p.total, p.slots.back() + 2) << times.size() << " pictures " << times[1] << " ms apart";
    }
}

// A camera faster than the grid shows a picture of its own on every frame while it has pictures
// to show: no frame repeats the picture before while a picture that could take it is dropped, the
// surplus goes evenly, and each picture is shown from its slot or the frame after. Jitter changes
// which pictures are dropped, not how many.
TEST(FrameGridTest, AFasterCameraShowsAPictureOfItsOwnOnEveryFrame)
{
    const double thirtieth = 1000.0 / 30;
    const struct {
        const char* name;
        std::vector<double> timesMs;
        int minShown;   // distinct pictures shown, at least
    } cases[] = {
        // 300 pictures over 10 s: 250 frames, one picture in six dropped.
        { "30 a second", Spaced(300, thirtieth), 250 },
        { "30 a second, jitter of 15 ms (seed 1)", Jitter(Spaced(300, thirtieth), 15, 1), 249 },
        { "30 a second, jitter of 15 ms (seed 2)", Jitter(Spaced(300, thirtieth), 15, 2), 249 },
        // Pictures up to 93 ms apart: now and then a slot two frames wide has none to show.
        { "30 a second, jitter of 30 ms (seed 1)", Jitter(Spaced(300, thirtieth), 30, 1), 245 },
        { "30 a second, jitter of 30 ms (seed 2)", Jitter(Spaced(300, thirtieth), 30, 2), 245 },
        { "50 a second", Spaced(300, 20), 150 },
        { "50 a second, jitter of 10 ms", Jitter(Spaced(300, 20), 10, 3), 150 },
        { "25, then 30, then 25 a second",
          Joined({ Spaced(100, 40), Spaced(150, thirtieth, 4000), Spaced(100, 40, 9000) }), 325 },
        { "25, then 30, then 25 a second, jitter of 15 ms",
          Jitter(Joined({ Spaced(100, 40), Spaced(150, thirtieth, 4000), Spaced(100, 40, 9000) }), 15, 4), 322 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Placed p = PlaceTimes(c.timesMs);
        const std::vector<int> shows = FramePictures(p);
        int shown = 0;
        for (size_t k = 0; k < p.frames.size(); ++k) {
            if (p.frames[k] == 0)
                continue;
            ++shown;
            EXPECT_GE(p.firstFrame[k], p.slots[k]) << "picture " << k << " before its time";
            EXPECT_LE(p.firstFrame[k], p.slots[k] + 1) << "picture " << k << " more than a frame late";
        }
        EXPECT_EQ(RepeatsWhileDropping(p), 0);
        EXPECT_GE(shown, c.minShown);
        EXPECT_EQ(shown, MostPicturesWithinAFrame(p.slots)) << "as many as any placing within a frame shows";
        EXPECT_GE(p.total, p.slots.back() + 1);
        EXPECT_LE(p.total, p.slots.back() + 2) << "no drift";
        // Evenly: any second of pictures (as many as the camera takes in one) has about a second
        // of frames of its own, whatever the jitter.
        for (size_t from = 0; from + 25 < shows.size(); from += 5) {
            const std::set<int> second(shows.begin() + static_cast<long>(from), shows.begin() + static_cast<long>(from) + 25);
            EXPECT_GE(second.size(), 23u) << "frames " << from << " to " << from + 24;
        }
    }
}

// Among times of every spacing, slower and faster than the grid, the placer shows as many
// pictures as any placing that keeps each within a frame of its slot.
TEST(FrameGridTest, ThePlacerShowsTheMostPicturesAPlacingWithinAFrameCan)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(1, 90);
    for (int run = 0; run < 200; ++run) {
        std::vector<double> times { 0 };
        for (int k = 1; k < 40; ++k)
            times.push_back(times.back() + gap(random));
        const Placed p = PlaceTimes(times);
        int shown = 0;
        for (const int32_t n : p.frames)
            shown += n > 0;
        ASSERT_EQ(shown, MostPicturesWithinAFrame(p.slots)) << "run " << run;
        ASSERT_EQ(RepeatsWhileDropping(p), 0) << "run " << run;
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
