// The sweep's timing rule on layouts worked out by hand: it is what the program is held to.
#include <gtest/gtest.h>

#include "tests/sweep/TimingRule.h"

namespace sweep {

namespace {

// A stream of `n` pictures: groups of `group` beginning with a key picture, runs of `b` B
// pictures between anchors (stored after the anchor they are shown before).
std::vector<e2e::StoredPicture> Stream(int n, int group, int b)
{
    std::vector<e2e::StoredPicture> stored {{'I', 0}};
    for (int previous = 0; previous < n - 1;) {
        const int anchor = std::min(previous + b + 1, n - 1);
        stored.push_back({anchor % group == 0 ? 'I' : 'P', anchor});
        for (int k = previous + 1; k < anchor; ++k)
            stored.push_back({'B', k});
        previous = anchor;
    }
    return stored;
}

Layout Steady(int n)
{
    Layout l;
    l.source = "test";
    l.pictures = n;
    return l;
}

std::vector<int> Pictures(const Expectation& e)
{
    std::vector<int> p;
    for (const ShownPicture& s : e.shown)
        p.push_back(s.picture);
    return p;
}

std::vector<int> FirstFrames(const Expectation& e)
{
    std::vector<int> f;
    for (const ShownPicture& s : e.shown)
        f.push_back(s.firstFrame);
    return f;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int k = from; k < to; ++k)
        v.push_back(k);
    return v;
}

TEST(SweepRule, TheTestStreamIsInDisplayOrderWhenSorted)
{
    const auto s = Stream(20, 10, 3);
    ASSERT_EQ(s.size(), 20u);
    std::vector<int> places;
    for (const auto& p : s)
        places.push_back(p.shown);
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, Range(0, 20));
    EXPECT_EQ(s[1].shown, 4);
    EXPECT_EQ(s[2].shown, 1);
}

TEST(SweepRule, EachPictureOnItsOwnFrameAtEitherStamps)
{
    for (const Stamps stamps : {Stamps::Stored, Stamps::Display}) {
        Layout l = Steady(40);
        l.stamps = stamps;
        const Expectation e = Expect(l, Stream(40, 20, 3), "h264").front();
        EXPECT_EQ(Pictures(e), Range(0, 40));
        EXPECT_EQ(FirstFrames(e), Range(0, 40));
        EXPECT_EQ(e.frames, 40);
        EXPECT_TRUE(e.unshown.empty());
    }
}

TEST(SweepRule, AStepBackOfTwoPicturesOrMoreIsTakenOut)
{
    for (const int64_t back : {int64_t {80000}, int64_t {100000}, int64_t {210000}, int64_t {300000}, int64_t {3600000000}}) {
        Layout l = Steady(40);
        l.events = {{EventKind::Back, 20, back, 0}};
        const Expectation e = Expect(l, Stream(40, 40, 0), "h264").front();
        EXPECT_EQ(FirstFrames(e), Range(0, 40)) << back;
        EXPECT_TRUE(e.anyStepBack) << back;
    }
}

TEST(SweepRule, ASmallerStepBackKeepsTheTimes)
{
    Layout l = Steady(40);
    l.events = {{EventKind::Back, 20, 60000, 0}};
    const Expectation e = Expect(l, Stream(40, 40, 0), "h264").front();
    EXPECT_FALSE(e.anyStepBack);
    EXPECT_EQ(Pictures(e), Range(0, 40));
    // 19 at 760 ms and 20 at 740 ms: picture 19 takes 740 ms, 20 takes 760 ms, one frame late.
    EXPECT_EQ(e.shown[19].timeUs, 740000);
    EXPECT_EQ(e.shown[20].firstFrame, 20);
}

TEST(SweepRule, AnHourForwardIsTakenOutAndOtherStepsForwardAreHeld)
{
    Layout l = Steady(40);
    l.events = {{EventKind::Forward, 20, 3600000000LL, 0}};
    Expectation e = Expect(l, Stream(40, 40, 0), "h264").front();
    EXPECT_EQ(FirstFrames(e), Range(0, 40));
    EXPECT_TRUE(e.anyStepForward);
    l.events = {{EventKind::Forward, 20, 2000000, 0}};
    e = Expect(l, Stream(40, 40, 0), "h264").front();
    EXPECT_FALSE(e.anyStepForward);
    EXPECT_EQ(e.shown[20].firstFrame, 70);
    EXPECT_EQ(e.frames, 90);
}

