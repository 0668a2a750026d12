#include "app/RunPlan.h"

#include <algorithm>
#include <map>

#include "app/FrameGrid.h"
#include "app/RunLinks.h"

namespace RunPlan {

using PictureTimes::TShownTimes;

namespace {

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
    // The interval a gap is cut to, for each recording: the median of its intervals within the
    // bound. Its chain's spacing is learnt over windows of records, which a long gap in a short
    // recording fills; with no interval within the bound, the spacing, or else the default.
    std::vector<double> usual(spacing.size());
    for (size_t r = 0; r < plan.recordings.size(); ++r) {
        std::vector<double> times = plan.recordings[r].shown, intervals;
        std::sort(times.begin(), times.end());
        for (size_t k = 1; k < times.size(); ++k)
            if (const double d = times[k] - times[k - 1]; d > 0 && d <= GapBound)
                intervals.push_back(d);
        if (intervals.empty()) {
            usual[r] = spacing[r] > 0 && spacing[r] <= GapBound ? spacing[r] : PictureTimes::DefaultSpacing;
            continue;
        }
        const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>((intervals.size() - 1) / 2);
        std::nth_element(intervals.begin(), middle, intervals.end());
        usual[r] = *middle;
    }
    // How much shorter each interval (before picture i) becomes: a gap beyond the bound, to one
    // interval of the recording after it.
    const size_t n = pictures.size();
    std::vector<double> cut(n, 0.0);
    double span = pictures.back().time - pictures.front().time;
    for (size_t i = 1; i < n; ++i) {
        const double interval = pictures[i].time - pictures[i - 1].time;
        if (interval > GapBound) {
            cut[i] = interval - usual[static_cast<size_t>(pictures[i].recording)];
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

std::vector<double> LaterEarliest(const TPlan& plan)
{
    std::vector<double> times;
    for (const TPlannedRecording& r : plan.recordings)
        times.insert(times.end(), r.shown.begin(), r.shown.end());
    std::vector<double> later(times.size(), std::numeric_limits<double>::infinity());
    for (size_t k = times.size(); k-- > 1;)
        later[k - 1] = std::min(later[k], times[k]);
    return later;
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
    // Only a plan of more pictures than that would ask for more.
    return std::min(int64_t {last} + 1, MaxFrames);
}

TPlan Plan(const std::vector<TRecordingIndex>& inputs)
{
    const int n = static_cast<int>(inputs.size());
    std::vector<RunLinks::TClockEnds> ends(static_cast<size_t>(n));
    std::vector<int> readable;
    for (int i = 0; i < n; ++i)
        if (!inputs[static_cast<size_t>(i)].records.empty())
            readable.push_back(i);
    // A camera's files too short to show three runs of B pictures each show them between them:
    // the reach of display order is learned over the files of one folder and codec.
    std::map<std::pair<std::string, int>, std::vector<const std::vector<double>*>> alike;
    for (const int i : readable)
        alike[{inputs[static_cast<size_t>(i)].folder, inputs[static_cast<size_t>(i)].family}].push_back(&inputs[static_cast<size_t>(i)].times);
    std::map<std::pair<std::string, int>, PictureTimes::TReach> reachOf;
    for (const auto& [key, times] : alike)
        reachOf[key] = PictureTimes::ReachOf(times);
    const auto reach = [&](int i) { return reachOf[{inputs[static_cast<size_t>(i)].folder, inputs[static_cast<size_t>(i)].family}]; };
    for (const int i : readable)
        ends[static_cast<size_t>(i)] = RunLinks::EndsOf(inputs[static_cast<size_t>(i)], reach(i));

    const RunLinks::TLinks links = RunLinks::Link(inputs, ends, readable);
    const std::vector<int>& before = links.before;
    const std::vector<int>& after = links.after;

    // The chains by their first times (the earliest time their first file shows); those with
    // no time last; the order given among equals.
    std::vector<int> heads;
    for (int r : readable)
        if (before[static_cast<size_t>(r)] < 0)
            heads.push_back(r);
    std::stable_sort(heads.begin(), heads.end(), [&](int x, int y) {
        const RunLinks::TClockEnds& a = ends[static_cast<size_t>(x)];
        const RunLinks::TClockEnds& b = ends[static_cast<size_t>(y)];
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
        const TShownTimes chain = PictureTimes::Shown(times, places, reach(head));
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
            planned.continues = m > 0 && !links.afresh[static_cast<size_t>(members[m])];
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
