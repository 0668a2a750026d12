// The run's timeline from the recordings' indexes: a table of time patterns across several
// files, each with the order, the continuations and the times the rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/RunPlan.h"
#include "tests/support/RecordTimes.h"

using namespace RunPlan;

namespace {

constexpr double kDay0 = 45292.5;   // noon, 1 January 2024
constexpr double kMsPerDay = 86400000.0;
constexpr double kHourMs = 3600000.0;
constexpr double kDayMs = 24 * kHourMs;
constexpr double kYearMs = 365 * kDayMs;
constexpr double kDay0Ms = -kDay0 * kMsPerDay;                  // 30 December 1899 00:00
constexpr double kYear2000Ms = (36526.0 - kDay0) * kMsPerDay;   // 1 January 2000 00:00
constexpr int kH264 = 4;
constexpr int kMpeg4 = 2;

struct File {
    std::string name;
    std::vector<double> ms;   // the records' own times
    std::string folder = "/rec";
    int family = kH264;
};

struct Expected {
    std::string name;
    bool continues;
    std::vector<double> ms;   // the times shown at; empty: the times are not this table's
};

struct Case {
    std::string name;
    std::vector<File> files;   // in the order chosen
    std::vector<Expected> plan;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Times `stepMs` apart for pictures [from, to), picture k at k x stepMs.
std::vector<double> Pictures(int from, int to, double stepMs = 40)
{
    return test_times::Spaced(to - from, stepMs, from * stepMs);
}

// The same with a function of the picture's number.
std::vector<double> Pictures(int from, int to, const std::function<double(int)>& at)
{
    std::vector<double> ms;
    for (int k = from; k < to; ++k)
        ms.push_back(at(k));
    return ms;
}

// A camera whose clock steps back an hour at picture `step`.
double DaylightSaving(int k, int step) { return k * 40.0 - (k >= step ? kHourMs : 0); }

// Files of pictures [0, 150) cut at `cuts`, given last file first; the clock steps back an hour
// at picture 40. The files follow each other, every picture 40 ms after the one before.
Case CutAt(const std::vector<int>& cuts)
{
    Case c;
    c.name = "daylight_saving_cut_at";
    std::vector<int> bounds {0};
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(150);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::string name = "cam_" + std::to_string(k + 1);
        c.name += "_" + std::to_string(bounds[k + 1]);
        c.files.insert(c.files.begin(), {name, Pictures(bounds[k], bounds[k + 1], [](int n) { return DaylightSaving(n, 40); })});
        c.plan.push_back({name, k > 0, Pictures(bounds[k], bounds[k + 1])});
    }
    return c;
}

// A camera's 75 pictures `stepMs` apart (jittering by up to 15 ms where asked) in files of
// `per` pictures, chosen in a shuffled order: every file goes on from the one before it in a row.
Case ShortFiles(int per, double stepMs, bool jitter)
{
    const auto at = [=](int n) { return n * stepMs + (jitter ? ((n * 7) % 31) - 15 : 0); };
    Case c;
    c.name = "files_of_" + std::to_string(per) + "_pictures_" + std::to_string(static_cast<int>(stepMs)) + "_ms" +
             (jitter ? "_jitter" : "");
    for (int first = 0; first < 75; first += per) {
        const std::string name = "R" + std::to_string(first / per);
        c.files.push_back({name, Pictures(first, std::min(first + per, 75), at)});
        c.plan.push_back({name, first > 0, Pictures(first, std::min(first + per, 75), at)});
    }
    std::shuffle(c.files.begin(), c.files.end(), std::mt19937(per));
    return c;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // A recorder that cuts at every picture, or every second or third: nothing of a file shows
    // its interval, the next file is the nearest after it. 75 files of one picture are more
    // than the files whose every set of links is weighed.
    for (const int per : {1, 2, 3})
        for (const double stepMs : {40.0, 1000.0})
            cases.push_back(ShortFiles(per, stepMs, false));
    cases.push_back(ShortFiles(1, 40, true));
    cases.push_back(ShortFiles(2, 40, true));
    // cam_2 begins before cam_1 on its own clock, but goes on from cam_1's last record.
    cases.push_back(CutAt({110}));
    cases.push_back(CutAt({20}));
    cases.push_back(CutAt({39}));
    cases.push_back(CutAt({41}));
    cases.push_back(CutAt({20, 41, 90}));
    cases.push_back(CutAt({39, 41, 42}));
    // Cut right at the step: cam_2 goes on from cam_1 an hour back.
    cases.push_back(CutAt({40}));
    cases.push_back(CutAt({40, 41}));
    // A step of another size at a cut is a time correction between files: cam_1 follows
    // cam_2's last picture.
    cases.push_back({"ten_minute_step_at_a_cut",
                     {{"cam_1", Pictures(0, 40)}, {"cam_2", Pictures(40, 80, [](int n) { return n * 40.0 - 600000; })}},
                     {{"cam_2", false, Pictures(40, 80, [](int n) { return n * 40.0 - 600000; })},
                      {"cam_1", false, Pictures(0, 40)}}});
    // Two cameras in folders of their own over the same time: each file a chain; the second
    // follows the first's last picture.
    cases.push_back({"two_cameras",
                     {{"b", Pictures(0, 50, [](int n) { return 20 + n * 40.0; }), "/rec/b"}, {"a", Pictures(0, 50), "/rec/a"}},
                     {{"a", false, Pictures(0, 50)}, {"b", false, Pictures(0, 50, [](int n) { return 49 * 40 + 40 + n * 40.0; })}}});
    // Two cameras each cut in two: every camera's files in a row.
    cases.push_back({"two_cameras_cut",
                     {{"a2", Pictures(25, 50), "/rec/a"},
                      {"b1", Pictures(0, 25, [](int n) { return 500 + n * 40.0; }), "/rec/b"},
                      {"a1", Pictures(0, 25), "/rec/a"},
                      {"b2", Pictures(25, 50, [](int n) { return 500 + n * 40.0; }), "/rec/b"}},
                     {{"a1", false, Pictures(0, 25)},
                      {"a2", true, Pictures(25, 50)},
                      {"b1", false, Pictures(0, 25, [](int n) { return 49 * 40 + 40 + n * 40.0; })},
                      {"b2", true, Pictures(25, 50, [](int n) { return 49 * 40 + 40 + n * 40.0; })}}});
    // A copy of a camera's first file in another folder (the run passes copies over before it
    // plans; the window's order plans them too): of equal first times the one chosen first
    // comes first, and the files in the camera's folder follow it, still in a row.
    cases.push_back({"copy_in_another_folder",
                     {{"copy", Pictures(0, 25), "/copy"}, {"a", Pictures(0, 25)}, {"b", Pictures(25, 50)}},
                     {{"copy", false, Pictures(0, 25)},
                      {"a", false, Pictures(0, 25, [](int n) { return 24 * 40 + 40 + n * 40.0; })},
                      {"b", true, Pictures(25, 50, [](int n) { return 24 * 40 + 40 + n * 40.0; })}}});
    // A file of a single record goes on from nothing that begins before it.
    cases.push_back({"single_record_after",
                     {{"b", {5000}}, {"a", Pictures(0, 25)}},
                     {{"a", false, Pictures(0, 25)}, {"b", false, {5000}}}});
    cases.push_back({"single_record_before",
                     {{"a", Pictures(0, 25)}, {"b", {-5000}}},
                     {{"b", false, {-5000}}, {"a", false, Pictures(0, 25)}}});
    // Another codec in the same folder does not go on from it.
    cases.push_back({"another_codec",
                     {{"a", Pictures(0, 25)}, {"b", Pictures(25, 50), "/rec", kMpeg4}},
                     {{"a", false, Pictures(0, 25)}, {"b", false, Pictures(25, 50)}}});
    // A file re-cut over the end of the one before: it overlaps by a second and follows it.
    cases.push_back({"overlap",
                     {{"a", Pictures(0, 50)}, {"b", Pictures(25, 75)}},
                     {{"a", false, Pictures(0, 50)}, {"b", false, Pictures(25, 75, [](int n) { return 49 * 40 + 40 + (n - 25) * 40.0; })}}});
    // A gap of a few seconds: each file keeps its own times.
    cases.push_back({"gap",
                     {{"b", Pictures(0, 25, [](int n) { return 10000 + n * 40.0; })}, {"a", Pictures(0, 25)}},
                     {{"a", false, Pictures(0, 25)}, {"b", false, Pictures(0, 25, [](int n) { return 10000 + n * 40.0; })}}});
    // Stamped in display order (B pictures two at a time), cut after an anchor: the next file's
    // first B record lies below the anchor's time and goes on from it.
    {
        // Stored I0 P3 B1 B2 P6 B4 B5 ...: record k's display picture.
        const auto display = [](int k) {
            if (k == 0)
                return 0;
            const int group = (k - 1) / 3, in = (k - 1) % 3;
            return in == 0 ? 3 * group + 3 : 3 * group + in;
        };
        const auto stamp = [&](int k) { return display(k) * 40.0; };
        cases.push_back({"display_order",
                         {{"b", Pictures(5, 31, stamp)}, {"a", Pictures(0, 5, stamp)}},
                         {{"a", false, Pictures(0, 5, stamp)}, {"b", true, Pictures(5, 31, stamp)}}});
    }
    // A camera's times jittering by up to 15 ms, cut in three: kept as they are.
    {
        const auto jitter = [](int k) { return k * 40.0 + ((k * 7) % 31) - 15; };
        cases.push_back({"jitter",
                         {{"a", Pictures(0, 30, jitter)}, {"b", Pictures(30, 60, jitter)}, {"c", Pictures(60, 90, jitter)}},
                         {{"a", false, Pictures(0, 30, jitter)}, {"b", true, Pictures(30, 60, jitter)}, {"c", true, Pictures(60, 90, jitter)}}});
    }
    // The middle file's last record 1.5 s late, into the third file's span: a glitch of that
    // record, shown between its neighbours; the third file keeps its times.
    cases.push_back({"late_record_at_a_seam",
                     {{"a", Pictures(0, 50)},
                      {"b", Pictures(50, 75, [](int n) { return n * 40.0 + (n == 74 ? 1500 : 0); })},
                      {"c", Pictures(75, 125)}},
                     {{"a", false, Pictures(0, 50)}, {"b", true, Pictures(50, 75)}, {"c", true, Pictures(75, 125)}}});
    // A step back of 10 s in the first file carries into the second, cut right after.
    cases.push_back({"ten_second_step_carried",
                     {{"b", Pictures(61, 300, [](int n) { return n * 40.0 - 10000; })},
                      {"a", Pictures(0, 61, [](int n) { return n * 40.0 - (n >= 60 ? 10000 : 0); })}},
                     {{"a", false, Pictures(0, 61)}, {"b", true, Pictures(61, 300)}}});
    // The repeated hour's two passes in one folder, files named by local time and cut every 2
    // minutes, the second pass 520 ms later in phase: each file goes on from its own pass's
    // (one interval), not from the other pass's nearer one; the second pass follows the first.
    {
        const auto pass = [](double phase, double step) {
            return [=](int n) { return phase + n * step; };
        };
        cases.push_back({"repeated_hour_two_passes_1_per_second",
                         {{"DVR-020000010", Pictures(0, 120, pass(0, 1000))},
                          {"DVR-020000530", Pictures(0, 120, pass(520, 1000))},
                          {"DVR-020200010", Pictures(120, 240, pass(0, 1000))},
                          {"DVR-020200530", Pictures(120, 240, pass(520, 1000))}},
                         {{"DVR-020000010", false, Pictures(0, 120, 1000)},
                          {"DVR-020200010", true, Pictures(120, 240, 1000)},
                          {"DVR-020000530", false, Pictures(240, 360, 1000)},
                          {"DVR-020200530", true, Pictures(360, 480, 1000)}}});
        cases.push_back({"repeated_hour_two_passes_25_per_second",
                         {{"DVR-020000010", Pictures(0, 50, pass(0, 40))},
                          {"DVR-020000530", Pictures(0, 50, pass(20, 40))},
                          {"DVR-020200010", Pictures(50, 100, pass(0, 40))},
                          {"DVR-020200530", Pictures(50, 100, pass(20, 40))}},
                         {{"DVR-020000010", false, Pictures(0, 50)},
                          {"DVR-020200010", true, Pictures(50, 100)},
                          {"DVR-020000530", false, Pictures(100, 150)},
                          {"DVR-020200530", true, Pictures(150, 200)}}});
    }
    // Two files follow a camera's first alike (whether a file starts at a key picture weighs
    // nothing): nothing tells which goes on from it, so neither does; each starts afresh, the
    // second after the time the first reached.
    cases.push_back({"two_files_that_follow_alike_start_afresh",
                     {{"a", Pictures(0, 25)}, {"key", Pictures(25, 50)}, {"delta", Pictures(25, 50)}},
                     {{"a", false, Pictures(0, 25)}, {"key", false, Pictures(25, 50)}, {"delta", false, Pictures(50, 75)}}});
    // The start of daylight saving at a cut: the next file begins an hour and one interval
    // after the last record, and its times go on from it, the hour taken out. An hour the clock
    // shows could be a file left out as well: short of numbers that prove it, its stream starts
    // afresh.
    cases.push_back({"hour_forward_at_a_cut",
                     {{"cam_2", Pictures(60, 120, [](int n) { return n * 40.0 + kHourMs; })}, {"cam_1", Pictures(0, 60)}},
                     {{"cam_1", false, Pictures(0, 60)}, {"cam_2", false, Pictures(60, 120)}}});
    // x264 with three B pictures in a pyramid, stamped in display order (stored P B b b: the
    // anchor three pictures on, then the middle B, then the two outer ones), cut at stored
    // records 35, 74 and 80: the next file's earliest picture follows the previous one's latest.
    {
        const auto stamp = [](int k) {
            static constexpr int kFirst[4] = {0, 3, 1, 2}, kGroup[4] = {3, 1, 0, 2};
            return (k < 4 ? kFirst[k] : k / 4 * 4 + kGroup[k % 4]) * 40.0;
        };
        cases.push_back({"display_order_pyramid_cut_at_35_74_80",
                         {{"R3", Pictures(80, 100, stamp)}, {"R2", Pictures(74, 80, stamp)},
                          {"R1", Pictures(35, 74, stamp)}, {"R0", Pictures(0, 35, stamp)}},
                         {{"R0", false, Pictures(0, 35, stamp)},
                          {"R1", true, Pictures(35, 74, stamp)},
                          {"R2", true, Pictures(74, 80, stamp)},
                          {"R3", true, Pictures(80, 100, stamp)}}});
    }
    // A recorder restarted with its clock at 0 (30 December 1899 00:00, 40 ms, 80 ms, ...): its
    // next recording has no date, and is shown 40 ms apart after the recordings with times.
    cases.push_back({"clock_reset_to_0",
                     {{"a", Pictures(0, 50)}, {"b", Pictures(0, 50, [](int n) { return kDay0Ms + n * 40.0; })}},
                     {{"a", false, Pictures(0, 50)}, {"b", false, Pictures(50, 100)}}});
    // Restarted with its clock at 2000-01-01: that recording comes first, and the 24 years to the
    // next are not held: its pictures follow one interval after.
    cases.push_back({"clock_reset_to_2000",
                     {{"a", Pictures(0, 50)}, {"b", Pictures(0, 50, [](int n) { return kYear2000Ms + n * 40.0; })}},
                     {{"b", false, Pictures(0, 50, [](int n) { return kYear2000Ms + n * 40.0; })},
                      {"a", false, Pictures(50, 100, [](int n) { return kYear2000Ms + n * 40.0; })}}});
    // The clock jumps years forward inside a recording, and between two: the pictures after the
    // jump follow one interval after those before.
    cases.push_back({"years_forward_inside_a_recording",
                     {{"a", Pictures(0, 100, [](int n) { return n * 40.0 + (n >= 50 ? 30 * kYearMs : 0); })}},
                     {{"a", false, Pictures(0, 100)}}});
    cases.push_back({"years_forward_between_recordings",
                     {{"b", Pictures(50, 100, [](int n) { return n * 40.0 + 30 * kYearMs; })}, {"a", Pictures(0, 50)}},
                     {{"a", false, Pictures(0, 50)}, {"b", false, Pictures(50, 100)}}});
    // A gap of a day or less is held; a longer one is not, whatever the recordings' rate (the
    // pictures after it follow at the interval of the recording after it).
    // Reset mid-recording, to 0 or to 2000-01-01, and set right: alike, the pictures of the reset
    // follow the picture before at its spacing, and the clock set right is at its own time, the
    // time between a gap: held an hour after (no step of an hour: the hour from the reset's
    // start), cut after two days.
    {
        const auto reset = [](double resetMs, double setRightMs) {
            return [=](int n) { return n < 50 ? n * 40.0 : n < 100 ? resetMs + (n - 50) * 40.0 : setRightMs + (n - 100) * 40.0; };
        };
        const double setRight[] = {kHourMs + 2000, 2 * kDayMs};
        const double shownAfter[] = {kHourMs + 2000, 100 * 40};
        for (int k = 0; k < 2; ++k)
            for (const double resetMs : {kDay0Ms, kYear2000Ms})
                cases.push_back({std::string("clock_reset_to_") + (resetMs == kDay0Ms ? "0" : "2000") + "_then_set_right_" +
                                     (k == 0 ? "an_hour_later" : "two_days_later"),
                                 {{"a", Pictures(0, 150, reset(resetMs, setRight[k]))}},
                                 {{"a", false, Pictures(0, 150, reset(50 * 40, shownAfter[k]))}}});
    }
    cases.push_back({"gap_of_a_day_held",
                     {{"a", Pictures(0, 25)}, {"b", Pictures(0, 25, [](int n) { return kDayMs + n * 40.0; })}},
                     {{"a", false, Pictures(0, 25)}, {"b", false, Pictures(0, 25, [](int n) { return kDayMs + n * 40.0; })}}});
    cases.push_back({"gap_of_a_day_and_a_second_not_held",
                     {{"a", Pictures(0, 25, 1000)}, {"b", Pictures(0, 25, [](int n) { return 24000 + kDayMs + 1000 + n * 200.0; })}},
                     {{"a", false, Pictures(0, 25, 1000)}, {"b", false, Pictures(0, 25, [](int n) { return 24000 + 200 + n * 200.0; })}}});
    cases.push_back({"gap_of_a_day_and_a_second_inside_a_recording",
                     {{"a", Pictures(0, 50, [](int n) { return n * 200.0 + (n >= 25 ? kDayMs + 1000 : 0); })}},
                     {{"a", false, Pictures(0, 50, 200)}}});
    return cases;
}

TRecordingIndex Index(const File& f)
{
    TRecordingIndex index;
    index.folder = f.folder;
    index.family = f.family;
    index.count = static_cast<int>(f.ms.size());
    for (int k = 0; k < index.count; ++k) {
        index.records.push_back(k);
        index.times.push_back(kDay0 + f.ms[static_cast<size_t>(k)] / kMsPerDay);
    }
    return index;
}

class Plans : public ::testing::TestWithParam<Case> {};

TEST_P(Plans, OrderContinuationsAndTimesFollowTheRule)
{
    const Case& c = GetParam();
    std::vector<TRecordingIndex> inputs;
    for (const File& f : c.files)
        inputs.push_back(Index(f));
    const TPlan plan = Plan(inputs);
    ASSERT_EQ(plan.recordings.size(), c.plan.size());
    for (size_t r = 0; r < c.plan.size(); ++r) {
        const Expected& e = c.plan[r];
        const TPlannedRecording& p = plan.recordings[r];
        SCOPED_TRACE("recording " + std::to_string(r));
        EXPECT_EQ(c.files[static_cast<size_t>(p.input)].name, e.name);
        EXPECT_EQ(p.continues, e.continues);
        if (e.ms.empty())
            continue;
        ASSERT_EQ(p.shown.size(), e.ms.size());
        for (size_t k = 0; k < e.ms.size(); ++k)
            ASSERT_NEAR((p.shown[k] - kDay0) * kMsPerDay, e.ms[k], 0.01) << "record " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, Plans, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Said where it happened: the step in the file that holds it, the glitch in its own file, the
// shift on the recording that was moved.
TEST(Plan, StepsGlitchesAndShiftsAreSaidOfTheirOwnRecording)
{
    std::vector<TRecordingIndex> inputs {
        Index({"b", Pictures(50, 75, [](int n) { return n * 40.0 + (n == 74 ? 1500 : 0) - kHourMs; })}),
        Index({"a", Pictures(0, 50, [](int n) { return n * 40.0 - (n >= 30 ? kHourMs : 0); })}),
        Index({"d", Pictures(0, 10), "/other"}),
        Index({"c", Pictures(75, 100, [](int n) { return n * 40.0 - kHourMs; })}),
    };
    const TPlan plan = Plan(inputs);
    ASSERT_EQ(plan.recordings.size(), 4u);
    EXPECT_EQ(plan.recordings[0].input, 1);
    ASSERT_EQ(plan.recordings[0].steps.size(), 1u);
    EXPECT_EQ(plan.recordings[0].steps[0].record, 30);
    EXPECT_NEAR(plan.recordings[0].steps[0].size * kMsPerDay, kHourMs, 0.01);
    EXPECT_EQ(PictureTimes::StepsBefore(plan.recordings[0].steps, 29), 0.0);
    EXPECT_NEAR(PictureTimes::StepsBefore(plan.recordings[0].steps, 30) * kMsPerDay, kHourMs, 0.01);
    EXPECT_EQ(plan.recordings[1].input, 0);
    EXPECT_TRUE(plan.recordings[1].steps.empty());
    ASSERT_EQ(plan.recordings[1].outOfOrder.size(), 1u);
    EXPECT_EQ(plan.recordings[1].outOfOrder[0].record, 24);
    EXPECT_EQ(plan.recordings[1].outOfOrder[0].why, PictureTimes::TOutOfOrder::Ahead);
    EXPECT_NEAR(plan.recordings[1].outOfOrder[0].by * kMsPerDay, 1500, 0.01);
    EXPECT_EQ(plan.recordings[2].input, 3);
    EXPECT_TRUE(plan.recordings[2].outOfOrder.empty());
    // "d" (another folder) begins at 0, before the time reached (99 x 40 ms, the step taken out).
    EXPECT_EQ(plan.recordings[3].input, 2);
    EXPECT_NEAR(plan.recordings[3].behind * kMsPerDay, 99 * 40, 0.01);
    EXPECT_DOUBLE_EQ(plan.recordings[0].behind, 0.0);
}

// Two files that follow one alike both start afresh, each named with the file it could continue
// and the other one.
TEST(Plan, FilesThatFollowAlikeAreNamedWithTheirRival)
{
    const TPlan plan = Plan({Index({"a", Pictures(0, 25)}), Index({"b", Pictures(25, 50)}), Index({"c", Pictures(25, 50)})});
    ASSERT_EQ(plan.recordings.size(), 3u);
    EXPECT_FALSE(plan.recordings[0].untold.has_value());
    for (size_t r = 1; r < 3; ++r) {
        const TPlannedRecording& p = plan.recordings[r];
        EXPECT_FALSE(p.continues);
        ASSERT_TRUE(p.untold.has_value()) << r;
        EXPECT_EQ(p.untold->recording, p.input);
        EXPECT_EQ(p.untold->from, 0);
        EXPECT_EQ(p.untold->rival, 3 - p.input);
    }
}

// The frames a plan writes: each picture to its slot, the last one once; a gap of years is not
// held (the single record after it follows at the default interval).
TEST(Plan, FramesAreThoseThePicturesTake)
{
    EXPECT_EQ(Frames(Plan({Index({"a", Pictures(0, 250, 80)})})), 499);
    EXPECT_EQ(Frames(Plan({Index({"a", Pictures(0, 8, 1000)}), Index({"b", Pictures(10, 20, 40), "/b"})})), 176 + 10);
    EXPECT_EQ(Frames(Plan({})), 0);
    EXPECT_EQ(Frames(Plan({Index({"a", {0, 40}}), Index({"b", {3 * kYearMs}, "/b"})})), 3);
    // Inside one recording, two days without a picture: the pictures after them follow at its
    // interval, and so does a recording in its folder years later.
    std::vector<double> twoDays = Pictures(0, 12);
    for (size_t k = 6; k < twoDays.size(); ++k)
        twoDays[k] += 2 * kDayMs;
    EXPECT_EQ(Frames(Plan({Index({"a", twoDays})})), 12);
    EXPECT_EQ(Frames(Plan({Index({"a", twoDays}), Index({"b", Pictures(0, 12, [](int n) { return 7 * kYearMs + n * 40.0; })})})), 24);
}

// Each gap not held is said of the recording whose picture comes first after it: where it lies
// inside a recording, the record; where the recording begins after it, that.
TEST(Plan, GapsNotHeldAreSaidOfTheirOwnRecording)
{
    const TPlan plan = Plan({Index({"a", Pictures(0, 50, [](int n) { return n * 40.0 + (n >= 30 ? 2 * kYearMs : 0); })}),
                             Index({"b", Pictures(0, 10, [](int n) { return 5 * kYearMs + n * 40.0; })}),
                             Index({"c", Pictures(0, 10, [](int n) { return 5 * kYearMs + kDayMs + 1000 + n * 40.0; })})});
    ASSERT_EQ(plan.recordings.size(), 3u);
    // Recording r's one gap: before its record `record`, `ms` long.
    const auto gap = [&](size_t r, int record, double ms) {
        SCOPED_TRACE("recording " + std::to_string(r));
        ASSERT_EQ(plan.recordings[r].gaps.size(), 1u);
        const TGap& g = plan.recordings[r].gaps[0];
        EXPECT_EQ(g.record, record);
        EXPECT_NEAR(g.length * kMsPerDay, ms, 0.01);
        EXPECT_EQ(g.between, r > 0);
    };
    gap(0, 30, 2 * kYearMs + 40);
    gap(1, 0, 3 * kYearMs - 49 * 40);
    gap(2, 0, kDayMs + 1000 - 9 * 40);
    EXPECT_TRUE(plan.recordings[0].steps.empty());
    EXPECT_EQ(Frames(plan), 70);
}

// No plan asks for more frames than an AVI holds: gaps of a day or less that would add up to
// more are cut too, the longest first, no more than it takes.
TEST(Plan, NoPlanAsksForMoreFramesThanAnAviHolds)
{
    std::vector<TRecordingIndex> inputs;
    for (int k = 0; k < 1000; ++k)
        inputs.push_back(Index({"r" + std::to_string(k), {k * (kDayMs - 60000)}, "/" + std::to_string(k)}));
    const TPlan plan = Plan(inputs);
    const int64_t frames = Frames(plan);
    EXPECT_LE(frames, MaxFrames);
    EXPECT_GT(frames, MaxFrames - 25 * 60);
    int cut = 0;
    for (const TPlannedRecording& r : plan.recordings)
        for (const TGap& gap : r.gaps) {
            ++cut;
            EXPECT_NEAR(gap.length * kMsPerDay, kDayMs - 60000, 0.01);
        }
    // 999 gaps of 2,158,500 frames: 2,156,341,500 frames, 8,857,853 more than an AVI holds.
    EXPECT_EQ(cut, 5);
}

// A few records, then a few more half an hour later, in one recording or in two, at 25 and at
// one picture a second: the half hour is held, and no spacing is taken from so few records
// for a step of the clock.
TEST(Plan, AFewRecordsHoldHalfAnHour)
{
    const struct {
        const char* name;
        std::vector<std::vector<double>> files;
        int64_t frames;   // 30 minutes at 25 a second, and the frames of the pictures
    } cases[] = {
        {"two_then_one", {{0, 40, 1800040}}, 45002},
        {"two_and_one", {{0, 40}, {1800040}}, 45002},
        {"two_then_two", {{0, 40, 1800040, 1800080}}, 45003},
        {"two_and_two", {{0, 40}, {1800040, 1800080}}, 45003},
        {"one_then_one", {{0, 1800000}}, 45001},
        {"one_and_one", {{0}, {1800000}}, 45001},
        {"two_then_one_a_second_apart", {{0, 1000, 1801000}}, 45026},
        {"one_then_two_a_second_apart", {{0, 1800000, 1801000}}, 45026},
        {"two_and_two_a_second_apart", {{0, 1000}, {1801000, 1802000}}, 45051},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TRecordingIndex> inputs;
        std::vector<double> own;
        for (size_t f = 0; f < c.files.size(); ++f) {
            inputs.push_back(Index({"f" + std::to_string(f), c.files[f]}));
            own.insert(own.end(), c.files[f].begin(), c.files[f].end());
        }
        const TPlan plan = Plan(inputs);
        std::vector<double> shown;
        for (const TPlannedRecording& r : plan.recordings) {
            EXPECT_TRUE(r.steps.empty());
            EXPECT_TRUE(r.outOfOrder.empty());
            EXPECT_TRUE(r.gaps.empty());
            for (const double t : r.shown)
                shown.push_back((t - kDay0) * kMsPerDay);
        }
        ASSERT_EQ(shown.size(), own.size());
        for (size_t k = 0; k < own.size(); ++k)
            EXPECT_NEAR(shown[k], own[k], 0.01) << k;
        EXPECT_EQ(Frames(plan), c.frames);
    }
}

// Recordings with no readable record are left out; those with no time go last, 40 ms apart
// after the time reached.
TEST(Plan, UnreadableLeftOutUndatedLast)
{
    TRecordingIndex undated = Index({"u", Pictures(0, 3)});
    for (double& t : undated.times)
        t = 0;
    std::vector<TRecordingIndex> inputs {undated, TRecordingIndex {}, Index({"a", Pictures(0, 10)})};
    const TPlan plan = Plan(inputs);
    ASSERT_EQ(plan.recordings.size(), 2u);
    EXPECT_EQ(plan.recordings[0].input, 2);
    EXPECT_EQ(plan.recordings[1].input, 0);
    EXPECT_FALSE(plan.recordings[1].anyTime);
    ASSERT_EQ(plan.recordings[1].shown.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR((plan.recordings[1].shown[k] - kDay0) * kMsPerDay, 400 + 40.0 * k, 0.01);
}

} // namespace
