/*
 * Finds the analytics record stored with a picture: the first lookup reads the stream's index
 * times into a sorted table, and each lookup then searches it and reads one record.
 */
#include "app/RecordedAnalytics.h"

#include <algorithm>
#include <cmath>
#include <limits>

TRecordedAnalytics::TRecordedAnalytics(const AnsiString& base, const char* streamName)
{
    input.streamName = streamName;
    input.SetFileName(base);
}

void TRecordedAnalytics::Learn()
{
    learnt = true;
    const int count = input.Count();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        times.push_back(input.TimeAt(i));
    steps = PictureTimes::Shown(times).steps;
    byTime.reserve(times.size());
    // A NaN time would break the ordering that the sort and the search rely on.
    for (int i = 0; i < count; ++i)
        if (std::isfinite(times[static_cast<size_t>(i)]))
            byTime.emplace_back(times[static_cast<size_t>(i)], i);
    std::sort(byTime.begin(), byTime.end());
}

bool TRecordedAnalytics::Read(double own, double steppedOwn, TVideoDataStream* into)
{
    if (!std::isfinite(own))
        return false;
    if (!learnt)
        Learn();
    const auto [from, to] = std::equal_range(byTime.begin(), byTime.end(), std::make_pair(own, 0),
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
    if (from == to)
        return false;
    // Stays the choice if steppedOwn is NaN, since no distance then compares as nearer.
    int best = from->second;
    double nearest = std::numeric_limits<double>::infinity();
    for (auto it = from; it != to; ++it) {
        // With an hour taken out between two records stamped 02:30, they count as 02:30 and 03:30;
        // a steppedOwn of 03:30 picks the later.
        const double d = std::fabs(own + PictureTimes::StepsBefore(steps, it->second) - steppedOwn);
        if (d < nearest) {
            nearest = d;
            best = it->second;
        }
    }
    TDeviceDataFrame frame;
    return input.ReadAt(frame, into, best) == deNoError;
}
