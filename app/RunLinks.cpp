#include "app/RunLinks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

#include "platform/vcl/DateTime.h"

namespace RunLinks {

using RunPlan::TRecordingIndex;
using RunPlan::TUntold;

namespace {

using PictureTimes::HourStep;
using PictureTimes::TShownTimes;
using StreamSeam::TVerdict;

// Least squares of times (ms) over their places 0, 1, 2, ...: the centred sums.
TClockEnds::TSeries SeriesOf(const std::vector<double>& sorted)
{
    TClockEnds::TSeries s;
    const size_t n = sorted.size();
    if (n < 3)
        return s;
    const double origin = sorted.front();
    const double mx = (static_cast<double>(n) - 1) / 2;
    double mt = 0;
    for (const double t : sorted)
        mt += (t - origin) * MSecsPerDay;
    mt /= static_cast<double>(n);
    double stt = 0;
    for (size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k) - mx, t = (sorted[k] - origin) * MSecsPerDay - mt;
        s.sxx += x * x;
        s.sxt += x * t;
        stt += t * t;
    }
    s.sse = std::max(0.0, stt - s.sxt * s.sxt / s.sxx);
    s.n = static_cast<int>(n);
    return s;
}

} // namespace

TClockEnds EndsOf(const TRecordingIndex& input, PictureTimes::TReach reach)
{
    TClockEnds ends;
    const TShownTimes alone = PictureTimes::Shown(input.times, input.records, reach);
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
    ends.spanFrom = alone.first - steps;

    std::vector<double> sorted = alone.shown;
    std::sort(sorted.begin(), sorted.end());
    ends.spanTo = sorted.back();
    const size_t run = std::min(n, SeamRun);
    ends.headRun.assign(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(run));
    for (size_t k = n - run; k < n; ++k)
        ends.tailRun.push_back(sorted[k] - steps);
    // One series only where its pictures lie evenly: a gap, or a change of rate, leaves it out
    // of the folder's interval.
    const TClockEnds::TSeries series = SeriesOf(sorted);
    if (series.n > 0 && series.sxt > 0) {
        const double interval = series.sxt / series.sxx;
        if (std::sqrt(series.sse / (series.n - 2)) <= interval / 3)
            ends.series = series;
    }
    return ends;
}

