#include "lib/recording/RecordingSpan.h"

#include <cmath>

namespace {

bool Usable(double time) { return std::isfinite(time) && time > 0; }

} // namespace

TRecordingSpan SpanOf(TDeviceDataInput& input)
{
    TRecordingSpan span;
    const int count = input.Count();
    // What cannot be read is passed over by its index entry alone, without reading data: a
    // data file cut short leaves any number of such records at the end, entries pointing past
    // it any number at the start.
    const auto readable = [&](int i) { return input.PayloadInside(i) && Usable(input.TimeAt(i)); };
    int a = 0;
    while (a < count && !readable(a))
        ++a;
    if (a == count)
        return span;
    int b = count - 1;
    while (b > a && !readable(b))
        --b;

    // An index time damaged far ahead or behind differs from the time its data record carries.
    const auto sound = [&](int i) { return readable(i) && input.DataTimeAt(i) == input.TimeAt(i); };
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
