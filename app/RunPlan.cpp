#include "app/RunPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "app/FrameGrid.h"

namespace RunPlan {

namespace {

using PictureTimes::TShownTimes;

// Where a recording ends and begins on the recorder's own clock, from its times alone.
struct TEnds {
    double first = 0;            // its first record's time, as it stands and as shown alone
    double firstShown = 0;
    double firstEarliest = 0;    // the earliest among its first records (display order aside)
    std::vector<double> head;    // the times of its first records, before any step back
    std::vector<double> tail;    // ... of its last records, on the clock as it ends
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
        ends.tail.push_back(t);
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
    // Stamped in display order, the picture shown first may be stored a few records in; the
    // records after a step back stand on another clock.
    size_t head = std::min<size_t>(n, PictureTimes::ReorderWindow + 1);
    if (!alone.steps.empty())
        head = std::min(head, static_cast<size_t>(std::max(alone.steps.front().record, 1)));
    ends.head.assign(alone.shown.begin(), alone.shown.begin() + static_cast<std::ptrdiff_t>(head));
    ends.firstEarliest = *std::min_element(ends.head.begin(), ends.head.end());
    ends.spacing = n > 1 ? alone.spacing : 0.0;
    ends.largestStep = alone.largestStep;
    ends.earliest = alone.first;
    return ends;
}

// Daylight saving at a file's cut: the clock steps back an hour between two files at its end,
// forward an hour at its start.
using PictureTimes::HourStep;

// A file whose first record is a key picture may start afresh: of two that follow equally well,
// the one whose stream goes on (cut mid-GOP) continues. A quarter interval weighs that less
// than jitter weighs the times.
constexpr double KeyStartIntervals = 0.25;

// Whether b's first record goes on from a's last as one stream, on a's clock taken back by
// `stepBack` (an hour forward: negative); when so, how badly it follows: how far its first
// picture lies from one usual interval after a's last, and more when it starts at a key picture.
bool Continues(const TRecordingIndex& a, const TEnds& x, const TRecordingIndex& b, const TEnds& y, double stepBack,
               double& cost)
{
    if (!x.dated || !y.dated || a.folder != b.folder || a.family < 0 || a.family != b.family)
        return false;
    // A record lost at the seam: the stream does not go on intact.
    if (a.records.back() != a.count - 1 || b.records.front() != 0)
        return false;
    const double spacing = std::max(x.spacing, y.spacing);
    const double longest = std::max(x.largestStep, y.largestStep);
    const double bound = spacing > 0 ? PictureTimes::ContinuationBound(spacing, longest) : UnknownIntervalBound;
    bool any = false;
    cost = std::numeric_limits<double>::infinity();
    const auto take = [&](double gap) {
        any = true;
        cost = std::min(cost, std::fabs(gap - spacing));
    };
    // Its first record as it stands (a step back right after it makes it lie apart from the
    // others), as shown alone (a glitch of that record), or the earliest among its first
    // records (stamped in display order: its first picture shown).
    for (const double first : {y.first, y.firstShown, y.firstEarliest}) {
        const double gap = first - (x.last - stepBack);
        // Stamped in display order, the first record may lie below the last anchor's time but
        // above the times before it.
        if (gap <= bound && (gap > 0 || (std::isfinite(x.beforeLast) && first > x.beforeLast - stepBack)))
            take(gap);
        // The clock stepped back at the last record: alone it shows no step, but the next file
        // goes on from it.
        const double stored = first - (x.lastStored - stepBack);
        if (stored > 0 && stored <= bound)
            take(stored);
    }
    // Stamped in display order and cut between a reference picture and the B pictures shown
    // before it, the next file's first pictures fill the places left among the last ones:
    // together they are one series at the usual spacing, no gap beyond the bound and no two
    // pictures within half an interval (two cameras' pictures lie closer, or apart).
    // The two ends must interleave; that is checked first, as most pairs of a camera's many
    // files lie far apart.
    if (spacing > 0 && y.firstEarliest < x.last - stepBack && !x.tail.empty() && !y.head.empty() &&
        y.firstEarliest > *std::min_element(x.tail.begin(), x.tail.end()) - stepBack &&
        *std::max_element(y.head.begin(), y.head.end()) > x.last - stepBack) {
        std::vector<double> both = y.head;
        for (const double t : x.tail)
            both.push_back(t - stepBack);
        std::sort(both.begin(), both.end());
        double widest = 0;
        bool series = true;
        for (size_t k = 1; k < both.size() && series; ++k) {
            const double d = both[k] - both[k - 1];
            series = d > spacing / 2 && d <= bound;
            widest = std::max(widest, d);
        }
        if (series)
            take(widest);
    }
    if (any && b.startsAtKey)
        cost += KeyStartIntervals * spacing;
    return any;
}

// The gaps the run does not hold taken out of the plan: every picture after one moves back by
// as much, so that the pictures keep their order and, but for the gaps, their intervals.
// spacing: that of each planned recording's chain.
void CutGaps(TPlan& plan, const std::vector<double>& spacing)
{
    struct Picture {
        double time;
        int recording;
        int at;
    };
    std::vector<Picture> pictures;
    for (size_t r = 0; r < plan.recordings.size(); ++r) {
        const std::vector<double>& shown = plan.recordings[r].shown;
        for (size_t k = 0; k < shown.size(); ++k)
            pictures.push_back({shown[k], static_cast<int>(r), static_cast<int>(k)});
    }
    if (pictures.size() < 2)
        return;
    std::stable_sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.time < b.time; });
    // How much shorter each interval (before picture i) becomes: a gap beyond the bound, to one
    // interval of the recording after it.
    const size_t n = pictures.size();
    std::vector<double> cut(n, 0.0);
    double span = pictures.back().time - pictures.front().time;
    for (size_t i = 1; i < n; ++i) {
        const double interval = pictures[i].time - pictures[i - 1].time;
        if (interval > GapBound) {
            cut[i] = interval - spacing[static_cast<size_t>(pictures[i].recording)];
            span -= cut[i];
        }
    }
    // Still more frames than an AVI holds: the longest intervals left, down to a frame each, until
    // the span fits (each picture may take the frame after its slot: two frames to spare).
    constexpr double frame = 1.0 / (FrameGrid::FramesPerSecond * 86400.0);
    const double fits = static_cast<double>(MaxFrames - 2) * frame;
    if (span > fits) {
        std::vector<size_t> longest;
        for (size_t i = 1; i < n; ++i)
            longest.push_back(i);
        const auto left = [&](size_t i) { return pictures[i].time - pictures[i - 1].time - cut[i]; };
        std::stable_sort(longest.begin(), longest.end(), [&](size_t a, size_t b) { return left(a) > left(b); });
        for (const size_t i : longest) {
            if (span <= fits || left(i) <= frame)
                break;
            const double shorter = std::min(left(i) - frame, span - fits);
            cut[i] += shorter;
            span -= shorter;
        }
    }
    // Each picture after a cut is placed from the one before it, so that no error of days held
    // as doubles adds up.
    double moved = 0;
    for (size_t i = 1; i < n; ++i) {
        if (cut[i] > 0) {
            const double interval = pictures[i].time - pictures[i - 1].time;
            const double before = pictures[i - 1].time - moved;
            moved = pictures[i].time - (before + interval - cut[i]);
            TPlannedRecording& recording = plan.recordings[static_cast<size_t>(pictures[i].recording)];
            recording.gaps.push_back({pictures[i].at, interval, pictures[i - 1].recording != pictures[i].recording});
        }
        if (moved != 0)
            plan.recordings[static_cast<size_t>(pictures[i].recording)].shown[static_cast<size_t>(pictures[i].at)] -= moved;
    }
}

} // namespace

