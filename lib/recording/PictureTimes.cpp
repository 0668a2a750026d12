#include "lib/recording/PictureTimes.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace PictureTimes {

namespace {

constexpr double MicrosecondsPerDay = 86400e6;
constexpr double FirstDate = 1.0;         // 31 December 1899
constexpr double LastDate = 2958466.0;   // 1 January 10000

// Whether a time can be a record's time at all: a date after 30 December 1899 and before the
// year 10000. A recorder whose clock was reset to 0 stamps 30 December 1899 00:00 on, so that
// whole day is no date.
bool IsDate(double time) { return std::isfinite(time) && time >= FirstDate && time < LastDate; }

// One or two records at an end that lie further than this from the rest are out of order: no
// recording has such a gap before its last picture or after its first. Ten minutes and a
// thousand of the recording's own intervals.
constexpr double LoneGapFloor = 10.0 / (24 * 60);
constexpr double LoneGapSpacings = 1000;
constexpr int LoneRun = 2;
// Records next to the end runs whose median the end records are held against.
constexpr int EndReference = 8;
// Pictures shown before a step that its spacing is judged by: enough that display-order stamps
// leave most of them in order (sorted, a run of B pictures and its anchor lie evenly), few
// enough that a camera whose rate changed shortly before is judged at its new rate.
constexpr size_t RecentPictures = 16;
// Dips below the time reached as deep as a run of B pictures that make it the recording's
// display order, not a step of the clock.
constexpr int ReachRuns = 3;
// ... and past the deepest dip, the anchor after it and half a picture.
constexpr double ReachMargin = 1.5;
// Windows looked at to learn the recording's spacing.
constexpr int SpacingSamples = 65;

double LowerMedian(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The usual time between pictures: the median over windows of ReorderWindow records of their
// mean step, so that display-order stamps and a step back somewhere do not decide it.
double SpacingOf(const std::vector<double>& times, const std::vector<int>& places)
{
    const int n = static_cast<int>(times.size());
    if (n < 2)
        return 0;
    const int k = std::min(ReorderWindow, n - 1);
    const int windows = n - k;
    std::vector<double> means;
    int previous = -1;
    for (int j = 0; j < SpacingSamples; ++j) {
        const int at = static_cast<int>(int64_t {windows - 1} * j / (SpacingSamples - 1));
        if (at == previous)
            continue;
        previous = at;
        const double mean = (times[static_cast<size_t>(at + k)] - times[static_cast<size_t>(at)]) /
                            (places[static_cast<size_t>(at + k)] - places[static_cast<size_t>(at)]);
        if (mean > 0)
            means.push_back(mean);
    }
    return means.empty() ? 0 : LowerMedian(std::move(means));
}

// Most of the times satisfy `predicate`.
template <typename Predicate>
bool Most(const std::vector<double>& times, Predicate predicate)
{
    return !times.empty() &&
           2 * static_cast<size_t>(std::count_if(times.begin(), times.end(), predicate)) > times.size();
}

// The dips display-order stamps make below the time reached, in pictures, each as deep as the
// records below the latest before them go (a run of B pictures behind each anchor dips as deep
// each time, a step back of the clock once): those the recording shows whole (a record after
// them rises above the latest again) and the last one, which its end may have cut short.
struct TDips {
    std::vector<int> whole;
    std::vector<int> all;   // also those below a run's first record, and the last
};

TDips DipsOf(const std::vector<double>& times, double spacing)
{
    TDips dips;
    if (!(spacing > 0))
        return dips;
    double latest = -std::numeric_limits<double>::infinity();
    int dip = 0;
    // The latest was set by a record that rose above the one before: an anchor. A run's first
    // record (a recording's, or the first after a step back) may be a B picture of a run cut in
    // two, and the records below it only the rest of that run.
    bool anchored = false;
    const auto close = [&](bool rose) {
        if (dip > 0 && anchored)
            dips.whole.push_back(dip);
        if (dip > 0)
            dips.all.push_back(dip);
        dip = 0;
        anchored = rose;
    };
    for (const double t : times) {
        if (t > latest) {
            close(std::isfinite(latest));
            latest = t;
            continue;
        }
        const double depth = std::round((latest - t) / spacing);
        if (depth > ReorderWindow) {
            // A step back of the clock: the records after it dip below their own times.
            close(false);
            latest = t;
        } else if (depth >= 1) {
            dip = std::max(dip, static_cast<int>(depth));
        }
    }
    if (dip > 0)
        dips.all.push_back(dip);
    return dips;
}

// How far display-order stamps take the records from the time reached, in pictures: the
// deepest dip that at least ReachRuns dips reach, the anchor after it, and half a picture, so
// that an anchor right there lies inside. Records in stored order dip never, and a step back of
// a few pictures then stands out from them.
double ReachOfDips(std::vector<int> dips)
{
    std::sort(dips.begin(), dips.end(), std::greater<>());
    const int depth = dips.size() >= static_cast<size_t>(ReachRuns) ? dips[ReachRuns - 1] : 0;
    return depth + ReachMargin;
}

// A recording's own reach: learned where it is long enough to show its runs (ReachRuns windows
// of records, every dip counted), or shows ReachRuns whole dips however short it is; else as
// deep as any stream reorders.
TReach OwnReach(const std::vector<double>& times, double spacing)
{
    const TDips dips = DipsOf(times, spacing);
    if (times.size() >= static_cast<size_t>(ReachRuns * (ReorderWindow + 1)))
        return {ReachOfDips(dips.all), true};
    if (dips.whole.size() >= static_cast<size_t>(ReachRuns))
        return {ReachOfDips(dips.whole), true};
    return {};
}

std::vector<int> Identity(size_t n)
{
    std::vector<int> places(n);
    for (size_t k = 0; k < n; ++k)
        places[k] = static_cast<int>(k);
    return places;
}

// The records to be placed, each with its time as it stands.
struct Candidate {
    int record;
    double time;
};

// The records within the reorder window after a step of the clock: those whose times lie with
// the times before the step were shown before it.
struct TStepWindow {
    size_t at = SIZE_MAX;   // the record the step was taken at (among the candidates)
    double offset = 0;      // the steps taken out before it
    double low = 0;         // the times before the step lie between these (with `offset`)
    double high = 0;
    size_t span = ReorderWindow;   // records after it that may still be stamped before it

    bool Holds(size_t k) const { return at != SIZE_MAX && k > at && k - at <= span; }
    bool Before(double time) const { return time + offset > low && time + offset < high; }
};

// The spacing where a step happens, from the pictures shown just before it: a recording whose
// rate changes is judged at its rate there, not at its usual one. Where none is known (a
// record alone on each side of it), a step is judged by UnknownIntervalBound.
struct TLocal {
    bool known = false;
    double spacing = DefaultSpacing;
    double longest = 0;   // the longest interval among those pictures
    double jump = UnknownIntervalBound;   // further than display order reaches there

    double Bound() const { return known ? ContinuationBound(spacing, longest) : UnknownIntervalBound; }
};

// A reset of the clock taken out, until the clock is set right.
struct TReset {
    bool active = false;
    double offset = 0;    // the steps taken out before it
    double reached = 0;   // the time reached before it
};

struct TSides {
    double lastBefore;
    double firstAfter;
};

class Placer {
public:
    Placer(const std::vector<double>& times, const std::vector<int>& places, TReach known, TShownTimes& result)
        : times(times), places(places), known(known), r(result)
    {
    }

    void Run()
    {
        const int n = static_cast<int>(times.size());
        r.shown.assign(static_cast<size_t>(n), 0.0);
        std::vector<Candidate> dated;
        for (int i = 0; i < n; ++i) {
            if (IsDate(times[static_cast<size_t>(i)]))
                dated.push_back({i, times[static_cast<size_t>(i)]});
        }
        std::vector<double> datedTimes;
        std::vector<int> datedPlaces;
        datedTimes.reserve(dated.size());
        datedPlaces.reserve(dated.size());
        for (const Candidate& c : dated) {
            datedTimes.push_back(c.time);
            datedPlaces.push_back(Place(c.record));
        }
        const double spacing = SpacingOf(datedTimes, datedPlaces);
        r.spacing = spacing > 0 ? spacing : DefaultSpacing;
        jump = (ReorderWindow + 1) * r.spacing;
        loneGap = std::max(LoneGapFloor, LoneGapSpacings * r.spacing);

        why.assign(static_cast<size_t>(n), TOutOfOrder::NotADate);
        for (const Candidate& c : dated)
            why[static_cast<size_t>(c.record)] = TOutOfOrder::None;
        JudgeEnds(dated);
        std::vector<Candidate> candidates;
        for (const Candidate& c : dated)
            if (why[static_cast<size_t>(c.record)] == TOutOfOrder::None)
                candidates.push_back(c);
        std::vector<double> candidateTimes;
        for (const Candidate& c : candidates)
            candidateTimes.push_back(c.time);
        // The files of its folder may show deeper runs than the recording does: a step back, a
        // key picture or its ends cut some of its own short.
        TReach learned = OwnReach(candidateTimes, r.spacing);
        if (known.learned && (!learned.learned || known.pictures > learned.pictures))
            learned = known;
        reach = learned.pictures;
        reachLearned = learned.learned;
        Walk(candidates);
        Infer();
        Summarise();
    }

private:
    // One or two records at an end far from the records next to them. An end where the record
    // next to the run lies as far from them is no glitch but a part of the recording (two
    // records, then two more an hour back).
    void JudgeEnds(const std::vector<Candidate>& dated)
    {
        const int m = static_cast<int>(dated.size());
        const int run = std::min(LoneRun, (m - 1) / 2);
        if (run <= 0)
            return;
        const auto reference = [&](int from, int to) {
            std::vector<double> values;
            for (int k = std::max(from, 0); k < std::min(to, m); ++k)
                if (why[static_cast<size_t>(dated[static_cast<size_t>(k)].record)] == TOutOfOrder::None)
                    values.push_back(dated[static_cast<size_t>(k)].time);
            return values;
        };
        const auto far = [&](int k, double middle) { return std::fabs(dated[static_cast<size_t>(k)].time - middle) > loneGap; };
        // The run [from, to) held against the values; `next` the record next to it.
        const auto judge = [&](int from, int to, int next, const std::vector<double>& values) {
            if (values.empty())
                return;
            const double middle = LowerMedian(values);
            if (far(next, middle))
                return;
            for (int k = from; k < to; ++k) {
                const Candidate& c = dated[static_cast<size_t>(k)];
                if (far(k, middle))
                    Mark(c.record, c.time > middle ? TOutOfOrder::Ahead : TOutOfOrder::Behind, c.time);
            }
        };
        judge(0, run, run, reference(run, run + EndReference));
        judge(m - run, m, m - run - 1, reference(m - run - EndReference, m - run));
    }

    // time: the record's own, the steps taken out before it added.
    void Mark(int record, TOutOfOrder reason, double time)
    {
        why[static_cast<size_t>(record)] = reason;
        marks.push_back({record, reason, time});
    }

    // The records in stored order: each keeps its time, is out of order, or starts a step of
    // the clock.
    void Walk(const std::vector<Candidate>& c)
    {
        double offset = 0;
        double reached = 0;                                           // the latest time taken
        double before = -std::numeric_limits<double>::infinity();   // the latest before the one that set it
        bool any = false;
        std::vector<double> window;    // the records within the reorder window after this one
        std::vector<double> further;   // and those within the next window
        TStepWindow last;   // the last step taken out
        TReset reset;       // the last reset of the clock, while it is not set right
        bool dipped = false;   // a picture was taken below the time reached: display order shown
        // Taken in order after the time reached.
        const auto takeOn = [&](int record, double t) {
            Take(record, t);
            before = reached;
            reached = t;
        };
        // The records without a date stored after the record taken last and before `to`, the
        // next to be taken at `next` (NaN: none).
        const auto undated = [&](int from, int to, double next) {
            std::vector<int> run;
            for (int i = from + 1; i < to; ++i)
                if (why[static_cast<size_t>(i)] == TOutOfOrder::NotADate)
                    run.push_back(i);
            if (run.empty())
                return false;
            for (const auto& [record, time] : Undated(run, taken.back(), reached, to, next))
                takeOn(record, time);
            return true;
        };
        for (size_t k = 0; k < c.size(); ++k) {
            const int record = c[k].record;
            double t = c[k].time + offset;
            // Stamped in display order, a picture shown before the step may be stored after
            // the first record past it: it keeps its time from before the step.
            if (last.Holds(k) && last.Before(c[k].time))
                t = c[k].time + last.offset;
            if (!any) {
                Take(record, t);
                reached = t;
                any = true;
                continue;
            }
            // After records that have no date (a clock reset to 0), a record with one is the
            // clock set right: shown at its own time, as after a reset to another date.
            const bool setRight = undated(c[k - 1].record, record, t);
            window.clear();
            further.clear();
            for (size_t j = k + 1; j < c.size() && j <= k + 2 * ReorderWindow; ++j)
                (j <= k + ReorderWindow ? window : further).push_back(c[j].time + offset);
            std::optional<TLocal> measured;
            const auto local = [&]() -> const TLocal& {
                if (!measured)
                    measured = Local(t, reached, window);
                return *measured;
            };
            // A step at an anchor stamped in display order leaves up to a window of records
            // from the other side of it after it: the next window tells a step from a glitch.
            // Records the clock stepped back to, far below the time reached, tell nothing of this
            // record: they are judged as a step of their own.
            const auto lone = [&](auto predicate) {
                const double floor = reached - 2 * local().jump;
                const auto judged = [&](const std::vector<double>& times) {
                    std::vector<double> near;
                    std::copy_if(times.begin(), times.end(), std::back_inserter(near), [&](double w) { return w >= floor; });
                    return near;
                };
                const std::vector<double> near = judged(window);
                const std::vector<double> nearFurther = judged(further);
                if (near.empty())
                    return false;
                // Where the next window holds none, the last record judged tells a step forward at an
                // anchor (its run of B pictures below, the pictures stored next past it) from a glitch.
                return Most(near, predicate) &&
                       (nearFurther.empty() ? predicate(near.back()) : Most(nearFurther, predicate));
            };
            // The clock stepped by `step` at this record: the records after it follow on. A
            // picture that fills a hole below the time reached (B pictures stamped after the
            // step, their anchor before it) is one in display order.
            const auto takeStep = [&](double step) {
                r.steps.push_back({record, step});
                offset += step;
                t += step;
                Take(record, t);
                if (t > reached) {
                    before = reached;
                    reached = t;
                }
            };
            if (t > reached) {
                // Far ahead, and most records after it lie below it again: a lone glitch.
                // A recording cut inside a run of B pictures begins with the run's last ones, its
                // anchor stored before the cut: until a picture dips below the time reached, the
                // anchor that time stands for lies one picture further.
                const double missingAnchor = !dipped && reachLearned && Span() > 0 ? local().spacing : 0.0;
                if (lone([&](double w) { return w < t; }) && t - reached > local().jump + missingAnchor) {
                    Mark(record, TOutOfOrder::Ahead, t);
                    continue;
                }
                // Back past the time reached before a reset: the clock was set right, and the
                // pictures from here on are shown at their own times (after the reset's
                // pictures, where the time between was shorter than they took).
                if (reset.active && c[k].time + reset.offset > reset.reached) {
                    const double own = c[k].time + reset.offset;
                    reset.active = false;
                    // The step is the one from the reset's clock, also where the record, close
                    // after the pictures before the reset, was read as one of them.
                    t = c[k].time + offset;
                    takeStep((own > reached ? own : reached + local().spacing) - t);
                    continue;
                }
                // An hour ahead, within the continuation bound: the clock stepped forward (the
                // start of daylight saving).
                if (!setRight && t - reached > HourStep / 2) {
                    const TSides sides = local().known ? Sides(t, reached, before, window, local()) : TSides {reached, t};
                    if (std::fabs(sides.firstAfter - sides.lastBefore - HourStep) <= local().Bound()) {
                        last = {k, offset, before - local().jump, t - local().jump, Span()};
                        // Where no spacing is known, the hour alone is taken out.
                        const double follows = local().known ? sides.lastBefore + local().spacing
                                                             : std::max(sides.firstAfter - HourStep, reached + local().spacing);
                        takeStep(follows - sides.firstAfter);
                        continue;
                    }
                }
                takeOn(record, t);
                continue;
            }
            if (t == reached) {
                Mark(record, TOutOfOrder::Repeated, t);
                continue;
            }
            // Display order: above the times before the anchor (within display order's reach
            // where nothing lies before it), and the stream goes on above the anchor within the
            // window (or ends first, or steps back far below). A run as long as the window with
            // the clock stepping at the next anchor goes on above only with the pictures stored
            // after that anchor, in the next window.
            const double floor = std::isfinite(before) ? before : reached - local().jump;
            // Below display order's reach of the time before the anchor (of the anchor itself at
            // a recording's first record): the clock stepped back there.
            const double far = std::isfinite(before) ? before - local().jump : floor;
            const auto farBelow = std::find_if(window.begin(), window.end(), [&](double w) { return w < far; });
            const bool returns =
                std::any_of(window.begin(), farBelow, [&](double w) { return w > reached; }) ||
                (farBelow == window.end() && std::any_of(further.begin(), further.end(), [&](double w) { return w > reached; }));
            if (t > floor && (returns || farBelow - window.begin() < ReorderWindow)) {
                Take(record, t);
                dipped = true;
                continue;
            }
            // A step back persists: most records after it stay below the time reached. Where
            // the times lie apart, the window tells the two sides apart; otherwise the record
            // follows the time reached. A step back of more than a day is a reset of the clock.
            // Stamped in display order, the B pictures of the run the step fell in, stored right
            // after it and taken before it, lie just above the time reached: they have no say in
            // whether the clock stays back (near a recording's end they may be most of what follows).
            std::vector<double> afterRun;
            for (size_t j = 0; j < window.size(); ++j)
                if (!(reachLearned && j < Span() && window[j] > reached && window[j] <= reached + local().jump))
                    afterRun.push_back(window[j]);
            const auto staysBack = [&](double w) { return w <= reached; };
            // Where the recording ends with that run, nothing after it tells a step from a lone
            // record behind: taken as a step, the run's pictures keep their times and this one
            // follows them, as it would be shown between them.
            const bool endsInRun = afterRun.empty() && further.empty() && !window.empty();
            if (Most(afterRun, staysBack) || Most(further, staysBack) || endsInRun) {
                const TReset from {true, offset, reached};
                // Where the recording shows its display order, the window tells the two sides
                // apart by where the records are stored.
                if (!Apart(t, before, local()) && !(reachLearned && Span() > 0)) {
                    takeStep(reached + local().spacing - t);
                } else {
                    const TSides sides = Sides(t, reached, before, window, local());
                    // A picture shown before the step lies within display order's reach of the time
                    // reached; one far above it is the clock set right.
                    last = {k, offset, std::max(before - local().jump, t + local().jump), reached + local().jump, Span()};
                    takeStep(sides.lastBefore + local().spacing - sides.firstAfter);
                }
                if (r.steps.back().size > ResetStep)
                    reset = from;
                continue;
            }
            // A step back of a few pictures: the records after it go on from this one, not from the
            // time reached, as after a lone glitch.
            if (GoesOnFrom(c, k, offset, t, reached, local().spacing)) {
                takeStep(reached + local().spacing - t);
                continue;
            }
            Mark(record, TOutOfOrder::Behind, t);
        }
        if (any)
            undated(c.back().record, static_cast<int>(times.size()), std::numeric_limits<double>::quiet_NaN());
    }

    // Whether the records after candidate k (stamped t, the steps before it taken out as
    // `offset`) go on from it at the spacing rather than from the time reached, as the pictures
    // after a lone record behind would: the clock stepped back at it by less than the window
    // tells. Judged on the next few records, each against both series.
    bool GoesOnFrom(const std::vector<Candidate>& c, size_t k, double offset, double t, double reached, double spacing) const
    {
        constexpr size_t Judged = 4;
        double fromHere = 0, fromReached = 0;
        size_t judged = 0;
        for (size_t j = k + 1; j < c.size() && judged < Judged; ++j, ++judged) {
            const double w = c[j].time + offset;
            const double steps = Place(c[j].record) - Place(c[k].record);
            fromHere += std::fabs(w - (t + steps * spacing));
            fromReached += std::fabs(w - (reached + (steps + 1) * spacing));
        }
        return judged > 0 && fromHere < fromReached;
    }

    // Times for a run of records without a date, stored after the record `from` (the last one
    // taken: records out of order between them are given times between these) and before `to`
    // (stamped `next`; NaN: none), the time reached before them `reached`. They follow the
    // picture shown last at the spacing there, as the pictures after a step of the clock do,
    // so that they keep their order and take no time a picture already has. Where the record
    // after them lies closer, they are shown evenly between the two.
    std::vector<std::pair<int, double>> Undated(const std::vector<int>& run, int from, double reached, int to,
                                                double next) const
    {
        const TLocal local = Local(reached, reached, {});
        // To the microsecond, as the grid takes times: a long run gathers no error of days held
        // as doubles.
        const double spacing =
            std::max(1.0, std::round((local.known ? local.spacing : r.spacing) * MicrosecondsPerDay)) / MicrosecondsPerDay;
        const double origin = Place(from);
        const bool even = !std::isnan(next) && reached + spacing * (Place(run.back()) - origin) >= next && next > reached;
        std::vector<std::pair<int, double>> placed;
        for (const int i : run)
            placed.push_back({i, even ? reached + (next - reached) * (Place(i) - origin) / (Place(to) - origin)
                                      : reached + spacing * (Place(i) - origin)});
        return placed;
    }

    // The spacing, longest interval and display-order reach of the pictures shown just before
    // a record stamped t, the time reached `reached`. Where those pictures show fewer than two
    // intervals, the pictures after it in the window (those nearer to t than to the time
    // reached) show theirs too; never the interval from the time reached to t, which is the
    // one judged.
    TLocal Local(double t, double reached, const std::vector<double>& window) const
    {
        std::vector<double> intervals = Intervals(recent);
        if (intervals.size() < 2) {
            std::vector<double> after {t};
            for (const double w : window)
                if (std::fabs(w - t) < std::fabs(w - reached))
                    after.push_back(w);
            const std::vector<double> more = Intervals(std::move(after));
            intervals.insert(intervals.end(), more.begin(), more.end());
        }
        TLocal local;
        // A step right after a recording's first picture, smaller than the records after it
        // show: a long recording's own spacing measures it.
        if (intervals.empty() && reachLearned)
            intervals = {r.spacing, r.spacing};
        if (intervals.empty())
            return local;
        local.known = true;
        const auto [shortest, longest] = std::minmax_element(intervals.begin(), intervals.end());
        local.longest = *longest;
        // Two intervals that could be one spacing jittered: their mean, not the shorter.
        local.spacing = intervals.size() == 2 && *longest <= ContinuationIntervals * *shortest
                            ? (intervals[0] + intervals[1]) / 2
                            : LowerMedian(intervals);
        local.jump = reach * local.spacing;
        return local;
    }

    // Records after a step of the clock that may still carry the clock before it: those of the
    // run of B pictures the step fell in.
    size_t Span() const { return static_cast<size_t>(std::max(0.0, std::floor(reach - 1))); }

    // The intervals between the times in ascending order, repeated times aside.
    static std::vector<double> Intervals(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        std::vector<double> intervals;
        for (size_t k = 1; k < times.size(); ++k)
            if (times[k] > times[k - 1])
                intervals.push_back(times[k] - times[k - 1]);
        return intervals;
    }

    // The times after a step back at a record stamped t lie apart from the times before it by
    // more than display order reaches.
    static bool Apart(double t, double before, const TLocal& local) { return t + local.jump < before - local.jump; }

    // The last picture shown before a step at a record stamped t and the first shown after it,
    // from the records in the window after it: the first picture after the step follows the
    // last one before it at the spacing there. Stamped in display order, the record after the
    // step need not be the first picture after it, nor the time reached the last before it: the
    // step may fall on a B picture. Where an anchor stamped before the step is stored ahead of
    // B pictures stamped after it, the pictures shown before the step leave a hole below that
    // anchor which the first pictures after the step fill: of the pictures below such a hole,
    // the one that makes both sides one series at the spacing is the last before the step.
    TSides Sides(double t, double reached, double before, const std::vector<double>& window, const TLocal& local) const
    {
        std::vector<double> shownBefore = recent;
        std::vector<double> after {t};
        double latest = reached;   // the latest picture shown before the step
        // Pictures taken before the step are stored after it only as far as display order
        // reaches: the records after those go on from it, wherever their times lie.
        for (size_t j = 0; j < window.size(); ++j) {
            const double w = window[j];
            // Stamped in display order, the first record on the new clock is an anchor; the B
            // pictures stored after it and taken before the step are shown after the time reached.
            const bool taken = Apart(t, before, local) ? w >= before - local.jump && w <= reached + local.jump
                                                         : w > reached && w <= reached + local.jump;
            if (j < Span() && taken) {
                shownBefore.push_back(w);
                latest = std::max(latest, w);
            } else if (w >= t - local.jump && w <= t + local.jump) {
                after.push_back(w);
            }
        }
        shownBefore.push_back(reached);
        std::sort(shownBefore.begin(), shownBefore.end(), std::greater<>());
        shownBefore.erase(std::unique(shownBefore.begin(), shownBefore.end()), shownBefore.end());
        const double firstAfter = *std::min_element(after.begin(), after.end());
        // How far both sides lie from one series at the spacing, the step taken at `last`.
        const auto irregularity = [&](double last) {
            std::vector<double> series = shownBefore;
            for (const double a : after)
                series.push_back(a + last + local.spacing - firstAfter);
            std::sort(series.begin(), series.end());
            double sum = 0;
            for (size_t k = 1; k < series.size(); ++k)
                sum += std::fabs(series[k] - series[k - 1] - local.spacing);
            return sum;
        };
        TSides sides {latest, firstAfter};
        double least = irregularity(latest);
        // The pictures below a hole that can hold one, within display order's reach below the
        // latest.
        const auto from = std::find(shownBefore.begin(), shownBefore.end(), latest);
        for (auto it = from; it != shownBefore.end() && it + 1 != shownBefore.end() && it - from < ReorderWindow; ++it) {
            const double below = *(it + 1);
            if (*it - below <= 1.5 * local.spacing || Filled(below, *it))
                continue;
            const double candidate = irregularity(below);
            if (candidate < least) {
                least = candidate;
                sides.lastBefore = below;
            }
        }
        return sides;
    }

    // A picture taken lies between the two times: stamped in display order, an anchor stored
    // more than RecentPictures records ago stands above the B pictures shown before it, so the
    // recent pictures alone may show a hole where none is.
    bool Filled(double low, double high) const
    {
        const size_t looked = std::min(taken.size(), 2 * (RecentPictures + 1));
        for (size_t j = taken.size() - looked; j < taken.size(); ++j) {
            const double t = r.shown[static_cast<size_t>(taken[j])];
            if (t > low && t < high)
                return true;
        }
        return false;
    }

    void Take(int record, double t)
    {
        r.shown[static_cast<size_t>(record)] = t;
        taken.push_back(record);
        if (recent.size() == RecentPictures)
            recent.erase(recent.begin());
        recent.push_back(t);
    }

    // Out-of-order records between the records taken before and after them, or at the
    // spacing beyond the nearest.
    void Infer()
    {
        std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.record < b.record; });
        std::sort(taken.begin(), taken.end());
        const int n = static_cast<int>(times.size());
        r.anyTime = !taken.empty();
        size_t next = 0;   // the first taken record after i
        for (int i = 0; i < n; ++i) {
            while (next < taken.size() && taken[next] < i)
                ++next;
            if (next < taken.size() && taken[next] == i)
                continue;
            const bool hasBefore = next > 0;
            const bool hasAfter = next < taken.size();
            const int p = hasBefore ? taken[next - 1] : -1;
            const int q = hasAfter ? taken[next] : -1;
            double& shown = r.shown[static_cast<size_t>(i)];
            if (hasBefore && hasAfter && r.shown[static_cast<size_t>(q)] > r.shown[static_cast<size_t>(p)]) {
                const double from = r.shown[static_cast<size_t>(p)], to = r.shown[static_cast<size_t>(q)];
                shown = from + (to - from) * (Place(i) - Place(p)) / (Place(q) - Place(p));
            } else if (hasBefore) {
                // Beyond the latest shown among the records before it (display order's anchors
                // lie above the records stored next to them).
                double latest = r.shown[static_cast<size_t>(p)];
                for (size_t j = next; j-- > 0 && next - j <= ReorderWindow;)
                    latest = std::max(latest, r.shown[static_cast<size_t>(taken[j])]);
                shown = latest + r.spacing * (Place(i) - Place(p));
            } else if (hasAfter) {
                // ... before the earliest among the records after it.
                double earliest = r.shown[static_cast<size_t>(q)];
                for (size_t j = next; j < taken.size() && j - next < ReorderWindow; ++j)
                    earliest = std::min(earliest, r.shown[static_cast<size_t>(taken[j])]);
                shown = earliest - r.spacing * (Place(q) - Place(i));
            } else {
                shown = r.spacing * (Place(i) - Place(0));
            }
        }
        r.outOfOrder.reserve(marks.size());
        size_t mark = 0;
        for (int i = 0; i < n; ++i) {
            if (why[static_cast<size_t>(i)] == TOutOfOrder::None)
                continue;
            if (why[static_cast<size_t>(i)] == TOutOfOrder::NotADate) {
                r.outOfOrder.push_back({i, TOutOfOrder::NotADate, 0});
                continue;
            }
            while (marks[mark].record != i)
                ++mark;
            TOutOfOrderRecord m = marks[mark];
            m.by = m.why == TOutOfOrder::Repeated ? 0.0 : m.by - r.shown[static_cast<size_t>(i)];
            r.outOfOrder.push_back(m);
        }
    }

