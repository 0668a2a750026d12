#include "app/RunPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace RunPlan {

namespace {

using PictureTimes::TShownTimes;

// Where a recording ends and begins on the recorder's own clock, from its times alone.
struct TEnds {
    double first = 0;            // its first record's time, as it stands and as shown alone
    double firstShown = 0;
    double last = 0;             // the latest time among its last records (display order aside)
    double beforeLast = -std::numeric_limits<double>::infinity();   // the latest before that one
    double lastStored = 0;       // its last record's own time (a step back at it stands alone)
    double spacing = 0;          // its usual interval; 0 for a single record
    double largestStep = 0;
    double earliest = 0;         // the earliest time its pictures are shown at, alone
    bool dated = false;
};

TEnds EndsOf(const TRecordingIndex& input)
{
    TEnds ends;
    const TShownTimes alone = PictureTimes::Shown(input.times, input.records);
    ends.dated = alone.anyTime;
    if (alone.shown.empty())
        return ends;
    // The records after its last step back lie on the clock as it ends: the steps taken out
    // are put back.
    double steps = 0;
    for (const PictureTimes::TClockStep& step : alone.steps)
        steps += step.size;
    const size_t n = alone.shown.size();
    const size_t tail = std::min<size_t>(n, PictureTimes::ReorderWindow + 1);
    ends.last = -std::numeric_limits<double>::infinity();
    for (size_t k = n - tail; k < n; ++k) {
        const double t = alone.shown[k] - steps;
        if (t > ends.last) {
            ends.beforeLast = ends.last;
            ends.last = t;
        } else if (t > ends.beforeLast) {
            ends.beforeLast = t;
        }
    }
    ends.lastStored = input.times.back();
    ends.first = input.times.front();
    ends.firstShown = alone.shown.front();
    ends.spacing = n > 1 ? alone.spacing : 0.0;
    ends.largestStep = alone.largestStep;
    ends.earliest = alone.first;
    return ends;
}

// The end of daylight saving at a file's cut: the clock steps back an hour between two files.
using PictureTimes::HourStep;

// Whether b's first record goes on from a's last as one stream, on a's clock taken back by
// `stepBack`; how far after it, when so.
bool Continues(const TRecordingIndex& a, const TEnds& x, const TRecordingIndex& b, const TEnds& y, double stepBack,
               double& gap)
{
    if (!x.dated || !y.dated || a.folder != b.folder || a.family < 0 || a.family != b.family)
        return false;
    // A record lost at the seam: the stream does not go on intact.
    if (a.records.back() != a.count - 1 || b.records.front() != 0)
        return false;
    const double spacing = std::max(x.spacing, y.spacing);
    const double longest = std::max(x.largestStep, y.largestStep);
    const double bound = spacing > 0 ? std::max(ContinuationIntervals * spacing, ContinuationLongest * longest)
                                     : UnknownIntervalBound;
    // Its first record as it stands (a step back right after it makes it lie apart from the
    // others), or as shown alone (a glitch of that record).
    for (const double first : {y.first, y.firstShown}) {
        gap = first - (x.last - stepBack);
        // Stamped in display order, the first record may lie below the last anchor's time but
        // above the times before it.
        if (gap <= bound && (gap > 0 || (std::isfinite(x.beforeLast) && first > x.beforeLast - stepBack)))
            return true;
        // The clock stepped back at the last record: alone it shows no step, but the next file
        // goes on from it.
        gap = first - (x.lastStored - stepBack);
        if (gap > 0 && gap <= bound)
            return true;
    }
    return false;
}

} // namespace

double StepsBefore(const std::vector<PictureTimes::TClockStep>& steps, int at)
{
    double sum = 0;
    for (const PictureTimes::TClockStep& step : steps)
        if (step.record <= at)
            sum += step.size;
    return sum;
}

