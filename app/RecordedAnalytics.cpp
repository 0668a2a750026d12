#include "app/RecordedAnalytics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lib/recording/PictureTimes.h"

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
    const PictureTimes::TShownTimes shown = PictureTimes::Shown(times);
    byTime.reserve(times.size());
    stepped.reserve(times.size());
    size_t step = 0;
    double taken = 0;
    for (int i = 0; i < count; ++i) {
        while (step < shown.steps.size() && shown.steps[step].record <= i)
            taken += shown.steps[step++].size;
        if (std::isfinite(times[static_cast<size_t>(i)]))
            byTime.emplace_back(times[static_cast<size_t>(i)], i);
        stepped.push_back(times[static_cast<size_t>(i)] + taken);
    }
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
    int best = from->second;
    double nearest = std::numeric_limits<double>::infinity();
    for (auto it = from; it != to; ++it) {
        const double d = std::fabs(stepped[static_cast<size_t>(it->second)] - steppedOwn);
        if (d < nearest) {
            nearest = d;
            best = it->second;
        }
    }
    TDeviceDataFrame frame;
    return input.ReadAt(frame, into, best) == deNoError;
}