namespace {

// How far b's offset from a's series may lie within its uncertainty and still rank: beyond,
// a file follows no worse for lying further off.
constexpr double LargestDeviation = 100;
// The uncertainty of an offset is never taken below a quarter millisecond: recorders keep
// their times to the millisecond. Two pictures' times alone are taken at that.
constexpr double LeastSigmaMs = 0.25;
// b's stream numbering the next picture after a's counts as much as lying this many times its
// uncertainty nearer: a number that follows by chance is rare.
constexpr double NumberedDeviations = 2.5;
// Two sets of links that differ by less than this (in squared deviations, halved) are alike:
// three times the uncertainty of one offset.
constexpr double AlikeWithin = 4.5;
// Files in a group whose every set of links is weighed.
constexpr size_t LargestGroup = 64;

// How b's first picture lies after a's last, from the records at the seam alone: how far from
// one usual interval after it, or, where neither file shows an interval (files of one picture),
// how far after it, so that of such files the next is the nearest.
struct TGapAtSeam {
    double cost = std::numeric_limits<double>::infinity();
    bool interval = false;     // measured from one usual interval
};

// Whether b can go on from a as one stream at all: a camera's next file, whatever their times
// (where `anyTime`, also a file with no date: a clock reset to 0).
bool Joinable(const TRecordingIndex& a, const TClockEnds& x, const TRecordingIndex& b, const TClockEnds& y,
              bool anyTime = false)
{
    if ((!anyTime && (!x.dated || !y.dated)) || a.folder != b.folder || a.family < 0 || a.family != b.family)
        return false;
    // A record lost at the seam: the stream does not go on intact.
    return a.records.back() == a.count - 1 && b.records.front() == 0;
}

// Whether b's first record goes on from a's last as one stream, on a's clock taken back by
// `stepBack` (an hour forward: negative), by their times.
bool Continues(const TRecordingIndex& a, const TClockEnds& x, const TRecordingIndex& b, const TClockEnds& y, double stepBack,
               TGapAtSeam& seam)
{
    if (!Joinable(a, x, b, y))
        return false;
    const double spacing = std::max(x.spacing, y.spacing);
    const double longest = std::max(x.largestStep, y.largestStep);
    const double bound = spacing > 0 ? PictureTimes::ContinuationBound(spacing, longest)
                                     : PictureTimes::UnknownIntervalBound;
    bool any = false;
    seam = {std::numeric_limits<double>::infinity(), spacing > 0};
    const auto take = [&](double gap) {
        any = true;
        seam.cost = std::min(seam.cost, std::fabs(gap - spacing));
    };
    // Its first record as it stands (a step back right after it makes it lie apart from the
    // others), as shown alone (a glitch of that record), or the earliest among its first
    // records (stamped in display order: its first picture shown).
    for (const double first : {y.first, y.firstShown, y.firstEarliest}) {
        const double gap = first - (x.last - stepBack);
        // Stamped in display order, the first record may lie below the last anchor's time but
        // above the times before it; a first record of the last one's own time is two records of
        // one time (after a file of one picture, nothing else tells).
        if (gap <= bound && (gap >= 0 || (std::isfinite(x.beforeLast) && first > x.beforeLast - stepBack)))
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
        // a's pictures shown that far down, an anchor stored before its last records too.
        std::vector<double> both = y.head;
        const double lowest = *std::min_element(x.tail.begin(), x.tail.end());
        for (const double t : x.tailRun)
            if (t >= lowest)
                both.push_back(t - stepBack);
        std::sort(both.begin(), both.end());
        double widest = 0;
        bool series = true;
        // Up to a's last: b's first records past it are anchors stored ahead of their runs.
        for (size_t k = 1; k < both.size() && series && both[k] <= x.last - stepBack; ++k) {
            const double d = both[k] - both[k - 1];
            series = d > spacing / 2 && d <= bound;
            widest = std::max(widest, d);
        }
        if (series)
            take(widest);
    }
    return any;
}

// The interval a folder's files of one codec share, where their pictures lie evenly: the
// least squares over all their series at once (ms), and its variance.
struct TInterval {
    double ms = 0;
    double variance = 0;
};

// b's first pictures (ms) against a's last ones as one series at one interval: b's offset from
// it and that offset's uncertainty, where the pictures lie evenly.
struct TOffset {
    double ms = 0;
    double sigma = 0;
};

std::optional<TOffset> OffsetAtSeam(const std::vector<double>& tail, const std::vector<double>& head,
                                    const std::optional<TInterval>& common)
{
    const size_t nA = tail.size(), nB = head.size(), n = nA + nB;
    if (nA < 2 || nB < 1 || n < 4)
        return std::nullopt;
    struct Point {
        double t;
        int side;
    };
    std::vector<Point> all;
    all.reserve(n);
    for (const double t : tail)
        all.push_back({t, 0});
    for (const double t : head)
        all.push_back({t, 1});
    std::sort(all.begin(), all.end(), [](const Point& p, const Point& q) { return p.t < q.t; });
    double count[2] = {0, 0}, sx[2] = {0, 0}, st[2] = {0, 0};
    for (size_t k = 0; k < n; ++k) {
        const int g = all[k].side;
        count[g] += 1;
        sx[g] += static_cast<double>(k);
        st[g] += all[k].t;
    }
    if (count[0] < 2 || count[1] < 1)
        return std::nullopt;
    const double mx[2] = {sx[0] / count[0], sx[1] / count[1]};
    const double mt[2] = {st[0] / count[0], st[1] / count[1]};
    double sxx = 0, sxt = 0, stt = 0;
    for (size_t k = 0; k < n; ++k) {
        const int g = all[k].side;
        const double x = static_cast<double>(k) - mx[g], t = all[k].t - mt[g];
        sxx += x * x;
        sxt += x * t;
        stt += t * t;
    }
    if (sxx <= 0 || sxt <= 0)
        return std::nullopt;
    const double lever = mx[1] - mx[0];
    const double own = sxt / sxx;
    const double ownVariance = std::max(0.0, stt - own * sxt) / static_cast<double>(n - 3) / sxx;
    // The folder's interval where this seam agrees with it: it is known far better.
    const bool folders = common && std::fabs(own - common->ms) <=
                                       3 * std::sqrt(ownVariance + common->variance) + 1e-3 * common->ms;
    const double interval = folders ? common->ms : own;
    const double sse = std::max(0.0, stt - 2 * interval * sxt + interval * interval * sxx);
    const double residual = sse / static_cast<double>(folders ? n - 2 : n - 3);
    // Not one series (a change of rate, a gap): jitter that keeps the pictures in order lies
    // within a third of the interval.
    if (std::sqrt(residual) > interval / 3)
        return std::nullopt;
    const double slopeVariance = folders ? common->variance : residual / sxx;
    TOffset offset;
    offset.ms = (mt[1] - interval * mx[1]) - (mt[0] - interval * mx[0]);
    offset.sigma = std::sqrt(residual * (1 / count[0] + 1 / count[1]) + lever * lever * slopeVariance);
    return offset;
}

// A link that can be made, and how well it fits: half its squared deviation in its own
// uncertainty, less a bonus where b's stream numbers on from a's.
struct Candidate {
    int from, to;
    double score;
    bool afresh = false;   // its times go on, its stream starts afresh
};

// Minimum-cost assignment over a square matrix (the rows' columns).
std::vector<int> Assign(const std::vector<std::vector<double>>& cost)
{
    const size_t n = cost.size();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> u(n + 1, 0), v(n + 1, 0);
    std::vector<size_t> p(n + 1, 0), way(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        p[0] = i;
        size_t j0 = 0;
        std::vector<double> minv(n + 1, inf);
        std::vector<bool> used(n + 1, false);
        do {
            used[j0] = true;
            const size_t i0 = p[j0];
            double delta = inf;
            size_t j1 = 0;
            for (size_t j = 1; j <= n; ++j) {
                if (used[j])
                    continue;
                const double cur = cost[i0 - 1][j - 1] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (size_t j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<int> column(n, -1);
    for (size_t j = 1; j <= n; ++j)
        if (p[j] != 0)
            column[p[j] - 1] = static_cast<int>(j - 1);
    return column;
}

// The best set of a component's links: the most links, then the least score. Links that are
// excluded are not considered. Returns the candidates taken and their total (each link
// counting Bonus less, so that more links always weigh more).
constexpr double Bonus = 1e9;

struct TChoice {
    std::vector<size_t> taken;
    double total = 0;
};

TChoice Choose(const std::vector<Candidate>& candidates, const std::vector<int>& froms, const std::vector<int>& tos,
               std::optional<size_t> excluded)
{
    const size_t n = std::max(froms.size(), tos.size());
    std::vector<std::vector<double>> cost(n, std::vector<double>(n, 0.0));
    std::vector<std::vector<int>> which(n, std::vector<int>(n, -1));
    const auto row = [&](int r) { return static_cast<size_t>(std::find(froms.begin(), froms.end(), r) - froms.begin()); };
    const auto column = [&](int c) { return static_cast<size_t>(std::find(tos.begin(), tos.end(), c) - tos.begin()); };
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (excluded == k)
            continue;
        const size_t i = row(candidates[k].from), j = column(candidates[k].to);
        cost[i][j] = candidates[k].score - Bonus;
        which[i][j] = static_cast<int>(k);
    }
    const std::vector<int> assigned = Assign(cost);
    TChoice choice;
    for (size_t i = 0; i < n; ++i) {
        const int k = assigned[i] >= 0 ? which[i][static_cast<size_t>(assigned[i])] : -1;
        if (k >= 0) {
            choice.taken.push_back(static_cast<size_t>(k));
            choice.total += cost[i][static_cast<size_t>(assigned[i])];
        }
    }
    return choice;
}

class Linker {
public:
    Linker(const std::vector<TRecordingIndex>& inputs, const std::vector<TClockEnds>& ends, const std::vector<int>& readable)
        : inputs(inputs), ends(ends), readable(readable)
    {
        const size_t n = inputs.size();
        links.before.assign(n, -1);
        links.after.assign(n, -1);
        links.afresh.assign(n, false);
        settledFrom.assign(n, false);
        settledTo.assign(n, false);
        Intervals();
        Sequences();
    }

    TLinks Run()
    {
        // Files that follow one another on the clock first; then, among the files left at the
        // end and the start of rows, those that do once the clock is taken back an hour (the
        // end of daylight saving falling on a cut), or forward an hour (its start).
        for (const double stepBack : {0.0, HourStep, -HourStep})
            Round(stepBack);
        StreamRound();
        return std::move(links);
    }

private:
    // The folder's common interval for each folder and codec.
    void Intervals()
    {
        std::map<std::pair<std::string, int>, TClockEnds::TSeries> sums;
        for (const int r : readable) {
            const TClockEnds::TSeries& s = ends[static_cast<size_t>(r)].series;
            if (s.n == 0)
                continue;
            TClockEnds::TSeries& sum = sums[{inputs[static_cast<size_t>(r)].folder, inputs[static_cast<size_t>(r)].family}];
            sum.sxx += s.sxx;
            sum.sxt += s.sxt;
            sum.sse += s.sse;
            sum.n += s.n - 2;
        }
        for (const auto& [key, sum] : sums) {
            if (sum.sxx <= 0 || sum.n <= 0)
                continue;
            common[key] = {sum.sxt / sum.sxx, sum.sse / sum.n / sum.sxx};
        }
    }

    // The sequence header each folder's files of one codec carry, where they all carry one
    // alike: a file shorter than a GOP carries none of its own.
    void Sequences()
    {
        std::map<std::pair<std::string, int>, bool> differ;
        for (const int r : readable) {
            const TRecordingIndex& input = inputs[static_cast<size_t>(r)];
            const std::pair<std::string, int> key {input.folder, input.family};
            for (const StreamSeam::TSequence* s : {&input.seam.head.sequence, &input.seam.tail.sequence}) {
                if (!s->known)
                    continue;
                const auto [it, fresh] = sequences.try_emplace(key, *s);
                differ[key] = differ[key] || (!fresh && it->second != *s);
            }
        }
        for (const auto& [key, different] : differ)
            if (different)
                sequences.erase(key);
    }

    StreamSeam::TSequence InForce(const TRecordingIndex& input) const
    {
        const auto found = sequences.find({input.folder, input.family});
        return found != sequences.end() ? found->second : StreamSeam::TSequence {};
    }

    int HeadOf(int r) const
    {
        while (links.before[static_cast<size_t>(r)] >= 0)
            r = links.before[static_cast<size_t>(r)];
        return r;
    }

    std::optional<Candidate> Fit(int a, int b, double stepBack) const
    {
        const TRecordingIndex& ia = inputs[static_cast<size_t>(a)];
        const TRecordingIndex& ib = inputs[static_cast<size_t>(b)];
        const TClockEnds& x = ends[static_cast<size_t>(a)];
        const TClockEnds& y = ends[static_cast<size_t>(b)];
        TGapAtSeam raw;
        if (!Continues(ia, x, ib, y, stepBack, raw))
            return std::nullopt;
        const TVerdict verdict = StreamSeam::Seam(ia.seam, ib.seam, InForce(ia));
        if (verdict == TVerdict::Breaks)
            return std::nullopt;
        // In ms from a's last picture, on a's clock as b sees it.
        const double origin = x.last - stepBack;
        std::vector<double> tail, head;
        tail.reserve(x.tailRun.size());
        for (const double t : x.tailRun)
            tail.push_back((t - stepBack - origin) * MSecsPerDay);
        head.reserve(y.headRun.size());
        for (const double t : y.headRun)
            head.push_back((t - origin) * MSecsPerDay);
        const auto found = common.find({ia.folder, ia.family});
        const std::optional<TOffset> offset =
            OffsetAtSeam(tail, head, found != common.end() ? std::optional<TInterval>(found->second) : std::nullopt);
        // Where the pictures do not lie evenly, the two at the seam, taken as they stand. With no
        // interval to go by, the nearest file is the next: its gap counts in full, however far.
        const double atSeam = raw.cost * MSecsPerDay / LeastSigmaMs;
        const double deviation =
            offset         ? std::min(std::fabs(offset->ms) / std::max(offset->sigma, LeastSigmaMs), LargestDeviation)
            : raw.interval ? std::min(atSeam, LargestDeviation)
                           : atSeam;
        double score = deviation * deviation / 2;
        if (verdict == TVerdict::Follows)
            score -= NumberedDeviations * NumberedDeviations / 2;
        // An hour forward is a gap the clock shows: files left out could hold the hour, and
        // another camera's file an hour later its numbers, however wide.
        return Candidate {a, b, score, stepBack < 0};
    }

    void Round(double stepBack)
    {
        std::vector<Candidate> candidates;
        for (const int a : readable) {
            if (links.after[static_cast<size_t>(a)] >= 0 || settledFrom[static_cast<size_t>(a)])
                continue;
            const int head = HeadOf(a);
            for (const int b : readable) {
                if (a == b || b == head || links.before[static_cast<size_t>(b)] >= 0 || settledTo[static_cast<size_t>(b)])
                    continue;
                if (const std::optional<Candidate> c = Fit(a, b, stepBack))
                    candidates.push_back(*c);
            }
        }
        // Files that could follow one another, in groups that share none.
        const size_t n = inputs.size();
        std::vector<size_t> parent(2 * n);
        std::iota(parent.begin(), parent.end(), size_t {0});
        const auto find = [&](size_t v) {
            while (parent[v] != v)
                v = parent[v] = parent[parent[v]];
            return v;
        };
        for (const Candidate& c : candidates)
            parent[find(static_cast<size_t>(c.from))] = find(n + static_cast<size_t>(c.to));
        std::map<size_t, std::vector<Candidate>> groups;
        for (const Candidate& c : candidates)
            groups[find(static_cast<size_t>(c.from))].push_back(c);
        std::vector<Candidate> chosen;
        for (auto& [root, group] : groups)
            Settle(group, chosen);
        // Best first: a link that would close a row on itself is not made.
        std::stable_sort(chosen.begin(), chosen.end(), [](const Candidate& p, const Candidate& q) { return p.score < q.score; });
        for (const Candidate& c : chosen) {
            if (HeadOf(c.from) == c.to)
                continue;
            links.after[static_cast<size_t>(c.from)] = c.to;
            links.before[static_cast<size_t>(c.to)] = c.from;
            links.afresh[static_cast<size_t>(c.to)] = c.afresh;
        }
    }

    // Last, among the files still at the ends of rows: b goes on from a where its stream says so
    // (StreamSeam::GoesOn) and the clock stepped back at the cut (a recorder that set its clock
    // back when it started the file): where the numbers prove it, wherever b begins before a
    // ends, and a file with no date; where they only go on, where b overlaps a on the clock. A
    // step forward stays a gap, whatever the numbers: another camera of the same settings,
    // started later, gives them there. Only where the stream names one file each way, counting
    // the files already linked: two files that both go on from a, or a and another that b both
    // goes on from, leave a and b as they are. Of links that would close a row on itself, the
    // one with the smaller step of the clock is made.
    void StreamRound()
    {
        const auto freeEnd = [&](int a) {
            return links.after[static_cast<size_t>(a)] < 0 && !settledFrom[static_cast<size_t>(a)];
        };
        const auto freeStart = [&](int b) {
            return links.before[static_cast<size_t>(b)] < 0 && !settledTo[static_cast<size_t>(b)];
        };
        // Only H.264 numbers tell; each file's sequence header in force, found once.
        std::vector<int> numbered;
        std::vector<StreamSeam::TSequence> inForce(inputs.size());
        for (const int r : readable)
            if (inputs[static_cast<size_t>(r)].seam.codec == StreamSeam::TCodec::H264) {
                numbered.push_back(r);
                inForce[static_cast<size_t>(r)] = InForce(inputs[static_cast<size_t>(r)]);
            }
        const auto goesOn = [&](int a, int b) {
            if (a == b)
                return false;
            const TRecordingIndex& ia = inputs[static_cast<size_t>(a)];
            const TRecordingIndex& ib = inputs[static_cast<size_t>(b)];
            const TClockEnds& x = ends[static_cast<size_t>(a)];
            const TClockEnds& y = ends[static_cast<size_t>(b)];
            // b begins before a ends: the clock stepped back at the cut.
            const bool back = x.dated && y.dated && y.firstEarliest <= x.last;
            // What neither kind of numbers gets past, first: the numbers take longer to judge.
            if (!Joinable(ia, x, ib, y, true) || !(back || !y.dated))
                return false;
            switch (StreamSeam::GoesOn(ia.seam, ib.seam, inForce[static_cast<size_t>(a)])) {
            case StreamSeam::TContinuation::Proven: return true;
            case StreamSeam::TContinuation::Numbered:
                // ... and ends after a begins: the two overlap, as no file left out makes them.
                return Joinable(ia, x, ib, y) && back && y.spanTo > x.spanFrom;
            case StreamSeam::TContinuation::None: break;
            }
            return false;
        };
        struct Joined {
            int from, to;
            double step;
        };
        std::vector<Joined> joined;
        std::vector<int> froms(inputs.size(), 0), tos(inputs.size(), -1);
        for (const int a : numbered) {
            if (!freeEnd(a))
                continue;
            for (const int b : numbered) {
                if (!goesOn(a, b))
                    continue;
                ++froms[static_cast<size_t>(a)];
                if (freeStart(b))
                    joined.push_back({a, b, std::fabs(ends[static_cast<size_t>(b)].first - ends[static_cast<size_t>(a)].last)});
            }
        }
        for (const Joined& j : joined) {
            int& count = tos[static_cast<size_t>(j.to)];
            if (count >= 0)
                continue;
            count = 0;
            for (const int a : numbered)
                count += goesOn(a, j.to);
        }
        std::stable_sort(joined.begin(), joined.end(), [](const Joined& p, const Joined& q) { return p.step < q.step; });
        for (const Joined& j : joined) {
            if (froms[static_cast<size_t>(j.from)] != 1 || tos[static_cast<size_t>(j.to)] != 1 || HeadOf(j.from) == j.to)
                continue;
            links.after[static_cast<size_t>(j.from)] = j.to;
            links.before[static_cast<size_t>(j.to)] = j.from;
        }
    }

    // One group's links: the best set, less the links another set makes as well.
    void Settle(const std::vector<Candidate>& group, std::vector<Candidate>& chosen)
    {
        if (group.size() == 1) {
            chosen.push_back(group.front());
            return;
        }
        std::vector<int> froms, tos;
        for (const Candidate& c : group) {
            if (std::find(froms.begin(), froms.end(), c.from) == froms.end())
                froms.push_back(c.from);
            if (std::find(tos.begin(), tos.end(), c.to) == tos.end())
                tos.push_back(c.to);
        }
        // A group too large to weigh every set (files of a picture or two each, seconds apart,
        // chained by the bound): the best links first, each file at most once.
        if (froms.size() + tos.size() > LargestGroup) {
            std::vector<Candidate> sorted = group;
            std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate& p, const Candidate& q) { return p.score < q.score; });
            std::vector<int> usedFrom, usedTo;
            for (const Candidate& c : sorted) {
                if (std::find(usedFrom.begin(), usedFrom.end(), c.from) != usedFrom.end() ||
                    std::find(usedTo.begin(), usedTo.end(), c.to) != usedTo.end())
                    continue;
                usedFrom.push_back(c.from);
                usedTo.push_back(c.to);
                chosen.push_back(c);
            }
            return;
        }
        const TChoice best = Choose(group, froms, tos, std::nullopt);
        for (const size_t k : best.taken) {
            const Candidate& c = group[k];
            const TChoice other = Choose(group, froms, tos, k);
            if (other.total - best.total >= AlikeWithin) {
                chosen.push_back(c);
                continue;
            }
            // The other set links c's file from another file, or c's predecessor to another.
            int rivalFrom = -1, rivalTo = -1;
            for (const size_t j : other.taken) {
                if (group[j].to == c.to)
                    rivalFrom = group[j].from;
                if (group[j].from == c.from)
                    rivalTo = group[j].to;
            }
            links.untold.push_back({c.to, c.from, rivalFrom >= 0 ? rivalFrom : rivalTo});
            settledFrom[static_cast<size_t>(c.from)] = true;
            settledTo[static_cast<size_t>(c.to)] = true;
            // A file that follows c's predecessor as well, and goes on from nothing else,
            // starts afresh for the same want of telling.
            const auto linked = [&](int to) {
                return std::any_of(best.taken.begin(), best.taken.end(), [&](size_t j) { return group[j].to == to; });
            };
            if (rivalFrom < 0 && rivalTo >= 0 && !linked(rivalTo) && !settledTo[static_cast<size_t>(rivalTo)]) {
                links.untold.push_back({rivalTo, c.from, c.to});
                settledTo[static_cast<size_t>(rivalTo)] = true;
            }
        }
    }

    const std::vector<TRecordingIndex>& inputs;
    const std::vector<TClockEnds>& ends;
    const std::vector<int>& readable;
    std::map<std::pair<std::string, int>, TInterval> common;
    std::map<std::pair<std::string, int>, StreamSeam::TSequence> sequences;
    TLinks links;
    // Files whose link was not made for want of telling: no later round links them.
    std::vector<bool> settledFrom, settledTo;
};

} // namespace

TLinks Link(const std::vector<TRecordingIndex>& inputs, const std::vector<TClockEnds>& ends, const std::vector<int>& readable)
{
    return Linker(inputs, ends, readable).Run();
}

} // namespace RunLinks