TPlan Plan(const std::vector<TRecordingIndex>& inputs)
{
    const int n = static_cast<int>(inputs.size());
    std::vector<TEnds> ends(static_cast<size_t>(n));
    std::vector<int> readable;
    for (int i = 0; i < n; ++i) {
        if (inputs[static_cast<size_t>(i)].records.empty())
            continue;
        readable.push_back(i);
        ends[static_cast<size_t>(i)] = EndsOf(inputs[static_cast<size_t>(i)]);
    }

    // The links, closest first: a recording goes on from one recording at most, and is gone on
    // from by one at most (two cameras in one folder: each file takes the nearest).
    struct Link {
        int from, to;
        double gap;
    };
    std::vector<int> before(static_cast<size_t>(n), -1), after(static_cast<size_t>(n), -1);
    const auto headOf = [&](int r) {
        while (before[static_cast<size_t>(r)] >= 0)
            r = before[static_cast<size_t>(r)];
        return r;
    };
    // Files that follow one another on the clock first; then, among the files left at the end
    // and the start of such rows, those that do once the clock is taken back an hour (the end
    // of daylight saving falling on a cut).
    for (const double stepBack : {0.0, HourStep}) {
        std::vector<Link> links;
        for (int a : readable)
            for (int b : readable) {
                double gap = 0;
                if (a != b && after[static_cast<size_t>(a)] < 0 && before[static_cast<size_t>(b)] < 0 &&
                    Continues(inputs[static_cast<size_t>(a)], ends[static_cast<size_t>(a)],
                              inputs[static_cast<size_t>(b)], ends[static_cast<size_t>(b)], stepBack, gap))
                    links.push_back({a, b, gap});
            }
        std::stable_sort(links.begin(), links.end(),
                         [](const Link& x, const Link& y) { return std::fabs(x.gap) < std::fabs(y.gap); });
        for (const Link& link : links) {
            if (after[static_cast<size_t>(link.from)] >= 0 || before[static_cast<size_t>(link.to)] >= 0 ||
                headOf(link.from) == link.to)
                continue;
            after[static_cast<size_t>(link.from)] = link.to;
            before[static_cast<size_t>(link.to)] = link.from;
        }
    }

    // The chains by their first times (the earliest time their first file shows); those with
    // no time last; the order given among equals.
    std::vector<int> heads;
    for (int r : readable)
        if (before[static_cast<size_t>(r)] < 0)
            heads.push_back(r);
    std::stable_sort(heads.begin(), heads.end(), [&](int x, int y) {
        const TEnds& a = ends[static_cast<size_t>(x)];
        const TEnds& b = ends[static_cast<size_t>(y)];
        if (a.dated != b.dated)
            return a.dated;
        return a.dated && a.earliest < b.earliest;
    });

    TPlan plan;
    bool reachedAny = false;
    double reached = 0;
    for (int head : heads) {
        // The chain's records as one recording: places counted on across its files.
        std::vector<int> members;
        std::vector<double> times;
        std::vector<int> places;
        int placeBase = 0;
        for (int r = head; r >= 0; r = after[static_cast<size_t>(r)]) {
            const TRecordingIndex& input = inputs[static_cast<size_t>(r)];
            members.push_back(r);
            times.insert(times.end(), input.times.begin(), input.times.end());
            for (int record : input.records)
                places.push_back(placeBase + record);
            placeBase += input.count;
        }
        const TShownTimes chain = PictureTimes::Shown(times, places);
        // The time reached never goes back.
        double shift = 0;
        double behind = 0;
        if (reachedAny && chain.first <= reached) {
            behind = reached - chain.first;
            shift = behind + chain.spacing;
        }
        size_t from = 0;
        for (size_t m = 0; m < members.size(); ++m) {
            const TRecordingIndex& input = inputs[static_cast<size_t>(members[m])];
            const size_t count = input.records.size();
            TPlannedRecording planned;
            planned.input = members[m];
            planned.continues = m > 0;
            planned.anyTime = chain.anyTime;
            planned.behind = m == 0 ? behind : 0.0;
            planned.shown.reserve(count);
            for (size_t k = 0; k < count; ++k)
                planned.shown.push_back(chain.shown[from + k] + shift);
            const auto mine = [&](int record) {
                return record >= static_cast<int>(from) && record < static_cast<int>(from + count);
            };
            for (PictureTimes::TClockStep step : chain.steps)
                if (mine(step.record)) {
                    step.record -= static_cast<int>(from);
                    planned.steps.push_back(step);
                }
            for (PictureTimes::TOutOfOrderRecord record : chain.outOfOrder)
                if (mine(record.record)) {
                    record.record -= static_cast<int>(from);
                    planned.outOfOrder.push_back(record);
                }
            plan.recordings.push_back(std::move(planned));
            from += count;
        }
        if (!chain.shown.empty()) {
            reached = reachedAny ? std::max(reached, chain.last + shift) : chain.last + shift;
            reachedAny = true;
        }
    }
    return plan;
}

} // namespace RunPlan
