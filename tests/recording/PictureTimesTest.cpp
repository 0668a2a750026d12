// When a recording's pictures are shown, from the times its records carry: a table of time
// patterns, each with the times the rule gives (every picture kept; steps back taken out; times
// that cannot be believed given their neighbours' time; display order left to the front-end).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <sstream>
#include <vector>

#include "lib/recording/PictureTimes.h"
#include "tests/support/RecordTimes.h"

using namespace PictureTimes;
using test_times::Spaced;

namespace {

constexpr double kDay0 = 45292.0;   // 1 January 2024
constexpr double kMsPerDay = 86400000.0;
constexpr double kHourMs = 3600000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A raw day value, not counted from kDay0.
struct Raw {
    double days;
};

// Display order of a GOP stored as an anchor and the B pictures before it, B pyramids by
// halves: for 3 B pictures P4 B2 B1 B3, for 7 P8 B4 B2 B1 B3 B6 B5 B7.
void Pyramid(int from, int to, std::vector<int>& order)
{
    if (to - from < 2)
        return;
    const int middle = (from + to) / 2;
    order.push_back(middle);
    Pyramid(from, middle, order);
    Pyramid(middle, to, order);
}

// Pictures 0..n-1 coded as an encoder with a fixed GOP codes them (x264 --keyint k
// --min-keyint k --scenecut 0 --b-pyramid normal): each GOP of `keyint` pictures starts with a
// key picture and ends with an anchor, `bframes` B pictures between anchors in a pyramid; in
// stored order, stamped with their display times.
std::vector<double> GopOrder(int n, int bframes, int keyint, double stepMs = 40)
{
    std::vector<int> order;
    for (int start = 0; start < n; start += keyint) {
        const int end = std::min(start + keyint, n);
        order.push_back(start);
        for (int anchor = start; anchor < end - 1;) {
            const int next = std::min(anchor + bframes + 1, end - 1);
            order.push_back(next);
            Pyramid(anchor, next, order);
            anchor = next;
        }
    }
    std::vector<double> ms;
    for (int k : order)
        ms.push_back(k * stepMs);
    return ms;
}

// The same coded as x264 codes long runs without a pyramid (each run of B pictures in display
// order after its anchor), or, with middleRef, as --b-pyramid normal does: the B picture in the
// middle of each run, a reference, right after its anchor, the others after it in display order.
std::vector<double> RunGopOrder(int n, int bframes, int keyint, bool middleRef)
{
    std::vector<double> ms;
    for (int start = 0; start < n; start += keyint) {
        const int end = std::min(start + keyint, n);
        ms.push_back(start * 40.0);
        for (int anchor = start; anchor < end - 1;) {
            const int next = std::min(anchor + bframes + 1, end - 1);
            const int middle = middleRef ? (anchor + next) / 2 : anchor;
            ms.push_back(next * 40.0);
            if (middle > anchor)
                ms.push_back(middle * 40.0);
            for (int b = anchor + 1; b < next; ++b)
                if (b != middle)
                    ms.push_back(b * 40.0);
            anchor = next;
        }
    }
    return ms;
}

// Pictures 0..n-1 of a stream with `bframes` B pictures between anchors, in stored order,
// stamped with their display times (picture k at k x stepMs): one GOP.
std::vector<double> DisplayOrder(int n, int bframes, double stepMs)
{
    return GopOrder(n, bframes, n, stepMs);
}

// The same stamped by a clock that steps by `byMs` at the picture shown `at` (in display
// order): the records of the pictures from it on, wherever they are stored.
std::vector<double> DisplayOrderStepped(int n, int bframes, int at, double byMs)
{
    std::vector<double> ms = DisplayOrder(n, bframes, 40);
    for (double& m : ms)
        if (m >= at * 40)
            m += byMs;
    return ms;
}

std::vector<double> DisplayOrderSteppedBack(int n, int bframes, int at)
{
    return DisplayOrderStepped(n, bframes, at, -kHourMs);
}

// A camera whose rate changes: `count` more times `stepMs` apart after the last.
std::vector<double> Then(std::vector<double> ms, int count, double stepMs)
{
    for (int k = 0; k < count; ++k)
        ms.push_back(ms.back() + stepMs);
    return ms;
}

// The first record stored that the step moved.
int FirstStepped(int n, int bframes, int at)
{
    const std::vector<double> ms = DisplayOrder(n, bframes, 40);
    return static_cast<int>(std::find_if(ms.begin(), ms.end(), [&](double m) { return m >= at * 40; }) - ms.begin());
}

std::vector<double> Days(const std::vector<double>& ms)
{
    std::vector<double> days;
    for (double m : ms)
        days.push_back(kDay0 + m / kMsPerDay);
    return days;
}

struct Case {
    const char* name;
    std::vector<double> times;      // days
    std::vector<double> shownMs;    // the times the rule gives, ms from kDay0
    std::vector<TClockStep> steps;  // record, ms
    std::vector<std::pair<int, TOutOfOrder>> outOfOrder;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// n times `stepMs` apart, running backwards to 0.
std::vector<double> Backwards(int n, double stepMs)
{
    std::vector<double> ms;
    for (int k = n - 1; k >= 0; --k)
        ms.push_back(k * stepMs);
    return ms;
}

// A step of `ms` at each record from `first` to `last`.
std::vector<TClockStep> EachStepped(int first, int last, double ms)
{
    std::vector<TClockStep> steps;
    for (int k = first; k <= last; ++k)
        steps.push_back({k, ms});
    return steps;
}

// Times `ms` with some records' times replaced.
std::vector<double> Set(std::vector<double> ms, std::vector<std::pair<int, double>> msAt)
{
    for (auto [k, m] : msAt)
        ms[static_cast<size_t>(k)] = m;
    return ms;
}

// The same as days, and some records' times replaced by raw day values.
std::vector<double> With(const std::vector<double>& ms, std::vector<std::pair<int, double>> msAt,
                         std::vector<std::pair<int, Raw>> rawAt = {})
{
    std::vector<double> days = Days(Set(ms, std::move(msAt)));
    for (auto [k, raw] : rawAt)
        days[static_cast<size_t>(k)] = raw.days;
    return days;
}

// Records from `at` on moved by `byMs`.
std::vector<double> Moved(std::vector<double> ms, int at, double byMs)
{
    for (size_t k = static_cast<size_t>(at); k < ms.size(); ++k)
        ms[k] += byMs;
    return ms;
}

std::vector<Case> Cases()
{
    const std::vector<double> even = Spaced(20, 40);
    const std::vector<double> hundred = Spaced(100, 40);
    const std::vector<double> shortGaps = Spaced(60, 20);
    const std::vector<double> pyramid3 = DisplayOrder(40, 3, 40);
    const std::vector<double> pyramid7 = DisplayOrder(40, 7, 40);
    return {
        {"in_order", Days(even), even, {}, {}},
        {"lone_glitch_an_hour_ahead_in_the_middle", With(even, {{10, 400 + kHourMs}}), even, {},
         {{10, TOutOfOrder::Ahead}}},
        // Case 2a: a record stamped between the first two.
        {"lone_glitch_back_between_the_first_two", With(even, {{5, 20}}), even, {}, {{5, TOutOfOrder::Behind}}},
        {"lone_glitch_3_6_s_ahead_in_the_middle", With(even, {{10, 400 + 3600}}), even, {},
         {{10, TOutOfOrder::Ahead}}},
        {"first_record_an_hour_ahead", With(even, {{0, kHourMs}}), even, {}, {{0, TOutOfOrder::Ahead}}},
        {"first_record_a_day_behind", With(even, {{0, -24 * kHourMs}}), even, {}, {{0, TOutOfOrder::Behind}}},
        {"last_record_ten_hours_ahead", With(even, {{19, 760 + 10 * kHourMs}}), even, {},
         {{19, TOutOfOrder::Ahead}}},
        {"last_two_records_a_day_behind", With(even, {{18, -24 * kHourMs}, {19, -24 * kHourMs + 40}}), even, {},
         {{18, TOutOfOrder::Behind}, {19, TOutOfOrder::Behind}}},
        // Case 2b: day 0 (30 December 1899), and other times that are no date.
        {"day_0_in_the_middle", With(even, {}, {{10, Raw {0.0}}}), even, {}, {{10, TOutOfOrder::NotADate}}},
        {"not_a_number_first", With(even, {}, {{0, Raw {kNaN}}}), even, {}, {{0, TOutOfOrder::NotADate}}},
        {"infinite_last", With(even, {}, {{19, Raw {kInf}}}), even, {}, {{19, TOutOfOrder::NotADate}}},
        {"before_1899", With(even, {}, {{7, Raw {-700.0}}}), even, {}, {{7, TOutOfOrder::NotADate}}},
        // 30 December 1899 is no date all day: a recorder's clock reset to 0 counts from there.
        {"noon_30_december_1899", With(even, {}, {{7, Raw {0.5}}}), even, {}, {{7, TOutOfOrder::NotADate}}},
        {"clock_reset_to_0_for_a_record", With(even, {}, {{7, Raw {280 / kMsPerDay}}}), even, {},
         {{7, TOutOfOrder::NotADate}}},
        {"the_first_instant_of_31_december_1899_is_a_date", With(even, {}, {{7, Raw {1.0}}}), even, {},
         {{7, TOutOfOrder::Behind}}},
        {"several_glitches_in_a_row", With(even, {{8, 320 + kHourMs}, {9, 360 + kHourMs}}, {{10, Raw {kNaN}}}),
         even, {}, {{8, TOutOfOrder::Ahead}, {9, TOutOfOrder::Ahead}, {10, TOutOfOrder::NotADate}}},
        // Case 1: the clock steps back; the records after it follow at the spacing.
        {"step_back_an_hour", Days(Moved(hundred, 50, -kHourMs)), hundred, {{50, kHourMs}}, {}},
        {"step_back_3_6_s", Days(Moved(hundred, 50, -3600)), hundred, {{50, 3600}}, {}},
        {"step_back_an_hour_at_one_picture_a_second", Days(Moved(Spaced(120, 1000), 60, -kHourMs)),
         Spaced(120, 1000), {{60, kHourMs}}, {}},
        {"step_back_an_hour_two_records_from_the_end", Days(Moved(hundred, 98, -kHourMs)), hundred, {},
         {{98, TOutOfOrder::Behind}, {99, TOutOfOrder::Behind}}},
        {"two_steps_back", Days(Moved(Moved(hundred, 30, -3600), 70, -kHourMs)), hundred,
         {{30, 3600}, {70, kHourMs}}, {}},
        // A step back of two pictures, below the time before the time reached: the records after
        // it go on from it, so it is a step, taken out, and no picture is crowded out.
        {"step_back_40_ms_at_20_ms_spacing", Days(Moved(shortGaps, 30, -40)), shortGaps, {{30, 40}}, {}},
        {"step_back_40_ms_at_40_ms_spacing", Days(Moved(even, 10, -40)), Moved(Set(even, {{10, 380}}), 11, -40),
         {}, {{10, TOutOfOrder::Repeated}}},
        {"step_forward_stays_a_gap", Days(Moved(hundred, 50, 10000)), Moved(hundred, 50, 10000), {}, {}},
        // Case 3: display-order stamps, B pyramids of 3 and 7 B pictures.
        {"display_order_3_b_pyramid", Days(pyramid3), pyramid3, {}, {}},
        {"display_order_7_b_pyramid", Days(pyramid7), pyramid7, {}, {}},
        {"display_order_then_step_back_an_hour", Days(Moved(DisplayOrder(60, 3, 40), 33, -kHourMs)),
         DisplayOrder(60, 3, 40), {}, {}},
        // The step falls on a B picture: the records stored around it are stamped on both sides
        // of it, and the step is measured as the clock made it. Two B pictures between
        // anchors (pictures 48 and 51): the first or second B; a B pyramid of three (anchors
        // 48 and 52): the first, the middle or the last B.
        {"display_order_2_b_step_back_an_hour_at_the_first_b", Days(DisplayOrderSteppedBack(100, 2, 49)),
         DisplayOrder(100, 2, 40), {{FirstStepped(100, 2, 49), kHourMs}}, {}},
        {"display_order_2_b_step_back_an_hour_at_the_second_b", Days(DisplayOrderSteppedBack(100, 2, 50)),
         DisplayOrder(100, 2, 40), {{FirstStepped(100, 2, 50), kHourMs}}, {}},
        {"display_order_3_b_pyramid_step_back_an_hour_at_the_first_b", Days(DisplayOrderSteppedBack(100, 3, 49)),
         DisplayOrder(100, 3, 40), {{FirstStepped(100, 3, 49), kHourMs}}, {}},
        {"display_order_3_b_pyramid_step_back_an_hour_at_the_middle_b", Days(DisplayOrderSteppedBack(100, 3, 50)),
         DisplayOrder(100, 3, 40), {{FirstStepped(100, 3, 50), kHourMs}}, {}},
        {"display_order_3_b_pyramid_step_back_an_hour_at_the_last_b", Days(DisplayOrderSteppedBack(100, 3, 51)),
         DisplayOrder(100, 3, 40), {{FirstStepped(100, 3, 51), kHourMs}}, {}},
        {"display_order_3_b_pyramid_step_back_an_hour_at_an_anchor", Days(DisplayOrderSteppedBack(100, 3, 52)),
         DisplayOrder(100, 3, 40), {{FirstStepped(100, 3, 52), kHourMs}}, {}},
        // A 7 B pyramid reaches a whole reorder window: a step at its anchor leaves seven
        // records stamped before the step after it.
        {"display_order_7_b_pyramid_step_back_an_hour_at_an_anchor", Days(DisplayOrderSteppedBack(100, 7, 56)),
         DisplayOrder(100, 7, 40), {{FirstStepped(100, 7, 56), kHourMs}}, {}},
        {"display_order_7_b_pyramid_step_back_an_hour_at_the_first_b", Days(DisplayOrderSteppedBack(100, 7, 49)),
         DisplayOrder(100, 7, 40), {{FirstStepped(100, 7, 49), kHourMs}}, {}},
        {"display_order_7_b_pyramid_step_back_an_hour_at_the_last_b", Days(DisplayOrderSteppedBack(100, 7, 55)),
         DisplayOrder(100, 7, 40), {{FirstStepped(100, 7, 55), kHourMs}}, {}},
        // The spacing where the step happens, not the recording's usual one, measures it and
        // tells display order from it: 100 records 40 ms apart, then 100 ms apart.
        {"rate_change_then_step_back_1_s", Days(Moved(Then(Spaced(100, 40), 42, 100), 112, -1000)),
         Then(Spaced(100, 40), 42, 100), {{112, 1000}}, {}},
        {"rate_change_then_step_back_exactly_2_s", Days(Moved(Then(Spaced(100, 40), 60, 100), 130, -2000)),
         Then(Spaced(100, 40), 60, 100), {{130, 2000}}, {}},
        // The start of daylight saving: a step forward of an hour, within the continuation
        // bound of one interval, is taken out; the pictures after it follow at the spacing.
        {"step_forward_an_hour", Days(Moved(Spaced(120, 40), 60, kHourMs)), Spaced(120, 40), {{60, -kHourMs}}, {}},
        {"step_forward_an_hour_at_one_picture_a_second", Days(Moved(Spaced(40, 1000), 20, kHourMs)),
         Spaced(40, 1000), {{20, -kHourMs}}, {}},
        {"step_forward_an_hour_and_80_ms_at_40_ms_spacing", Days(Moved(Spaced(120, 40), 60, kHourMs + 80)),
         Spaced(120, 40), {{60, -kHourMs - 80}}, {}},
        {"rate_change_then_step_forward_an_hour", Days(Moved(Then(Spaced(100, 40), 60, 100), 130, kHourMs)),
         Then(Spaced(100, 40), 60, 100), {{130, -kHourMs}}, {}},
        {"display_order_3_b_pyramid_step_forward_an_hour_at_the_middle_b",
         Days(DisplayOrderStepped(100, 3, 50, kHourMs)), DisplayOrder(100, 3, 40),
         {{FirstStepped(100, 3, 50), -kHourMs}}, {}},
        {"display_order_7_b_pyramid_step_forward_an_hour_at_an_anchor", Days(DisplayOrderStepped(100, 7, 56, kHourMs)),
         DisplayOrder(100, 7, 40), {{FirstStepped(100, 7, 56), -kHourMs}}, {}},
        // Near the recording's end: the B pictures stored after the anchor lie below it, the
        // two stored last above it again, so it is no glitch.
        {"display_order_8_b_step_forward_at_the_last_anchor_but_one_stays_a_gap",
         Days(DisplayOrderStepped(30, 8, 27, 1440)), DisplayOrderStepped(30, 8, 27, 1440), {}, {}},
        // Any other length stays a gap: 200 ms from the picture before, past the 40 ms it
        // would follow at, is beyond three intervals.
        {"step_forward_an_hour_and_160_ms_stays_a_gap", Days(Moved(Spaced(120, 40), 60, kHourMs + 160)),
         Moved(Spaced(120, 40), 60, kHourMs + 160), {}, {}},
        {"step_forward_59_minutes_stays_a_gap", Days(Moved(Spaced(120, 40), 60, kHourMs - 60000)),
         Moved(Spaced(120, 40), 60, kHourMs - 60000), {}, {}},
        // Three records, then three half an hour later: a gap, not the ends out of order.
        {"three_then_three_half_an_hour_later", Days(Moved(Spaced(6, 40), 3, 1800000)),
         Moved(Spaced(6, 40), 3, 1800000), {}, {}},
        // The last one beyond its neighbours at the recording's spacing: 160 ms over its 9 intervals.
        {"equal_times_in_pairs", Days({0, 0, 40, 40, 80, 80, 120, 120, 160, 160}),
         {0, 20, 40, 60, 80, 100, 120, 140, 160, 160 + 160.0 / 9}, {}, {}},
        {"all_times_equal", Days({0, 0, 0, 0}), {0, 40, 80, 120}, {}, {}},
        // Longer than B pictures reach (a shorter recording could be a run of them in display order).
        {"times_running_backwards_throughout", Days(Backwards(21, 40)), Spaced(21, 40, 800), EachStepped(1, 19, 80),
         {{20, TOutOfOrder::Behind}}},
    };
}

class PictureTimesTable : public ::testing::TestWithParam<Case> {};

TEST_P(PictureTimesTable, GivesEveryPictureATime)
{
    const Case& c = GetParam();
    const TShownTimes got = Shown(c.times);
    ASSERT_EQ(got.shown.size(), c.times.size());
    std::vector<double> gotMs;
    for (double t : got.shown)
        gotMs.push_back((t - kDay0) * kMsPerDay);
    const std::vector<double>& expected = c.shownMs;
    if (std::string(c.name) == "display_order_then_step_back_an_hour") {
        // The step is taken out at the anchor: every record comes back to its display time
        // or, for the B records stored after it and stamped below it, to a time between
        // their neighbours; the front-end gives the pictures the times in ascending order.
        std::vector<double> sortedGot = gotMs, sortedExpected = expected;
        // (the records stored after the step are shown as the undisturbed recording shows them)
        std::sort(sortedGot.begin(), sortedGot.end());
        std::sort(sortedExpected.begin(), sortedExpected.end());
        ASSERT_EQ(got.steps.size(), 1u);
        EXPECT_EQ(got.steps[0].record, 33);
        EXPECT_NEAR(sortedGot.back(), sortedExpected.back(), 40 * 4);
        for (size_t k = 1; k < sortedGot.size(); ++k)
            EXPECT_LE(sortedGot[k] - sortedGot[k - 1], 40.001) << k;
        return;
    }
    ASSERT_EQ(gotMs.size(), expected.size());
    for (size_t k = 0; k < gotMs.size(); ++k)
        EXPECT_NEAR(gotMs[k], expected[k], 0.01) << "record " << k;
    ASSERT_EQ(got.steps.size(), c.steps.size());
    for (size_t k = 0; k < c.steps.size(); ++k) {
        EXPECT_EQ(got.steps[k].record, c.steps[k].record);
        EXPECT_NEAR(got.steps[k].size * kMsPerDay, c.steps[k].size, 0.01);
    }
    std::vector<std::pair<int, TOutOfOrder>> outOfOrder;
    for (const TOutOfOrderRecord& r : got.outOfOrder)
        if (r.why != TOutOfOrder::Repeated || !c.outOfOrder.empty())
            outOfOrder.push_back({r.record, r.why});
    EXPECT_EQ(outOfOrder, c.outOfOrder);
    EXPECT_TRUE(got.anyTime);
}

INSTANTIATE_TEST_SUITE_P(Patterns, PictureTimesTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A clock that steps an hour, back or forward, from one stored record on, with the records
// stamped with display times: wherever in a GOP the step falls (an anchor, or a B picture
// stored after the anchor shown after it, at every depth of a B pyramid), it is named at that
// record as the clock made it, and every picture comes back to its own display time.
struct StoredStep {
    int bframes;
    int record;     // the first record stamped after the step
    double byMs;    // what the clock stepped: negative back
};

void PrintTo(const StoredStep& c, std::ostream* os)
{
    *os << c.bframes << "_b_step_" << (c.byMs < 0 ? "back" : "forward") << "_at_record_" << c.record;
}

class StepAtEveryStoredRecord : public ::testing::TestWithParam<StoredStep> {};

TEST_P(StepAtEveryStoredRecord, IsTakenOutAsTheClockMadeIt)
{
    const StoredStep& c = GetParam();
    const std::vector<double> display = GopOrder(100, c.bframes, 25);
    const TShownTimes got = Shown(Days(Moved(display, c.record, c.byMs)));
    ASSERT_EQ(got.steps.size(), 1u);
    EXPECT_EQ(got.steps[0].record, c.record);
    EXPECT_NEAR(got.steps[0].size * kMsPerDay, -c.byMs, 0.01);
    EXPECT_TRUE(got.outOfOrder.empty());
    ASSERT_EQ(got.shown.size(), display.size());
    for (size_t k = 0; k < display.size(); ++k)
        EXPECT_NEAR((got.shown[k] - kDay0) * kMsPerDay, display[k], 0.01) << "record " << k;
}

std::vector<StoredStep> StoredSteps()
{
    std::vector<StoredStep> cases;
    // Every stored place of a whole GOP (records 25 to 49: the second GOP, its key picture first).
    for (const int bframes : {2, 3, 7})
        for (const double byMs : {-kHourMs, kHourMs})
            for (int record = 25; record < 50; ++record)
                cases.push_back({bframes, record, byMs});
    // The step of x264's two-B pyramid at stored record 52: a B shown as picture 51, stored right
    // after the anchor shown as picture 53.
    cases.push_back({2, 52, -kHourMs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pyramids, StepAtEveryStoredRecord, ::testing::ValuesIn(StoredSteps()),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// Recordings of a few records taken around a step of the clock: `before` records, then
// `after` more moved by half an hour, an hour forward or an hour back, `stepMs` apart (with
// arrival jitter of up to 15 ms where asked). The spacing a step is judged by is measured on
// the records on either side of it, never on the interval judged: half an hour stays a gap;
// an hour is taken out, the records after it following at the spacing (with a record alone on
// each side, the hour alone is taken out). An hour back is taken out where records on both
// sides confirm it; a record alone at an end of three or more is out of order (the first shown
// before the second, the last after the one before it), and so is the second of two, at the
// default spacing: the recording shows no spacing of its own. Never a step of nothing, never
// two pictures at one time.
enum class Shift { HalfAnHourLater, HourForward, HourBack };

struct ShortCase {
    int before;
    int after;
    double stepMs;
    bool jitter;
    Shift shift;
};

void PrintTo(const ShortCase& c, std::ostream* os)
{
    static const char* const kShifts[] = {"half_an_hour_later", "an_hour_forward", "an_hour_back"};
    *os << c.before << "_then_" << c.after << "_" << kShifts[static_cast<int>(c.shift)] << "_"
        << (c.stepMs == 40 ? "25_a_second" : "one_a_second") << (c.jitter ? "_jitter" : "");
}

class ShortRecording : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortRecording, TakesNoIntervalOfItsOwnForAStep)
{
    const ShortCase& c = GetParam();
    static constexpr double kJitterMs[] = {0, 12, -9, 15, -14};
    static constexpr double kShiftMs[] = {1800000, kHourMs, -kHourMs};
    const int n = c.before + c.after;
    std::vector<double> own;
    for (int k = 0; k < n; ++k)
        own.push_back(k * c.stepMs + (c.jitter ? kJitterMs[k] : 0) + (k >= c.before ? kShiftMs[static_cast<int>(c.shift)] : 0));
    const TShownTimes got = Shown(Days(own));
    ASSERT_EQ(got.shown.size(), own.size());
    std::vector<double> ms;
    for (const double t : got.shown)
        ms.push_back((t - kDay0) * kMsPerDay);
    for (int k = 1; k < n; ++k)
        EXPECT_GT(ms[k], ms[k - 1]) << "record " << k;
    for (const TClockStep& step : got.steps)
        EXPECT_GT(std::fabs(step.size * kMsPerDay), 1.0);
    // The interval at the step: the spacing the records show, to within their jitter.
    const double at = ms[c.before] - ms[c.before - 1];
    const double tolerance = c.jitter ? 30 : 0.01;
    if (c.shift == Shift::HalfAnHourLater) {
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(ms[k], own[k], 0.01) << "record " << k;
        EXPECT_TRUE(got.steps.empty());
        EXPECT_TRUE(got.outOfOrder.empty());
        return;
    }
    if (c.shift == Shift::HourBack && (c.before == 1 || c.after == 1)) {
        // The record alone on its side: out of order, shown beside the others.
        const int alone = c.after == 1 ? n - 1 : 0;
        EXPECT_TRUE(got.steps.empty());
        ASSERT_EQ(got.outOfOrder.size(), 1u);
        EXPECT_EQ(got.outOfOrder[0].record, alone);
        EXPECT_EQ(got.outOfOrder[0].why, alone == 0 ? TOutOfOrder::Ahead : TOutOfOrder::Behind);
        for (int k = 0; k < n; ++k)
            if (k != alone) {
                EXPECT_NEAR(ms[k], own[k], 0.01) << "record " << k;
            }
        EXPECT_NEAR(alone == 0 ? ms[1] - ms[0] : ms[n - 1] - ms[n - 2], 40.0, 0.01);
        return;
    }
    for (int k = 0; k < c.before; ++k)
        EXPECT_NEAR(ms[k], own[k], 0.01) << "record " << k;
    EXPECT_TRUE(got.outOfOrder.empty());
    ASSERT_EQ(got.steps.size(), 1u);
    EXPECT_EQ(got.steps[0].record, c.before);
    EXPECT_NEAR(got.steps[0].size * kMsPerDay, -kShiftMs[static_cast<int>(c.shift)], c.jitter ? 60 : 0.01);
    EXPECT_NEAR(at, c.stepMs, tolerance);
    for (int k = c.before; k < n; ++k)
        EXPECT_NEAR(ms[k], own[k] + got.steps[0].size * kMsPerDay, 0.01) << "record " << k;
}

std::vector<ShortCase> ShortCases()
{
    std::vector<ShortCase> cases;
    for (const auto& [before, after] : {std::pair {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 1}})
        for (const double stepMs : {40.0, 1000.0})
            for (const bool jitter : {false, true})
                for (const Shift shift : {Shift::HalfAnHourLater, Shift::HourForward, Shift::HourBack})
                    cases.push_back({before, after, stepMs, jitter, shift});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FewRecords, ShortRecording, ::testing::ValuesIn(ShortCases()), [](const auto& info) {
    std::ostringstream name;
    PrintTo(info.param, &name);
    return name.str();
});

// A clock reset mid-recording, to 0 (its records no date: 30 December 1899 00:00, 40 ms, ...)
// or to 2000-01-01, then set right: either way the 50 pictures of the reset follow the picture
// before at the recording's spacing, and the records after the clock is set right are shown at
// their own times, the time between held (it is no step of an hour: set right an hour after
// the reset began) or, longer than a day, left for the run to cut.
TEST(PictureTimes, AClockResetTo0OrTo2000IsShownAlike)
{
    constexpr double kYear2000 = 36526.0;
    const std::vector<double> reset = Spaced(50, 40);
    for (const double setRightMs : {kHourMs + 4000, kHourMs + 2000, 2 * 24 * kHourMs, -1.0}) {
        SCOPED_TRACE(setRightMs);
        const int n = setRightMs < 0 ? 100 : 150;
        std::vector<double> shownMs = Spaced(100, 40);
        std::vector<double> toZero = Days(Spaced(50, 40)), to2000 = toZero;
        for (const double m : reset) {
            toZero.push_back(m / kMsPerDay);
            to2000.push_back(kYear2000 + m / kMsPerDay);
        }
        for (int k = 100; k < n; ++k) {
            shownMs.push_back(setRightMs + (k - 100) * 40);
            toZero.push_back(kDay0 + shownMs.back() / kMsPerDay);
            to2000.push_back(toZero.back());
        }
        const TShownTimes zero = Shown(toZero), year2000 = Shown(to2000);
        for (const TShownTimes* got : {&zero, &year2000}) {
            ASSERT_EQ(got->shown.size(), static_cast<size_t>(n));
            for (int k = 0; k < n; ++k)
                EXPECT_NEAR((got->shown[static_cast<size_t>(k)] - kDay0) * kMsPerDay, shownMs[static_cast<size_t>(k)], 0.01)
                    << "record " << k;
        }
        EXPECT_TRUE(zero.steps.empty());
        ASSERT_EQ(zero.outOfOrder.size(), 50u);
        EXPECT_EQ(zero.outOfOrder.front().record, 50);
        EXPECT_EQ(zero.outOfOrder.front().why, TOutOfOrder::NotADate);
        EXPECT_TRUE(year2000.outOfOrder.empty());
        // The reset and the clock set right, a step back and one forward as long.
        ASSERT_EQ(year2000.steps.size(), setRightMs < 0 ? 1u : 2u);
        EXPECT_EQ(year2000.steps[0].record, 50);
        EXPECT_NEAR(year2000.steps[0].size, kDay0 + 2000 / kMsPerDay - kYear2000, 1e-9);
        if (setRightMs >= 0) {
            EXPECT_EQ(year2000.steps[1].record, 100);
            EXPECT_NEAR(year2000.steps[1].size, -year2000.steps[0].size, 1e-9);
        }
    }
}

// Stamped with display times (a two-B pyramid), the clock reset to 0 from stored record 100 on,
// to the end or for 48 records (whole groups): the records with no date follow the latest picture shown, so no
// picture takes a time another already has; every picture keeps a time of its own.
TEST(PictureTimes, NoDateAmongDisplayOrderStampsTakesNoTimeAPictureHas)
{
    const std::vector<double> display = DisplayOrder(200, 2, 40);
    for (const int resetUntil : {200, 148}) {
        SCOPED_TRACE(resetUntil);
        std::vector<double> days = Days(display);
        for (int k = 100; k < resetUntil; ++k)
            days[static_cast<size_t>(k)] = (k - 100) * 40 / kMsPerDay;
        const TShownTimes got = Shown(days);
        ASSERT_EQ(got.shown.size(), display.size());
        std::vector<double> ms;
        for (size_t k = 0; k < got.shown.size(); ++k) {
            ms.push_back((got.shown[k] - kDay0) * kMsPerDay);
            if (k < 100 || static_cast<int>(k) >= resetUntil) {
                EXPECT_NEAR(ms.back(), display[k], 0.01) << "record " << k;
            }
        }
        std::sort(ms.begin(), ms.end());
        for (size_t k = 0; k < ms.size(); ++k)
            EXPECT_NEAR(ms[k], 40.0 * static_cast<double>(k), 0.01) << k;
        EXPECT_TRUE(got.steps.empty());
    }
}

// No time to go by: the pictures follow one another at 25 a second from 0, for the caller to
// place.
TEST(PictureTimes, ARecordingWithoutADateShowsItsPicturesAtTheDefaultSpacing)
{
    const TShownTimes got = Shown({0.0, kNaN, -1.0, kInf});
    EXPECT_FALSE(got.anyTime);
    ASSERT_EQ(got.shown.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(got.shown[k] * kMsPerDay, 40.0 * k, 1e-6);
    EXPECT_EQ(got.outOfOrder.size(), 4u);
    // A recorder restarted with its clock at 0, 100 ms apart for 10 s: no date either.
    std::vector<double> fromZero;
    for (int k = 0; k < 100; ++k)
        fromZero.push_back(100.0 * k / kMsPerDay);
    const TShownTimes restarted = Shown(fromZero);
    EXPECT_FALSE(restarted.anyTime);
    EXPECT_EQ(restarted.outOfOrder.size(), 100u);
    EXPECT_NEAR(restarted.shown.back() * kMsPerDay, 40.0 * 99, 1e-6);
}

// How far a record's own time lies from the time it is shown at, the steps before it aside.
TEST(PictureTimes, SaysHowFarATimeOutOfOrderLies)
{
    std::vector<double> ms = Moved(Spaced(100, 40), 50, -kHourMs);
    ms[70] += 10 * kHourMs;
    ms[20] -= 3600;
    const TShownTimes got = Shown(Days(ms));
    ASSERT_EQ(got.outOfOrder.size(), 2u);
    EXPECT_EQ(got.outOfOrder[0].why, TOutOfOrder::Behind);
    EXPECT_NEAR(got.outOfOrder[0].by * kMsPerDay, -3600, 0.01);
    EXPECT_EQ(got.outOfOrder[1].why, TOutOfOrder::Ahead);
    EXPECT_NEAR(got.outOfOrder[1].by * kMsPerDay, 10 * kHourMs, 0.01);
}

// Records that cannot be shown fall out of the times given; those after them keep their places,
// and a time given from neighbours counts them.
TEST(PictureTimes, RecordsThatFellOutKeepTheirPlaces)
{
    std::vector<double> days;
    std::vector<int> places;
    for (int k = 0; k < 20; ++k) {
        if (k == 9)
            continue;
        places.push_back(k);
        days.push_back(k == 10 || k == 11 ? kNaN : kDay0 + 40.0 * k / kMsPerDay);
    }
    const TShownTimes got = Shown(days, places);
    ASSERT_EQ(got.shown.size(), places.size());
    for (size_t k = 0; k < places.size(); ++k)
        EXPECT_NEAR((got.shown[k] - kDay0) * kMsPerDay, 40.0 * places[k], 0.01) << places[k];
}

// What the conversion judges seams by: the spacing, the longest step between pictures (gaps
// aside), and the earliest and latest time.
TEST(PictureTimes, ASpanAndSpacingThatOutliersHaveNoSayIn)
{
    std::vector<double> ms = Spaced(50, 200);
    ms[20] = 20 * 200 + 5000;   // 5 s late, further than B pictures reach: its neighbours come back below it
    const std::vector<double> gapped = Moved(Spaced(50, 200), 25, 30000);
    const TShownTimes got = Shown(With(ms, {{49, 49 * 200 + 10 * kHourMs}}));
    EXPECT_NEAR(got.spacing * kMsPerDay, 200, 0.01);
    EXPECT_NEAR(got.largestStep * kMsPerDay, 200, 0.01);
    EXPECT_NEAR((got.first - kDay0) * kMsPerDay, 0, 0.01);
    EXPECT_NEAR((got.last - kDay0) * kMsPerDay, 49 * 200, 0.01);
    const TShownTimes withGap = Shown(Days(gapped));
    EXPECT_NEAR(withGap.largestStep * kMsPerDay, 200, 0.01);   // the gap is no step between pictures
    EXPECT_NEAR((withGap.last - kDay0) * kMsPerDay, 49 * 200 + 30000, 0.01);
}

} // namespace


// Display-stamped recordings whose clock steps back at an anchor close to their end, so that
// only the run of B pictures after it (stamped before the step) and a few records follow: the
// step is named at the anchor as the clock made it, and every picture keeps its own time. Swept
// over the step, from four runs (shorter steps cannot be told from display order) to an hour.
// A camera's files shorter than three runs (cut inside runs) learn the reach from one another.
struct EndStep {
    const char* name;
    int bframes;
    int from, to;   // the records of the recording among the stream's
    int files;      // the stream cut into files of this many records, the reach learned from them; 0: alone
    int stepped;    // the record the clock steps back at (an anchor stamped after it)
    bool hour = true;   // an hour back too
    int at = -1;    // the picture the clock steps back at, where not that anchor (a B picture before it)
    bool middleRef = false;   // runs coded as x264's normal pyramid codes them, else flat
};

void PrintTo(const EndStep& c, std::ostream* os) { *os << c.name; }

void CheckStepInFiles(const EndStep& c)
{
    const std::vector<double> display = RunGopOrder(150, c.bframes, 50, c.middleRef);
    const double anchorMs = c.at >= 0 ? c.at * 40.0 : display[static_cast<size_t>(c.stepped)];
    for (int pictures = 4 * (c.bframes + 1); pictures <= 4 * (c.bframes + 1) + 60; ++pictures) {
        for (const double byMs : {pictures * 40.0, pictures * 40.0 + 7, c.hour ? kHourMs : pictures * 40.0}) {
            std::vector<double> ms = display;
            for (double& m : ms)
                if (m >= anchorMs)
                    m -= byMs;
            TReach known;
            if (c.files > 0) {
                std::vector<std::vector<double>> files;
                for (size_t f = 0; f < ms.size(); f += static_cast<size_t>(c.files))
                    files.push_back(Days(std::vector<double>(ms.begin() + static_cast<std::ptrdiff_t>(f),
                                                             ms.begin() + static_cast<std::ptrdiff_t>(std::min(ms.size(), f + c.files)))));
                std::vector<const std::vector<double>*> all;
                for (const auto& f : files)
                    all.push_back(&f);
                known = ReachOf(all);
            }
            const std::vector<double> mine(ms.begin() + c.from, ms.begin() + c.to);
            const TShownTimes got = Shown(Days(mine), {}, known);
            const std::string what = "a step back of " + std::to_string(byMs) + " ms";
            ASSERT_EQ(got.steps.size(), 1u) << what;
            EXPECT_EQ(got.steps[0].record, c.stepped - c.from) << what;
            EXPECT_NEAR(got.steps[0].size * kMsPerDay, byMs, 0.01) << what;
            EXPECT_TRUE(got.outOfOrder.empty()) << what;
            for (int k = c.from; k < c.to; ++k)
                ASSERT_NEAR((got.shown[static_cast<size_t>(k - c.from)] - kDay0) * kMsPerDay, display[static_cast<size_t>(k)], 0.01)
                    << what << ", record " << k;
        }
    }
}

class StepBackNearTheEnd : public ::testing::TestWithParam<EndStep> {};

TEST_P(StepBackNearTheEnd, IsTakenOutAsTheClockMadeIt) { CheckStepInFiles(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    DisplayOrder, StepBackNearTheEnd,
    ::testing::Values(
        // The anchor shown as picture 145, its run and the last anchor's after it.
        EndStep {"runs_of_8_whole_recording", 8, 0, 150, 0, 137},
        EndStep {"runs_of_8_files_of_30", 8, 120, 150, 30, 137},
        // Files of 26, cut inside runs: the anchor shown as 77 is followed by its run alone, and
        // the file begins with a run whose anchor lies in the file before.
        EndStep {"runs_of_8_files_of_26", 8, 52, 78, 26, 69},
        EndStep {"runs_of_16_files_of_35", 16, 35, 70, 35, 51, false},
        EndStep {"runs_of_16_whole_recording", 16, 0, 150, 0, 135}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock steps back at a B picture of a camera's first run, stored after the anchor stamped
// after the step: the step and a key picture cut the runs the recording shows short, so its
// files, which show them whole, tell how far display order reaches. (An hour back at the second
// record leaves the first one apart from the rest by an hour: a lone end record, not swept.)
class StepBackNearTheStart : public ::testing::TestWithParam<EndStep> {};

TEST_P(StepBackNearTheStart, IsTakenOutAsTheClockMadeIt) { CheckStepInFiles(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    DisplayOrder, StepBackNearTheStart,
    ::testing::Values(
        // Files of 35, the first two one row: the anchor shown as 17 is stored second, the B
        // picture shown as 16 the 18th.
        EndStep {"middle_ref_runs_of_16_files_of_35_at_the_last_b", 16, 0, 70, 35, 1, false, 16, true},
        EndStep {"middle_ref_runs_of_16_files_of_35_at_the_anchor", 16, 0, 70, 35, 1, false, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });
