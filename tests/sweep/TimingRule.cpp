#include "tests/sweep/TimingRule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace sweep {

namespace {

constexpr int64_t kFrameUs = 40000;
constexpr int64_t kHourUs = 3600LL * 1000000;
constexpr int64_t kDayUs = 24 * kHourUs;
constexpr int64_t kUndatedSpacingUs = 40000;   // a recording with no date: 40 ms apart
constexpr size_t kRecent = 16;                  // the pictures shown before a step it is judged by
constexpr int ReorderReach = 16;                // the longest run of B pictures a stream reorders
constexpr int kGroup = 50;                      // the kept streams' groups of pictures
constexpr size_t kMostEithers = 3;              // seams left open worked out both ways

uint64_t SplitMix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

struct Rec {
    int stored = 0;
    int picture = 0;
    char type = 'P';
    bool undated = false;
    int64_t stampUs = 0;    // its time, from 2024-01-01 (where dated)
    int64_t shownUs = 0;    // the time the rule shows its picture at, within its stream
};

int64_t IntervalAt(const Layout& l, int record)
{
    int64_t interval = l.intervalUs;
    for (const RateChange& r : l.rates)
        if (r.at <= record)
            interval = r.intervalUs;
    return interval;
}

// Whether the clock's step `e` holds for record i. Arrival times step for the records that
// arrive after it, and so does a file the recorder began with its clock set (a step at a cut);
// display times inside a file step for the pictures the camera took after it, wherever they
// are stored.
bool StepsAt(const Layout& l, const std::vector<Rec>& records, const ClockEvent& e, int i)
{
    if (l.stamps == Stamps::Stored || std::find(l.cuts.begin(), l.cuts.end(), e.at) != l.cuts.end())
        return i >= e.at;
    return records[static_cast<size_t>(i)].picture >= records[static_cast<size_t>(e.at)].picture;
}

// The records as the recorder stamped them.
std::vector<Rec> Stamped(const Layout& l, const std::vector<e2e::StoredPicture>& stored)
{
    const int n = l.pictures;
    std::vector<int64_t> camera(static_cast<size_t>(n), 0);   // the k-th picture the camera recorded
    for (int k = 1; k < n; ++k)
        camera[static_cast<size_t>(k)] = camera[static_cast<size_t>(k - 1)] + IntervalAt(l, k);
    std::vector<int> places;
    for (int i = 0; i < n; ++i)
        places.push_back(stored[static_cast<size_t>(i)].shown);
    std::vector<int> sorted = places;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Rec> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Rec& r = records[static_cast<size_t>(i)];
        r.stored = i;
        r.picture = places[static_cast<size_t>(i)];
        r.type = stored[static_cast<size_t>(i)].type;
        const int rank = static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), r.picture) - sorted.begin());
        r.stampUs = camera[static_cast<size_t>(l.stamps == Stamps::Stored ? i : rank)];
        if (l.jitterUs > 0) {
            const uint64_t u = SplitMix(l.jitterSeed * 1000003ULL + static_cast<uint64_t>(i));
            r.stampUs += static_cast<int64_t>(u % static_cast<uint64_t>(2 * l.jitterUs + 1)) - l.jitterUs;
        }
    }
    for (const ClockEvent& e : l.events) {
        switch (e.kind) {
        case EventKind::Back:
        case EventKind::Forward:
            for (int i = 0; i < n; ++i)
                if (StepsAt(l, records, e, i))
                    records[static_cast<size_t>(i)].stampUs += e.kind == EventKind::Back ? -e.us : e.us;
            break;
        case EventKind::Repeat:
            if (e.at > 0 && e.at < n)
                records[static_cast<size_t>(e.at)].stampUs = records[static_cast<size_t>(e.at - 1)].stampUs;
            break;
        case EventKind::NoDate:
            for (int i = e.at; i < std::min(n, e.at + e.length); ++i)
                records[static_cast<size_t>(i)].undated = true;
            break;
        }
    }
    return records;
}

// The lower median of the intervals between the times, in ascending order; 0 where none.
int64_t LowerMedianInterval(std::vector<int64_t> times)
{
    std::sort(times.begin(), times.end());
    std::vector<int64_t> intervals;
    for (size_t k = 1; k < times.size(); ++k)
        if (times[k] > times[k - 1])
            intervals.push_back(times[k] - times[k - 1]);
    if (intervals.empty())
        return 0;
    std::sort(intervals.begin(), intervals.end());
    if (intervals.size() == 2 && intervals[1] <= 3 * intervals[0])
        return (intervals[0] + intervals[1]) / 2;
    return intervals[(intervals.size() - 1) / 2];
}

// The longest interval between the times, in ascending order, of those up to `within`.
int64_t LongestInterval(std::vector<int64_t> times, int64_t within = std::numeric_limits<int64_t>::max())
{
    std::sort(times.begin(), times.end());
    int64_t longest = 0;
    for (size_t k = 1; k < times.size(); ++k)
        if (times[k] - times[k - 1] <= within)
            longest = std::max(longest, times[k] - times[k - 1]);
    return longest;
}

// A recording's usual spacing as the program learns it: the lower median over windows of 16
// records (65 of them, evenly) of their mean step, so that display order and a step somewhere
// do not decide it.
int64_t WindowSpacing(const std::vector<int64_t>& times)
{
    const int n = static_cast<int>(times.size());
    if (n < 2)
        return 0;
    const int k = std::min(ReorderReach, n - 1);
    const int windows = n - k;
    std::vector<double> means;
    int previous = -1;
    for (int j = 0; j < 65; ++j) {
        const int at = static_cast<int>(int64_t {windows - 1} * j / 64);
        if (at == previous)
            continue;
        previous = at;
        const double mean = static_cast<double>(times[static_cast<size_t>(at + k)] - times[static_cast<size_t>(at)]) / k;
        if (mean > 0)
            means.push_back(mean);
    }
    if (means.empty())
        return 0;
    std::sort(means.begin(), means.end());
    return static_cast<int64_t>(std::llround(means[(means.size() - 1) / 2]));
}

// One stream: files decoded one after the other.
struct Chain {
    std::vector<int> files;   // among the layout's files
    std::vector<int> records; // stored order
    bool undated = false;     // no record of it has a date
    int64_t firstUs = 0;      // the earliest time its first file shows
    int64_t lastUs = 0;
    int64_t spacingUs = 0;
    std::vector<std::pair<int, bool>> steps;   // a step taken out: at its place in the chain, back or forward
    int64_t lastSpacingUs = 0;   // the spacing of its last pictures shown
};

class Rule {
public:
    // choice: for each seam the rule leaves open, whether the files join (bit clear) or not.
    Rule(const Layout& l, const std::vector<e2e::StoredPicture>& stored, const std::string& codec, unsigned choice)
        : l(l), codec(codec), records(Stamped(l, stored)), files(Files(l)), choice(choice)
    {
    }

    // The seams left open, once Run() went through.
    size_t Open() const { return std::min(eithers.size(), kMostEithers); }

    Expectation Run()
    {
        Link();
        std::vector<std::pair<int64_t, int>> shown;   // time, picture
        PlaceChains(shown);
        CutLongGaps(shown);
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (!shown.empty()) {
            std::vector<int64_t> times;
            for (const auto& s : shown)
                times.push_back(s.first - shown.front().first);
            const std::vector<int> first = PlaceOnGrid(times, e.frames);
            for (size_t k = 0; k < shown.size(); ++k)
                e.shown.push_back({shown[k].second, times[k], SlotOf(times[k]), first[k]});
        }
        std::sort(e.unshown.begin(), e.unshown.end());
        return e;
    }

private:
    bool Chosen(int file) const { return file != l.leftOut; }

    const ClockEvent* EventAt(int record) const
    {
        for (const ClockEvent& ev : l.events)
            if (ev.at == record)
                return &ev;
        return nullptr;
    }

    bool FileUndated(int f) const
    {
        const File& file = files[static_cast<size_t>(f)];
        for (int i = file.first; i < file.first + file.count; ++i)
            if (!records[static_cast<size_t>(i)].undated)
                return false;
        return true;
    }

    // Whether file b, right after a on the camera (none left out between), goes on from it.
    bool GoesOn(int a, int b)
    {
        if (FileUndated(a) || FileUndated(b))
            return false;
        const File& fa = files[static_cast<size_t>(a)];
        const File& fb = files[static_cast<size_t>(b)];
        const ClockEvent* ev = EventAt(fb.first);
        if (l.stamps == Stamps::Display && !ev)
            return DisplayFollows(a, b);
        if (!ev || ev->kind == EventKind::Repeat)
            return true;
        const int64_t interval = IntervalAt(l, fb.first);
        if (ev->kind == EventKind::Back) {
            // After a file of one picture nothing tells display order from a step: the clock
            // joins the files only where the next does not begin before it.
            if (ev->us < 2 * interval && (fa.count > 1 || ev->us <= interval))
                return true;
            // The end of daylight saving at the cut: an hour back, one stream.
            if (std::llabs(ev->us - interval - kHourUs) <= ContinuationBound(fa, fb))
                return true;
            if (codec != "h264")
                return Note("file " + std::to_string(b) + " set back at the cut: its numbers tell nothing, it starts afresh");
            // x264's numbers go on; they join the files where they overlap on the clock.
            int64_t aFirst = std::numeric_limits<int64_t>::max(), aLast = std::numeric_limits<int64_t>::min();
            int64_t bFirst = aFirst, bLast = aLast;
            for (int i = fa.first; i < fa.first + fa.count; ++i) {
                aFirst = std::min(aFirst, records[static_cast<size_t>(i)].stampUs);
                aLast = std::max(aLast, records[static_cast<size_t>(i)].stampUs);
            }
            for (int i = fb.first; i < fb.first + fb.count; ++i) {
                bFirst = std::min(bFirst, records[static_cast<size_t>(i)].stampUs);
                bLast = std::max(bLast, records[static_cast<size_t>(i)].stampUs);
            }
            const bool overlap = bFirst <= aLast && bLast > aFirst;
            // Files shorter than a group of pictures may not carry the numbers at both ends that
            // tell (its key pictures' phase, two steps of the order counts), nor two files that
            // overlap only just: the rule takes either.
            const bool told = fa.count >= kGroup && fb.count >= kGroup && bFirst < aLast - interval && bLast > aFirst + interval;
            if (!told && Either(a, b))
                return overlap ? Decide(b) : !Decide(b);
            if (overlap)
                return true;
            return Note("file " + std::to_string(b) + " set back past file " + std::to_string(a) + ": it starts afresh");
        }
        if (ev->kind == EventKind::Forward) {
            const int64_t gap = interval + ev->us;
            if (gap <= ContinuationBound(fa, fb))
                return true;
            if (std::llabs(gap - kHourUs) <= ContinuationBound(fa, fb))
                hourAtCut.push_back(b);
            return Note("file " + std::to_string(b) + " set forward at the cut: it starts afresh");
        }
        return Note("file " + std::to_string(b) + " begins with records of no date: it starts afresh");
    }

    // Display times: b's first pictures follow a's last ones where the earliest of them comes
    // within the continuation bound after the latest, or where, cut inside a run of B pictures,
    // the two ends interleave as one series at the spacing. Else only numbers could join them
    // (H.264), which short files may not carry: either way.
    bool DisplayFollows(int a, int b)
    {
        const File& fa = files[static_cast<size_t>(a)];
        const File& fb = files[static_cast<size_t>(b)];
        constexpr int End = ReorderReach + 1;
        std::vector<int64_t> tail, head;
        for (int i = std::max(fa.first, fa.first + fa.count - End); i < fa.first + fa.count; ++i)
            tail.push_back(records[static_cast<size_t>(i)].stampUs);
        // b's first pictures on its first clock: those a step inside b holds for stand on another.
        const auto steppedInB = [&](int i) {
            return std::any_of(l.events.begin(), l.events.end(), [&](const ClockEvent& e) {
                return (e.kind == EventKind::Back || e.kind == EventKind::Forward) && e.at > fb.first &&
                       e.at < fb.first + fb.count && StepsAt(l, records, e, i);
            });
        };
        for (int i = fb.first; i < std::min(fb.first + fb.count, fb.first + End); ++i)
            if (!steppedInB(i))
                head.push_back(records[static_cast<size_t>(i)].stampUs);
        if (head.empty())
            head.push_back(records[static_cast<size_t>(fb.first)].stampUs);
        const int64_t spacing = IntervalAt(l, fb.first);
        const int64_t bound = ContinuationBound(fa, fb);
        const int64_t latest = *std::max_element(tail.begin(), tail.end());
        const int64_t earliest = *std::min_element(head.begin(), head.end());
        bool follows = earliest > latest && earliest - latest <= bound;
        if (!follows && earliest < latest) {
            std::vector<int64_t> both = tail;
            both.insert(both.end(), head.begin(), head.end());
            std::sort(both.begin(), both.end());
            follows = true;
            for (size_t k = 1; k < both.size() && follows; ++k)
                follows = both[k] - both[k - 1] > spacing / 2 && both[k] - both[k - 1] <= bound;
        }
        if (follows)
            return true;
        if (codec == "h264" && Either(a, b))
            return !Decide(b);
        return Note("file " + std::to_string(b) + "'s display times do not follow file " + std::to_string(a) + "'s: it starts afresh");
    }

    int64_t ContinuationBound(const File& a, const File& b) const
    {
        std::vector<int64_t> ta, tb;
        for (int i = a.first; i < a.first + a.count; ++i)
            ta.push_back(records[static_cast<size_t>(i)].stampUs);
        for (int i = b.first; i < b.first + b.count; ++i)
            tb.push_back(records[static_cast<size_t>(i)].stampUs);
        const int64_t spacing = std::max(LowerMedianInterval(ta), LowerMedianInterval(tb));
        // The longest interval between pictures, gaps aside: further than display order reaches.
        const int64_t gaps = (2 * ReorderReach + 3) * spacing / 2;
        return std::max(3 * spacing, 3 * std::max(LongestInterval(ta, gaps), LongestInterval(tb, gaps)) / 2);
    }

    // A seam the rule leaves to the stream's evidence: counted, and decided by the alternative
    // being worked out (each such seam's bit of `choice`).
    bool Either(int, int b)
    {
        if (std::find(eithers.begin(), eithers.end(), b) == eithers.end())
            eithers.push_back(b);
        return eithers.size() <= kMostEithers;
    }
    bool Decide(int b) const
    {
        const size_t bit = static_cast<size_t>(std::find(eithers.begin(), eithers.end(), b) - eithers.begin());
        return !((choice >> bit) & 1);
    }

    bool Note(const std::string& text)
    {
        e.notes.push_back(text);
        return false;
    }

    void Link()
    {
        int previous = -1;
        for (int f = 0; f < static_cast<int>(files.size()); ++f) {
            if (!Chosen(f) || files[static_cast<size_t>(f)].count <= 0)
                continue;
            if (previous >= 0 && previous == f - 1 && GoesOn(previous, f)) {
                chains.back().files.push_back(f);
            } else {
                if (previous >= 0 && previous != f - 1)
                    Note("file " + std::to_string(f) + " after a file left out: it starts afresh");
                chains.push_back({});
                chains.back().files.push_back(f);
                chains.back().undated = FileUndated(f);
            }
            previous = f;
        }
        for (Chain& c : chains)
            for (const int f : c.files)
                for (int i = files[static_cast<size_t>(f)].first; i < files[static_cast<size_t>(f)].first + files[static_cast<size_t>(f)].count; ++i)
                    c.records.push_back(i);
    }

    // The times a chain's pictures are shown at, within it.
    void Walk(Chain& c)
    {
        if (c.undated) {
            for (size_t k = 0; k < c.records.size(); ++k)
                records[static_cast<size_t>(c.records[k])].shownUs = static_cast<int64_t>(k) * kUndatedSpacingUs;
            return;
        }
        int64_t offset = 0;
        int64_t reached = std::numeric_limits<int64_t>::min();
        std::vector<int64_t> recent;   // the times of the last pictures taken
        std::optional<int> lastDated;  // its place in the chain
        const auto take = [&](Rec& r, int64_t t) {
            r.shownUs = t;
            reached = std::max(reached, t);
            recent.push_back(t);
            if (recent.size() > kRecent)
                recent.erase(recent.begin());
        };
        const auto spacing = [&](int record) {
            const int64_t local = LowerMedianInterval(recent);
            return local > 0 ? local : IntervalAt(l, record);
        };
        std::vector<int> undated;
        const std::vector<bool> lone = LoneEnds(c);
        for (size_t k = 0; k < c.records.size(); ++k) {
            Rec& r = records[static_cast<size_t>(c.records[k])];
            if (lone[k])
                continue;
            if (r.undated) {
                undated.push_back(static_cast<int>(k));
                continue;
            }
            if (!undated.empty()) {
                // Records of no date follow the picture before at the spacing there.
                const int64_t s = spacing(r.stored);
                const int origin = lastDated.value_or(undated.front() - 1);
                const int64_t from = reached;
                for (const int u : undated)
                    take(records[static_cast<size_t>(c.records[static_cast<size_t>(u)])], from + s * (u - origin));
                undated.clear();
            }
            int64_t t = r.stampUs + offset;
            if (l.stamps == Stamps::Display) {
                // A step is taken out as the clock made it, from the first picture it took after
                // it, wherever that is stored.
                t = r.stampUs + DisplayStepsTakenOut(c, r, lone);
                take(r, t);
                lastDated = static_cast<int>(k);
                continue;
            }
            if (k > 0) {
                // Arrival times: judged by where they lie against the times taken.
                const ClockEvent* ev = EventAt(r.stored);
                std::vector<int64_t> sorted = recent;
                std::sort(sorted.begin(), sorted.end());
                // With a single picture before it, what display order could reach there: half a
                // picture more than one interval where the stream is long enough to show that its
                // times never dip (arrival times), else as far as any stream reorders.
                const int64_t reach = (c.records.size() >= 51 ? 3 : 35) * IntervalAt(l, r.stored) / 2;
                const int64_t before = sorted.size() >= 2 ? sorted[sorted.size() - 2] : reached - reach;
                if (t == reached && k + 1 < c.records.size()) {
                    // Two records of one time: the second is shown between its neighbours.
                    const int64_t next = records[static_cast<size_t>(c.records[k + 1])].stampUs + offset;
                    t = reached + (next - reached) / 2;
                } else if (t < reached && t <= before) {
                    // A step back: the pictures after it follow at the spacing there. (Between the
                    // time before and the time reached, it is kept: no picture is crowded out.)
                    const int64_t s = spacing(r.stored);
                    offset += reached + s - t;
                    t = reached + s;
                    c.steps.push_back({static_cast<int>(k), true});
                } else if (ev && ev->kind == EventKind::Forward && t - reached > kHourUs / 2) {
                    const int64_t s = spacing(r.stored);
                    const int64_t bound = std::max(3 * s, 3 * LongestInterval(recent) / 2);
                    if (std::llabs(t - reached - kHourUs) <= bound) {
                        offset += reached + s - t;
                        t = reached + s;
                        c.steps.push_back({static_cast<int>(k), false});
                    }
                }
            }
            take(r, t);
            lastDated = static_cast<int>(k);
        }
        if (!undated.empty()) {
            const int64_t s = spacing(records[static_cast<size_t>(c.records[static_cast<size_t>(undated.front())])].stored);
            const int origin = lastDated.value_or(undated.front() - 1);
            const int64_t from = reached;
            for (const int u : undated)
                take(records[static_cast<size_t>(c.records[static_cast<size_t>(u)])], from + s * (u - origin));
        }
        c.lastSpacingUs = spacing(c.records.back());
        PlaceLoneEnds(c, lone);
    }

    // One or two records at an end of the chain more than ten minutes and a thousand intervals
    // from the 8 records next to them, where the record next to them lies with those: a glitch
    // of those records, not of the clock.
    std::vector<bool> LoneEnds(const Chain& c) const
    {
        std::vector<bool> lone(c.records.size(), false);
        std::vector<size_t> dated;
        for (size_t k = 0; k < c.records.size(); ++k)
            if (!records[static_cast<size_t>(c.records[k])].undated)
                dated.push_back(k);
        const int m = static_cast<int>(dated.size());
        const int run = std::min(2, (m - 1) / 2);
        if (run <= 0)
            return lone;
        std::vector<int64_t> stamps;
        for (const size_t k : dated)
            stamps.push_back(records[static_cast<size_t>(c.records[k])].stampUs);
        const int64_t gap = std::max<int64_t>(10 * 60 * 1000000LL, 1000 * LowerMedianInterval(stamps));
        const auto judge = [&](int from, int to, int next, int refFrom, int refTo) {
            std::vector<int64_t> reference;
            for (int j = std::max(refFrom, 0); j < std::min(refTo, m); ++j)
                reference.push_back(stamps[static_cast<size_t>(j)]);
            if (reference.empty())
                return;
            std::nth_element(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>((reference.size() - 1) / 2), reference.end());
            const int64_t middle = reference[(reference.size() - 1) / 2];
            const auto far = [&](int j) { return std::llabs(stamps[static_cast<size_t>(j)] - middle) > gap; };
            if (far(next))
                return;
            for (int j = from; j < to; ++j)
                if (far(j))
                    lone[dated[static_cast<size_t>(j)]] = true;
        };
        judge(0, run, run, run, run + 8);
        judge(m - run, m, m - run - 1, m - run - 8, m - run);
        return lone;
    }

    // A lone record at an end is shown beyond the pictures next to it, at the chain's spacing.
    void PlaceLoneEnds(const Chain& c, const std::vector<bool>& lone)
    {
        std::vector<int64_t> times;
        for (size_t k = 0; k < c.records.size(); ++k)
            if (!lone[k])
                times.push_back(records[static_cast<size_t>(c.records[k])].shownUs);
        if (times.empty())
            return;
        std::vector<int64_t> stamps;
        for (size_t k = 0; k < c.records.size(); ++k)
            if (!lone[k])
                stamps.push_back(records[static_cast<size_t>(c.records[k])].stampUs);
        const int64_t spacing = std::max<int64_t>(WindowSpacing(stamps), 1);
        const size_t n = c.records.size();
        size_t first = 0, last = n;
        while (first < n && lone[first])
            ++first;
        while (last > 0 && lone[last - 1])
            --last;
        for (size_t k = 0; k < first; ++k) {
            int64_t earliest = std::numeric_limits<int64_t>::max();
            for (size_t j = first; j < std::min(n, first + 16); ++j)
                earliest = std::min(earliest, records[static_cast<size_t>(c.records[j])].shownUs);
            records[static_cast<size_t>(c.records[k])].shownUs = earliest - spacing * static_cast<int64_t>(first - k);
        }
        for (size_t k = last; k < n; ++k) {
            int64_t latest = std::numeric_limits<int64_t>::min();
            for (size_t j = last - std::min<size_t>(last, 16); j < last; ++j)
                latest = std::max(latest, records[static_cast<size_t>(c.records[j])].shownUs);
            records[static_cast<size_t>(c.records[k])].shownUs = latest + spacing * static_cast<int64_t>(k - last + 1);
        }
    }