std::pair<int, int> TPlan::Tagged(int tag) const
{
    const auto it = std::upper_bound(recordings.begin(), recordings.end(), tag,
                                     [](int t, const TPlannedRecording& r) { return t < r.firstTag; });
    const int k = static_cast<int>(it - recordings.begin()) - 1;
    return {k, tag - recordings[static_cast<size_t>(k)].firstTag};
}

int64_t Frames(const TPlan& plan)
{
    std::vector<double> times;
    for (const TPlannedRecording& r : plan.recordings)
        times.insert(times.end(), r.shown.begin(), r.shown.end());
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    FrameGrid::TPlacer placer;
    int32_t last = 0;
    for (const double time : times)
        last = placer.FirstFrame(time, times.front());
    return int64_t {last} + 1;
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

    // The links, best first: a recording goes on from one recording at most, and is gone on
    // from by one at most (two cameras in one folder, or the two passes of a repeated hour: each
    // file takes the one that follows it at its own interval, not the nearest).
    struct Link {
        int from, to;
        double cost;
    };
    std::vector<int> before(static_cast<size_t>(n), -1), after(static_cast<size_t>(n), -1);
    const auto headOf = [&](int r) {
        while (before[static_cast<size_t>(r)] >= 0)
            r = before[static_cast<size_t>(r)];
        return r;
    };
    // Files that follow one another on the clock first; then, among the files left at the end
    // and the start of such rows, those that do once the clock is taken back an hour (the end
    // of daylight saving falling on a cut), or forward an hour (its start).
    for (const double stepBack : {0.0, HourStep, -HourStep}) {
        std::vector<Link> links;
        for (int a : readable)
            for (int b : readable) {
                double cost = 0;
                if (a != b && after[static_cast<size_t>(a)] < 0 && before[static_cast<size_t>(b)] < 0 &&
                    Continues(inputs[static_cast<size_t>(a)], ends[static_cast<size_t>(a)],
                              inputs[static_cast<size_t>(b)], ends[static_cast<size_t>(b)], stepBack, cost))
                    links.push_back({a, b, cost});
            }
        std::stable_sort(links.begin(), links.end(),
                         [](const Link& x, const Link& y) { return x.cost < y.cost; });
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
    std::vector<double> spacing;   // of each planned recording's chain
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
            spacing.push_back(chain.spacing);
            from += count;
        }
        if (!chain.shown.empty()) {
            reached = reachedAny ? std::max(reached, chain.last + shift) : chain.last + shift;
            reachedAny = true;
        }
    }
    CutGaps(plan, spacing);
    int tags = 0;
    for (TPlannedRecording& planned : plan.recordings) {
        planned.firstTag = tags;
        tags += static_cast<int>(planned.shown.size());
    }
    return plan;
}

} // namespace RunPlan