    void Summarise()
    {
        if (r.shown.empty())
            return;
        std::vector<double> sorted = r.shown;
        std::sort(sorted.begin(), sorted.end());
        r.first = sorted.front();
        r.last = sorted.back();
        for (size_t k = 1; k < sorted.size(); ++k) {
            const double step = sorted[k] - sorted[k - 1];
            if (step <= jump)
                r.largestStep = std::max(r.largestStep, step);
        }
    }

    // Where record i stands in its recording, counting the records that fell out before.
    int Place(int i) const { return places.empty() ? i : places[static_cast<size_t>(i)]; }

    const std::vector<double>& times;
    const std::vector<int>& places;
    TReach known;
    TShownTimes& r;
    std::vector<TOutOfOrder> why;
    std::vector<TOutOfOrderRecord> marks;
    std::vector<int> taken;
    std::vector<double> recent;   // the times of the last RecentPictures taken
    double jump = 0;      // further than display order may reach: the longest step between pictures
    double reach = ReorderWindow + 1.5;   // pictures the recording's display order reaches (LearnReach)
    bool reachLearned = false;            // ... read off the recording itself
    double loneGap = 0;
};

} // namespace

double StepsBefore(const std::vector<TClockStep>& steps, int at)
{
    double sum = 0;
    for (const TClockStep& step : steps) {
        if (step.record > at)
            break;
        sum += step.size;
    }
    return sum;
}

TReach ReachOf(const std::vector<const std::vector<double>*>& recordings)
{
    std::vector<int> whole;
    for (const std::vector<double>* recording : recordings) {
        std::vector<double> dated;
        for (const double t : *recording)
            if (IsDate(t))
                dated.push_back(t);
        const TDips dips = DipsOf(dated, SpacingOf(dated, Identity(dated.size())));
        whole.insert(whole.end(), dips.whole.begin(), dips.whole.end());
    }
    // Only dips tell: records in stored order show none, and a short file of them says nothing
    // of another's display order. Short files show few whole runs, some of them the shorter
    // ones before a key picture: the deepest two reach is the streams' (a step back of the clock
    // dips once, and never deeper than any run may).
    if (whole.size() < static_cast<size_t>(ReachRuns))
        return {};
    std::sort(whole.begin(), whole.end(), std::greater<>());
    return {whole[1] + ReachMargin, true};
}

TShownTimes Shown(const std::vector<double>& times, const std::vector<int>& places, TReach known)
{
    TShownTimes result;
    Placer(times, places, known, result).Run();
    return result;
}

} // namespace PictureTimes