    // The steps of the clock taken out of a display time: those inside the chain (not at its
    // first record) that hold for the record.
    // A step the chain takes out at the event's record, once.
    void Stepped(Chain& c, const ClockEvent& ev, bool back) const
    {
        // Its record left out: at the chain's first record the step holds for.
        const auto at = std::find(c.records.begin(), c.records.end(), ev.at) != c.records.end()
                            ? std::find(c.records.begin(), c.records.end(), ev.at)
                            : std::find_if(c.records.begin(), c.records.end(), [&](int i) { return StepsAt(l, records, ev, i); });
        const int place = static_cast<int>(at - c.records.begin());
        if (std::find(c.steps.begin(), c.steps.end(), std::pair {place, back}) == c.steps.end())
            c.steps.push_back({place, back});
    }

    int64_t DisplayStepsTakenOut(Chain& c, const Rec& r, const std::vector<bool>& lone)
    {
        int64_t sum = 0;
        // A step after nothing but lone records at the chain's start is no step: those records
        // are out of order.
        size_t firstTaken = 0;
        while (firstTaken < lone.size() && lone[firstTaken])
            ++firstTaken;
        for (const ClockEvent& ev : l.events) {
            if ((ev.kind != EventKind::Back && ev.kind != EventKind::Forward) || firstTaken >= c.records.size() ||
                !StepsAt(l, records, ev, r.stored))
                continue;
            // Its record in the chain, or in a file left out before the chain: then the chain's
            // first records, stamped before the step and stored after it, show it too.
            const bool held = std::find(c.records.begin(), c.records.end(), ev.at) != c.records.end();
            const bool seen = held ? ev.at > c.records[firstTaken]
                                   : ev.at < c.records.front() &&
                                         std::any_of(c.records.begin() + static_cast<std::ptrdiff_t>(firstTaken), c.records.end(),
                                                     [&](int i) { return !StepsAt(l, records, ev, i); });
            if (!seen)
                continue;
            // Less than two pictures back keeps the times: no picture is crowded out by it.
            if ((ev.kind == EventKind::Back && ev.us < 2 * IntervalAt(l, ev.at)) ||
                (ev.kind == EventKind::Forward && !HourStep(ev.us, ev.at)))
                continue;
            sum += DisplayStep(c, ev);
            Stepped(c, ev, ev.kind == EventKind::Back);
        }
        return sum;
    }

    // What a step of display times takes out: the first picture the camera took after it follows
    // the last one it took before it at the spacing there (the lower median of the last 16
    // intervals before it).
    int64_t DisplayStep(const Chain& c, const ClockEvent& ev)
    {
        const auto known = displaySteps.find(&ev);
        if (known != displaySteps.end())
            return known->second;
        // At a cut inside a run of B pictures the next file's first pictures fill the places
        // left below the last anchor: the step is taken out as the clock made it.
        if (std::find(l.cuts.begin(), l.cuts.end(), ev.at) != l.cuts.end())
            return displaySteps[&ev] = ev.kind == EventKind::Back ? ev.us : -ev.us;
        const auto adjusted = [&](int i) {
            int64_t t = records[static_cast<size_t>(i)].stampUs;
            for (const auto& [other, size] : displaySteps)
                if (StepsAt(l, records, *other, i))
                    t += size;
            return t;
        };
        std::vector<int64_t> before;
        int64_t firstAfter = std::numeric_limits<int64_t>::max();
        // Records a later step holds for, not worked out yet, stand on another clock still.
        const auto laterStep = [&](int i) {
            for (const ClockEvent& other : l.events)
                if (&other != &ev && other.at > ev.at && (other.kind == EventKind::Back || other.kind == EventKind::Forward) &&
                    !displaySteps.count(&other) && StepsAt(l, records, other, i))
                    return true;
            return false;
        };
        for (const int i : c.records) {
            if (std::abs(i - ev.at) > 2 * (ReorderReach + 1) || laterStep(i))
                continue;
            if (StepsAt(l, records, ev, i))
                firstAfter = std::min(firstAfter, adjusted(i));
            else
                before.push_back(adjusted(i));
        }
        std::sort(before.begin(), before.end());
        if (before.size() > kRecent)
            before.erase(before.begin(), before.end() - static_cast<std::ptrdiff_t>(kRecent));
        const int64_t spacing = before.size() >= 2 ? LowerMedianInterval(before) : IntervalAt(l, ev.at);
        const int64_t size = before.empty() || firstAfter == std::numeric_limits<int64_t>::max()
                                 ? (ev.kind == EventKind::Back ? ev.us : -ev.us)
                                 : before.back() + spacing - firstAfter;
        displaySteps[&ev] = size;
        return size;
    }