TEST(SweepRule, AFasterCameraShowsAPictureOfItsOwnOnEveryFrame)
{
    Layout l = Steady(60);
    l.intervalUs = 33333;
    const Expectation e = Expect(l, Stream(60, 60, 0), "h264").front();
    const long dropped = std::count_if(e.shown.begin(), e.shown.end(), [](const ShownPicture& s) { return s.firstFrame < 0; });
    // 60 pictures over 1.97 s: each a frame late where it can be, a picture of its own on every
    // frame; the last two frames late would be, so 8 of the 60 are shown on none.
    EXPECT_EQ(e.frames, 52);
    EXPECT_EQ(dropped, 8);
    for (const ShownPicture& s : e.shown)
        if (s.firstFrame >= 0)
            EXPECT_LE(s.firstFrame - s.slot, 1);
}

TEST(SweepRule, AFileLeftOutStartsTheNextAtItsKeyPictureWithTheGapHeld)
{
    Layout l = Steady(30);
    l.cuts = {12, 20};
    l.leftOut = 1;
    const Expectation e = Expect(l, Stream(30, 10, 0), "h264").front();
    std::vector<int> want = Range(0, 12);
    for (int k = 20; k < 30; ++k)
        want.push_back(k);
    EXPECT_EQ(Pictures(e), want);
    EXPECT_EQ(e.shown[12].firstFrame, 20);
    EXPECT_TRUE(e.unshown.empty());
}

TEST(SweepRule, ANextFileSetBackGoesOnInH264AndStartsAfreshElsewhere)
{
    Layout l = Steady(40);
    l.cuts = {15};
    l.events = {{EventKind::Back, 15, 200000, 0}};
    // Numbers go on where the files overlap: one stream, the step taken out.
    Expectation e = Expect(l, Stream(40, 20, 0), "h264").front();
    EXPECT_EQ(FirstFrames(e), Range(0, 40));
    EXPECT_TRUE(e.unshown.empty());
    // MPEG-2: from its key picture (20), one interval after the time reached.
    e = Expect(l, Stream(40, 20, 0), "mpeg2").front();
    std::vector<int> want = Range(0, 15);
    for (int k = 20; k < 40; ++k)
        want.push_back(k);
    EXPECT_EQ(Pictures(e), want);
    EXPECT_EQ(e.unshown, Range(15, 20));
    // Its records' times from 15 on follow the time reached (560 ms): 600 ms, 640 ms, ...; the
    // pictures 15 to 19 are not shown, so picture 20 takes the sixth of them.
    EXPECT_EQ(e.shown[15].timeUs, 800000);
}

TEST(SweepRule, OpenGroupsLeadingPicturesAreNotShownAfterAStartAfresh)
{
    // I0 P4 B1 B2 B3 P8 B5 B6 B7 I12 B9 B10 B11 P16 ...: file 2 begins at I12.
    std::vector<e2e::StoredPicture> s = Stream(24, 12, 3);
    Layout l = Steady(24);
    l.cuts = {5, 9};
    l.leftOut = 1;
    const Expectation e = Expect(l, s, "h264").front();
    EXPECT_EQ(e.unshown, (std::vector<int> {9, 10, 11}));
    EXPECT_EQ(e.shown[5].picture, 12);
}

// Display stamps, the clock set back at an anchor stored in a file left out: the next file's
// first records, B pictures of that anchor's run stamped before the step, and its records after
// them show the step, which is taken out and named as inside a file.
TEST(SweepRule, AStepBackInAFileLeftOutIsTakenOutWhereTheNextFileShowsBothSides)
{
    Layout l = Steady(64);
    l.stamps = Stamps::Display;
    l.cuts = {18};
    l.leftOut = 0;
    l.events = {{EventKind::Back, 17, 2000000, 0}};   // at P24, stored before B17..B23
    const Expectation e = Expect(l, Stream(64, 16, 7), "mpeg4").front();
    EXPECT_TRUE(e.anyStepBack);
    EXPECT_FALSE(e.stepsUnsure);
}

// Display stamps, the clock set back inside a file among its first 17 records: its first
// pictures, on the clock before the step, follow the file before, and it goes on from it.
TEST(SweepRule, AFileSetBackAmongItsFirstRecordsGoesOnFromTheOneBefore)
{
    Layout l = Steady(64);
    l.stamps = Stamps::Display;
    l.cuts = {20};
    l.events = {{EventKind::Back, 33, 2000000, 0}};   // at P40, 13 records into the second file
    const Expectation e = Expect(l, Stream(64, 16, 7), "mpeg4").front();
    for (const std::string& note : e.notes)
        EXPECT_EQ(note.find("do not follow"), std::string::npos) << note;
    EXPECT_TRUE(e.unshown.empty());
    EXPECT_EQ(Pictures(e), Range(0, 64));
}

} // namespace

} // namespace sweep
