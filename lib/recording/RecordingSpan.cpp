#include "lib/recording/RecordingSpan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "platform/vcl/DateTime.h"

namespace {

bool Usable(double time) { return std::isfinite(time) && time > 0; }

// Times in these files are taken to the millisecond; closer than half of one they agree.
constexpr double Agreement = 0.5 / MSecsPerDay;

// Records looked at to learn how the data records' times relate to the index times.
constexpr int Samples = 9;

// How far the data records' times lie from their index times in this recording: the writer
// stamps both alike, another recorder may stamp the data a fixed moment apart. Learnt from
// records spread over from..to, so that damage at the ends does not decide it. Nothing when
// they agree on no such distance: the data times then tell nothing of the index times.
std::optional<double> DataTimeOffset(TDeviceDataInput& input, int from, int to)
{
    std::vector<double> offsets;
    int previous = -1;
    for (int k = 0; k < Samples; ++k) {
        const int i = from + static_cast<int>(int64_t{to - from} * k / (Samples - 1));
        if (i == previous)
            continue;
        previous = i;
        const double time = input.TimeAt(i);
        const double dataTime = input.DataTimeAt(i);
        if (input.PayloadInside(i) && Usable(time) && std::isfinite(dataTime))
            offsets.push_back(dataTime - time);
    }
    const auto agreeing = [&](double offset) {
        return 2 * std::count_if(offsets.begin(), offsets.end(),
                                 [&](double o) { return std::fabs(o - offset) < Agreement; });
    };
    const auto n = static_cast<std::ptrdiff_t>(offsets.size());
    if (n == 0)
        return std::nullopt;
    if (agreeing(0.0) >= n)   // as the writer does; half of two records decides it
        return 0.0;
    std::nth_element(offsets.begin(), offsets.begin() + n / 2, offsets.end());
    const double median = offsets[static_cast<size_t>(n / 2)];
    if (agreeing(median) > n)
        return median;
    return std::nullopt;
}

// A recording's records follow one another at its own spacing; a gap longer than ten minutes
// and than a thousand times that spacing lies between a lone end record and the rest only
// where the record's time is damaged (a clock glitch). Wrongly taken, such a record stretches
// the conversion by the gap; wrongly refused, one picture is lost.
constexpr double LoneGapFloor = 10.0 / (24 * 60);
constexpr double LoneGapSpacings = 1000;
// Pairs of neighbours looked at to learn the recording's spacing.
constexpr int SpacingSamples = 33;
// A record joins the bulk when at least half of this many records after it are not earlier.
constexpr int Lookahead = 3;
// At most this many records at an end that a gap of that size separates from the rest are
// taken for damaged.
constexpr int LoneRun = 2;
// End records kept for the check of their data times.
constexpr int EndsKept = 16;

// The gap beyond which a lone end record is damaged: from the median step between neighbours
// in time order, spread over from..to.
double LoneGap(TDeviceDataInput& input, int from, int to)
{
    std::vector<double> steps;
    for (int k = 0; k < SpacingSamples && to > from; ++k) {
        const int i = from + static_cast<int>(int64_t{to - 1 - from} * k / (SpacingSamples - 1));
        const double step = input.TimeAt(i + 1) - input.TimeAt(i);
        if (std::isfinite(step) && step > 0)
            steps.push_back(step);
    }
    double spacing = 0;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + (steps.size() - 1) / 2, steps.end());
        spacing = steps[(steps.size() - 1) / 2];
    }
    return std::max(LoneGapFloor, LoneGapSpacings * spacing);
}

struct Member {
    int record;
    double time;
};

// Whether a record of `time` joins the bulk, whose last record so far has the time `reached`,
// given the next few readable records after it. Where only one record after it has a say,
// the two disagree alike; the record keeps its place unless it jumps a lone gap.
template <typename Records>
bool JoinsBulk(double time, double reached, const Records& after, double loneGap)
{
    if (!(time >= reached))
        return false;
    // Records after it that are earlier than the bulk so far are damaged themselves and have
    // no say.
    std::ptrdiff_t voters = 0, later = 0;
    for (size_t k = 0; k < after.size() && k < Lookahead; ++k) {
        if (after[k].time >= reached) {
            ++voters;
            later += after[k].time >= time;
        }
    }
    return 2 * later >= voters || (voters == 1 && time - reached <= loneGap);
}