    bool HourStep(int64_t us, int record) const
    {
        const int64_t s = IntervalAt(l, record);
        return std::llabs(us + s - kHourUs) <= 3 * s;
    }

    void PlaceChains(std::vector<std::pair<int64_t, int>>& shown)
    {
        for (Chain& c : chains) {
            Walk(c);
            std::vector<int64_t> times;
            for (const int i : c.records)
                times.push_back(records[static_cast<size_t>(i)].shownUs);
            c.spacingUs = LowerMedianInterval(times);
            if (c.spacingUs <= 0)
                c.spacingUs = c.undated ? kUndatedSpacingUs : IntervalAt(l, c.records.front());
            const File& first = files[static_cast<size_t>(c.files.front())];
            c.firstUs = std::numeric_limits<int64_t>::max();
            for (int i = first.first; i < first.first + first.count; ++i)
                c.firstUs = std::min(c.firstUs, records[static_cast<size_t>(i)].shownUs);
            c.lastUs = *std::max_element(times.begin(), times.end());
        }
        // The chains by their first times, those with no date last.
        std::vector<Chain*> order;
        for (Chain& c : chains)
            order.push_back(&c);
        std::stable_sort(order.begin(), order.end(), [](const Chain* a, const Chain* b) {
            if (a->undated != b->undated)
                return !a->undated;
            return !a->undated && a->firstUs < b->firstUs;
        });
        bool any = false;
        int64_t reached = 0;
        for (size_t n = 0; n < order.size(); ++n) {
            Chain& c = *order[n];
            int64_t shift = 0;
            const bool hour = std::find(hourAtCut.begin(), hourAtCut.end(), c.files.front()) != hourAtCut.end();
            if (any && hour) {
                // An hour forward at the cut: taken out as inside a file (the pictures after it
                // follow at the spacing of those before; display times as the clock made it,
                // the next file's first pictures filling the places below the last anchor), the
                // stream afresh.
                const ClockEvent* ev = EventAt(files[static_cast<size_t>(c.files.front())].first);
                shift = l.stamps == Stamps::Display && ev ? -ev->us : reached + order[n - 1]->lastSpacingUs - c.firstUs;
                e.anyStepForward = true;
            } else if (any && c.firstUs <= reached) {
                shift = reached - c.firstUs + c.spacingUs;
                e.notes.push_back("file " + std::to_string(c.files.front()) + " begins before the time reached: shown after it");
            }
            Show(c, shift, shown);
            reached = any ? std::max(reached, c.lastUs + shift) : c.lastUs + shift;
            any = true;
        }
    }

    // The chain's pictures from its first key picture on, at its records' times in ascending order.
    void Show(const Chain& c, int64_t shift, std::vector<std::pair<int64_t, int>>& shown)
    {
        size_t key = 0;
        while (key < c.records.size() && records[static_cast<size_t>(c.records[key])].type != 'I')
            ++key;
        for (const auto& [place, back] : c.steps) {
            // A step among the records before the key picture: the program may name it or not.
            if (static_cast<size_t>(place) < key || key == c.records.size())
                e.stepsUnsure = true;
            else
                (back ? e.anyStepBack : e.anyStepForward) = true;
        }
        if (key == c.records.size()) {
            for (const int i : c.records)
                e.unshown.push_back(records[static_cast<size_t>(i)].picture);
            e.notes.push_back("file " + std::to_string(c.files.front()) + " has no key picture: nothing of it shown");
            return;
        }
        const int keyPlace = records[static_cast<size_t>(c.records[key])].picture;
        std::vector<int64_t> times;
        std::vector<std::pair<int, bool>> places;   // picture, shown at all
        for (size_t k = 0; k < c.records.size(); ++k) {
            const Rec& r = records[static_cast<size_t>(c.records[k])];
            times.push_back(r.shownUs + shift);
            places.push_back({r.picture, k >= key && r.picture >= keyPlace});
        }
        std::sort(times.begin(), times.end());
        std::sort(places.begin(), places.end());
        for (size_t k = 0; k < places.size(); ++k) {
            if (places[k].second)
                shown.push_back({times[k], places[k].first});
            else
                e.unshown.push_back(places[k].first);
        }
    }

