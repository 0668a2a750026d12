#include "app/RunPlan.h"

#include <algorithm>

#include "app/FrameGrid.h"
#include "app/RunLinks.h"

namespace RunPlan {

using PictureTimes::TShownTimes;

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

    const TLinks links = Link(inputs, ends, readable);
    const std::vector<int>& before = links.before;
    const std::vector<int>& after = links.after;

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
            for (const TUntold& untold : links.untold)
                if (untold.recording == members[m])
                    planned.untold = untold;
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