// What cannot be read is judged by its index entry alone, without reading data.
bool Readable(TDeviceDataInput& input, int i) { return input.PayloadInside(i) && Usable(input.TimeAt(i)); }

} // namespace

TRecordingSpan SpanOf(TDeviceDataInput& input)
{
    TRecordingSpan span;
    const int count = input.Count();
    // What cannot be read is passed over by its index entry alone, without reading data: a
    // data file cut short leaves any number of such records at the end, entries pointing past
    // it any number at the start.
    const auto readable = [&](int i) { return Readable(input, i); };
    // A data file too short for any record: no entry of the index, however long, is walked.
    if (!input.DataCanHoldARecord())
        return span;
    int a = 0;
    while (a < count && !readable(a))
        ++a;
    if (a == count)
        return span;
    int b = count - 1;
    while (b > a && !readable(b))
        --b;

    // The bulk: the records in time order, walked once through the index. A record joins it
    // when it is not earlier than the bulk so far and at least half of the next few records
    // are not earlier than it, so that a record out of order with the rest is left out
    // wherever it stands, and its neighbours are not.
    const double gap = LoneGap(input, a, b);
    std::deque<Member> ahead;   // the next readable records after the one judged
    int next = a;
    const auto fill = [&] {
        while (static_cast<int>(ahead.size()) <= Lookahead && next <= b) {
            if (readable(next))
                ahead.push_back({next, input.TimeAt(next)});
            ++next;
        }
    };
    std::vector<Member> head;    // the bulk's first records
    std::deque<Member> tail;     // and its last
    int64_t members = 0;
    double reached = -std::numeric_limits<double>::infinity();
    for (fill(); !ahead.empty(); fill()) {
        const Member m = ahead.front();
        ahead.pop_front();
        if (!JoinsBulk(m.time, reached, ahead, gap))
            continue;
        reached = m.time;
        ++members;
        if (static_cast<int>(head.size()) < EndsKept)
            head.push_back(m);
        tail.push_back(m);
        if (static_cast<int>(tail.size()) > EndsKept)
            tail.pop_front();
    }
    if (members == 0)
        return span;

    // A lone record or two at an end, a gap no recording has away from the rest, is damaged.
    int fromHead = 0, fromTail = 0;
    for (int r = 1; r <= LoneRun; ++r) {
        if (members > 2 * r && static_cast<int>(head.size()) > r && head[r].time - head[r - 1].time > gap) {
            fromHead = r;
            break;
        }
    }
    for (int r = 1; r <= LoneRun; ++r) {
        const int n = static_cast<int>(tail.size());
        if (members > 2 * r && n > r && tail[n - r].time - tail[n - r - 1].time > gap) {
            fromTail = r;
            break;
        }
    }

    // A time damaged far ahead or behind in the index alone shows as a disagreement with the
    // record's data time that the rest of the recording does not share.
    const std::optional<double> offset = DataTimeOffset(input, a, b);
    const auto sound = [&](const Member& m) {
        return !offset || std::fabs(input.DataTimeAt(m.record) - m.time - *offset) < Agreement;
    };
    int first = fromHead;
    while (first < static_cast<int>(head.size()) - 1 && !sound(head[first]))
        ++first;
    int last = static_cast<int>(tail.size()) - 1 - fromTail;
    while (last > 0 && !sound(tail[last]))
        --last;
    if (first >= static_cast<int>(head.size()) || last < 0)
        return span;
    const Member& begin = head[first];
    const Member& end = tail[last];
    span.valid = begin.record <= end.record && begin.time <= end.time;
    if (span.valid) {
        span.first = begin.time;
        span.last = end.time;
        span.firstRecord = begin.record;
        span.lastRecord = end.record;
        span.loneGap = gap;
    }
    return span;
}

bool ContinuesBulk(TDeviceDataInput& input, const TRecordingSpan& span, int i, double reached)
{
    if (!Readable(input, i))
        return false;
    std::vector<Member> after;
    for (int k = i + 1; k < input.Count() && static_cast<int>(after.size()) < Lookahead; ++k) {
        if (Readable(input, k))
            after.push_back({k, input.TimeAt(k)});
    }
    return JoinsBulk(input.TimeAt(i), reached, after, span.loneGap);
}