    // The usual interval of the file a picture belongs to: the median of its intervals within a day.
    int64_t UsualInterval(int picture) const
    {
        for (size_t f = 0; f < files.size(); ++f) {
            const File& file = files[f];
            std::vector<int64_t> times;
            bool mine = false;
            for (int i = file.first; i < file.first + file.count; ++i) {
                times.push_back(records[static_cast<size_t>(i)].shownUs);
                mine = mine || records[static_cast<size_t>(i)].picture == picture;
            }
            if (!mine)
                continue;
            std::sort(times.begin(), times.end());
            std::vector<int64_t> intervals;
            for (size_t k = 1; k < times.size(); ++k)
                if (times[k] > times[k - 1] && times[k] - times[k - 1] <= kDayUs)
                    intervals.push_back(times[k] - times[k - 1]);
            if (intervals.empty())
                break;
            std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>((intervals.size() - 1) / 2), intervals.end());
            return intervals[(intervals.size() - 1) / 2];
        }
        return l.intervalUs;
    }

    // A gap longer than a day between pictures shown one after the other is cut to the usual
    // interval of the file after it.
    void CutLongGaps(std::vector<std::pair<int64_t, int>>& shown)
    {
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        int64_t moved = 0;
        for (size_t k = 1; k < shown.size(); ++k) {
            const int64_t gap = shown[k].first - shown[k - 1].first + moved;
            if (gap > kDayUs) {
                moved -= gap - UsualInterval(shown[k].second);
                e.notes.push_back("a gap of more than a day cut");
            }
            shown[k].first += moved;
        }
    }

    const Layout& l;
    std::string codec;
    std::vector<Rec> records;
    std::vector<File> files;
    std::vector<Chain> chains;
    unsigned choice = 0;
    std::vector<int> eithers;     // files whose seam before them the rule leaves open
    std::vector<int> hourAtCut;   // files that go on from the one before an hour later
    std::map<const ClockEvent*, int64_t> displaySteps;   // what each step of display times takes out
    Expectation e;
};

} // namespace

int SlotOf(int64_t us)
{
    // A microsecond past a frame's instant is still on it: times held as days carry that much.
    if (us <= 1)
        return 0;
    return static_cast<int>((us - 1 + kFrameUs - 1) / kFrameUs);
}

std::vector<int> PlaceOnGrid(const std::vector<int64_t>& timesUs, int& frames)
{
    std::vector<int> first(timesUs.size(), -1);
    int last = 0;
    int64_t lastUs = 0;
    int lastPicture = -1;
    for (size_t k = 0; k < timesUs.size(); ++k) {
        const int slot = SlotOf(timesUs[k]);
        int frame = slot;
        if (lastPicture >= 0 && slot == last && timesUs[k] > lastUs)
            frame = last + 1;
        if (lastPicture >= 0 && frame < last)
            frame = last;
        // Two frames late, or the time of the one before: it takes the frame of the one before.
        if (lastPicture >= 0 && frame == last)
            first[static_cast<size_t>(lastPicture)] = -1;
        first[k] = frame;
        last = frame;
        lastUs = timesUs[k];
        lastPicture = static_cast<int>(k);
    }
    frames = timesUs.empty() ? 0 : last + 1;
    return first;
}

std::vector<RecordStamp> RecordStamps(const Layout& layout, const std::vector<e2e::StoredPicture>& stored)
{
    std::vector<RecordStamp> stamps;
    for (const Rec& r : Stamped(layout, stored))
        stamps.push_back({r.undated, r.stampUs});
    return stamps;
}

std::vector<Expectation> Expect(const Layout& layout, const std::vector<e2e::StoredPicture>& stored, const std::string& codec)
{
    Rule first(layout, stored, codec, 0);
    std::vector<Expectation> alternatives {first.Run()};
    for (unsigned choice = 1; choice < (1u << first.Open()); ++choice)
        alternatives.push_back(Rule(layout, stored, codec, choice).Run());
    return alternatives;
}

} // namespace sweep
