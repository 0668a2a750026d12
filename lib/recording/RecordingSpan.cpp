#include "lib/recording/RecordingSpan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

} // namespace

TRecordingSpan SpanOf(TDeviceDataInput& input)
{
    TRecordingSpan span;
    const int count = input.Count();
    // What cannot be read is passed over by its index entry alone, without reading data: a
    // data file cut short leaves any number of such records at the end, entries pointing past
    // it any number at the start.
    const auto readable = [&](int i) { return input.PayloadInside(i) && Usable(input.TimeAt(i)); };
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

    // A time damaged far ahead or behind in the index, or in the data, shows as a
    // disagreement of the two that the rest of the recording does not share.
    const std::optional<double> offset = DataTimeOffset(input, a, b);
    const auto sound = [&](int i) {
        return readable(i) &&
               (!offset || std::fabs(input.DataTimeAt(i) - input.TimeAt(i) - *offset) < Agreement);
    };
    while (a <= b && !(sound(a) && (a + 1 >= count || !Usable(input.TimeAt(a + 1)) ||
                                    input.TimeAt(a) <= input.TimeAt(a + 1))))
        ++a;
    if (a > b)
        return span;
    while (b > a && !(sound(b) && (!Usable(input.TimeAt(b - 1)) || input.TimeAt(b) >= input.TimeAt(b - 1))))
        --b;
    span.first = input.TimeAt(a);
    span.last = input.TimeAt(b);
    span.valid = span.first <= span.last;
    if (span.valid) {
        span.firstRecord = a;
        span.lastRecord = b;
    }
    return span;
}
