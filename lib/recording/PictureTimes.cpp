#include "lib/recording/PictureTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace PictureTimes {

namespace {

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
// Pictures shown before a step that its spacing is judged by: two reorder windows, so that
// display-order stamps leave enough in order.
constexpr size_t RecentPictures = 2 * ReorderWindow;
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

    bool Holds(size_t k) const { return at != SIZE_MAX && k > at && k - at <= ReorderWindow; }
    bool Before(double time) const { return time + offset > low && time + offset < high; }
};

// The spacing where a step happens, from the pictures shown just before it: a recording whose
// rate changes is judged at its rate there, not at its usual one.
struct TLocal {
    double spacing = 0;
    double longest = 0;   // the longest interval among those pictures
    double jump = 0;      // further than display order reaches there
};

struct TSides {
    double lastBefore;
    double firstAfter;
};

class Placer {
public:
    Placer(const std::vector<double>& times, const std::vector<int>& places, TShownTimes& result)
        : times(times), places(places), r(result)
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
        Walk(candidates);
        Infer();
        Summarise();
    }

private:
    // One or two records at an end far from the records next to them.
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
        const auto judge = [&](int k, const std::vector<double>& values) {
            if (values.empty())
                return;
            const Candidate& c = dated[static_cast<size_t>(k)];
            const double middle = LowerMedian(values);
            if (std::fabs(c.time - middle) > loneGap)
                Mark(c.record, c.time > middle ? TOutOfOrder::Ahead : TOutOfOrder::Behind, c.time);
        };
        const std::vector<double> head = reference(run, run + EndReference);
        for (int k = 0; k < run; ++k)
            judge(k, head);
        const std::vector<double> tail = reference(m - run - EndReference, m - run);
        for (int k = m - run; k < m; ++k)
            judge(k, tail);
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
            window.clear();
            further.clear();
            for (size_t j = k + 1; j < c.size() && j <= k + 2 * ReorderWindow; ++j)
                (j <= k + ReorderWindow ? window : further).push_back(c[j].time + offset);
            // A step at an anchor stamped in display order leaves up to a window of records
            // from the other side of it after it: the next window tells a step from a glitch.
            const auto lone = [&](auto predicate) {
                return Most(window, predicate) && (further.empty() || Most(further, predicate));
            };
            const auto persists = [&](auto predicate) { return Most(window, predicate) || Most(further, predicate); };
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
                if (lone([&](double w) { return w < t; }) && t - reached > Local().jump) {
                    Mark(record, TOutOfOrder::Ahead, t);
                    continue;
                }
                // An hour ahead, within the continuation bound: the clock stepped forward (the
                // start of daylight saving).
                if (t - reached > HourStep / 2) {
                    const TLocal local = Local();
                    const TSides sides = Sides(t, reached, before, window, local);
                    if (std::fabs(sides.firstAfter - sides.lastBefore - HourStep) <=
                        ContinuationBound(local.spacing, local.longest)) {
                        last = {k, offset, before - local.jump, t - local.jump};
                        takeStep(sides.lastBefore + local.spacing - sides.firstAfter);
                        continue;
                    }
                }
                Take(record, t);
                before = reached;
                reached = t;
                continue;
            }
            if (t == reached) {
                Mark(record, TOutOfOrder::Repeated, t);
                continue;
            }
            const TLocal local = Local();
            // Display order: above the times before the anchor, and the stream goes on above
            // the anchor within the window (or ends first, or steps back far below).
            const auto farBelow =
                std::find_if(window.begin(), window.end(), [&](double w) { return w < before - local.jump; });
            const bool returns = std::any_of(window.begin(), farBelow, [&](double w) { return w > reached; });
            if (t > before && (returns || farBelow - window.begin() < ReorderWindow)) {
                Take(record, t);
                continue;
            }
            // A step back persists: most records after it stay below the time reached. Where
            // the times lie apart, the window tells the two sides apart; otherwise the record
            // follows the time reached.
            if (persists([&](double w) { return w <= reached; })) {
                if (!Apart(t, before, local)) {
                    takeStep(reached + local.spacing - t);
                    continue;
                }
                const TSides sides = Sides(t, reached, before, window, local);
                last = {k, offset, std::max(before - local.jump, t + local.jump), std::numeric_limits<double>::infinity()};
                takeStep(sides.lastBefore + local.spacing - sides.firstAfter);
                continue;
            }
            Mark(record, TOutOfOrder::Behind, t);
        }
    }

    // The spacing, longest interval and display-order reach of the pictures shown just before
    // the record at hand; the recording's own where too few are.
    TLocal Local() const
    {
        std::vector<double> sorted = recent;
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> intervals;
        for (size_t k = 1; k < sorted.size(); ++k)
            if (sorted[k] > sorted[k - 1])
                intervals.push_back(sorted[k] - sorted[k - 1]);
        TLocal local;
        local.spacing = intervals.size() >= 2 ? LowerMedian(intervals) : r.spacing;
        local.longest = intervals.size() >= 2 ? *std::max_element(intervals.begin(), intervals.end()) : r.spacing;
        local.jump = (ReorderWindow + 1) * local.spacing;
        return local;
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
        for (const double w : window) {
            if (w >= before - local.jump && w <= reached + local.jump) {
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
            if (*it - below <= 1.5 * local.spacing)
                continue;
            const double candidate = irregularity(below);
            if (candidate < least) {
                least = candidate;
                sides.lastBefore = below;
            }
        }
        return sides;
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
                shown = r.shown[static_cast<size_t>(p)] + r.spacing * (Place(i) - Place(p));
            } else if (hasAfter) {
                shown = r.shown[static_cast<size_t>(q)] - r.spacing * (Place(q) - Place(i));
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
    TShownTimes& r;
    std::vector<TOutOfOrder> why;
    std::vector<TOutOfOrderRecord> marks;
    std::vector<int> taken;
    std::vector<double> recent;   // the times of the last RecentPictures taken
    double jump = 0;      // further than display order reaches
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

TShownTimes Shown(const std::vector<double>& times, const std::vector<int>& places)
{
    TShownTimes result;
    Placer(times, places, result).Run();
    return result;
}

} // namespace PictureTimes
