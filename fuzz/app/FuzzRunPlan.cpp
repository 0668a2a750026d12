// The run's plan and the frame grid on arbitrary recordings' indexes: times of every kind (a
// camera's steady clock, jitter, steps back and forward, display order, day 0, NaN, infinities,
// values that are no date at all) over several files in one or two folders, with records that
// cannot be read, and H.264 frame numbers and order counts at their ends. Every recording with
// a readable record is planned once, every readable record gets a time that can be placed, and
// the grid places the pictures in the order they are shown, none before the one before it,
// none before its slot and none more than one frame behind it; the plan's count of frames is
// the frames they take, never more than an AVI holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "app/FrameGrid.h"
#include "app/RunPlan.h"
#include "tests/support/SeamPictures.h"

namespace {

constexpr double kDay0 = 45292.0;   // 1 January 2024
constexpr double kMsPerDay = 86400000.0;

// One record's time: mostly the camera's clock going on, now and then one of every kind.
double NextTime(FuzzedDataProvider& in, double& clock)
{
    switch (in.ConsumeIntegralInRange<int>(0, 31)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return 0.0;
    case 4: return in.ConsumeFloatingPoint<double>();
    case 5: clock += in.ConsumeIntegralInRange<int>(-3600000, 3600000) / kMsPerDay; return clock;   // a step
    case 6: return clock + in.ConsumeIntegralInRange<int>(-600000, 600000) / kMsPerDay;           // a glitch
    default: clock += in.ConsumeIntegralInRange<int>(-40, 160) / kMsPerDay; return clock;          // jitter
    }
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<RunPlan::TRecordingIndex> inputs(in.ConsumeIntegralInRange<size_t>(1, 6));
    double clock = kDay0;
    for (RunPlan::TRecordingIndex& index : inputs) {
        index.folder = in.ConsumeBool() ? "cam" : "other";
        index.family = in.ConsumeIntegralInRange<int>(-1, 2);
        if (in.ConsumeBool()) {   // what its stream says at its ends: H.264 frame numbers and order counts
            StreamSeam::TSequence sequence;
            sequence.known = in.ConsumeBool();
            sequence.log2MaxFrameNum = in.ConsumeIntegralInRange<int>(0, 20);
            sequence.gapsAllowed = in.ConsumeBool();
            sequence.frameMbsOnly = in.ConsumeBool();
            sequence.pocType = in.ConsumeIntegralInRange<int>(0, 2);
            sequence.log2MaxPocLsb = in.ConsumeIntegralInRange<int>(0, 20);
            index.seam.codec = StreamSeam::TCodec::H264;
            index.seam.tail.sequence = sequence;
            const auto picture = [&] {
                const uint32_t frameNum = in.ConsumeIntegral<uint32_t>();
                const bool reference = in.ConsumeBool(), idr = in.ConsumeBool();
                return seam_test::H264Picture(frameNum, sequence, reference, idr, in.ConsumeIntegral<uint32_t>());
            };
            for (int k = in.ConsumeIntegralInRange<int>(0, 6); k > 0; --k)
                index.seam.tail.pictures.push_back(picture());
            if (in.ConsumeBool())
                index.seam.head.pictures.push_back(picture());
            // How far its ends were read, whether an IDR picture lies there, and where its key
            // pictures lie.
            for (StreamSeam::TEnd* end : {&index.seam.head, &index.seam.tail}) {
                end->keyRead = in.ConsumeBool();
                end->restart = in.ConsumeBool();
                end->toKey = in.ConsumeIntegralInRange<int>(-1, 300);
                end->keyDistance = in.ConsumeIntegralInRange<int>(0, 300);
            }
        }
        index.count = in.ConsumeIntegralInRange<int>(0, 300);
        if (in.ConsumeBool())
            clock += in.ConsumeIntegralInRange<int>(-7200000, 7200000) / kMsPerDay;   // where the file begins
        for (int k = 0; k < index.count; ++k) {
            const bool readable = in.ConsumeIntegralInRange<int>(0, 15) != 0;
            const double time = NextTime(in, clock);
            if (readable) {
                index.records.push_back(k);
                index.times.push_back(time);
            }
        }
    }

    const RunPlan::TPlan plan = RunPlan::Plan(inputs);

    std::vector<int> planned(inputs.size(), 0);
    std::vector<double> shown;
    for (const RunPlan::TPlannedRecording& r : plan.recordings) {
        if (r.input < 0 || static_cast<size_t>(r.input) >= inputs.size())
            Fail("a plan entry names no input");
        ++planned[static_cast<size_t>(r.input)];
        const RunPlan::TRecordingIndex& index = inputs[static_cast<size_t>(r.input)];
        if (r.shown.size() != index.records.size())
            Fail("a readable record without a time");
        const int count = static_cast<int>(index.records.size());
        for (const auto& step : r.steps)
            if (step.record < 0 || step.record >= count)
                Fail("a step at no record of its recording");
        for (const auto& record : r.outOfOrder)
            if (record.record < 0 || record.record >= count)
                Fail("an out-of-order record that is no record of its recording");
        if (r.untold && (r.continues || r.untold->recording != r.input))
            Fail("a recording said to start afresh that continues, or said of another");
        for (const auto& gap : r.gaps)
            if (gap.record < 0 || gap.record >= count)
                Fail("a gap before no record of its recording");
        for (const double t : r.shown) {
            if (!std::isfinite(t))
                Fail("a time that cannot be placed on the grid");
            shown.push_back(t);
        }
    }
    if (!plan.recordings.empty() && plan.recordings.front().continues)
        Fail("the first recording goes on from none");
    for (size_t i = 0; i < inputs.size(); ++i)
        if (planned[i] != (inputs[i].records.empty() ? 0 : 1))
            Fail("a recording planned other than once (or one with no readable record planned)");

    // The pictures go onto the grid in the order they are shown, their times ascending.
    std::sort(shown.begin(), shown.end());
    const int64_t total = RunPlan::Frames(plan);
    if (shown.empty()) {
        if (total != 0)
            Fail("frames counted for a plan of no picture");
        return 0;
    }
    FrameGrid::TPlacer placer;
    int32_t previous = 0;
    for (const double t : shown) {
        const int32_t frame = placer.FirstFrame(t, shown.front());
        const int32_t slot = FrameGrid::Slot(t, shown.front());
        if (frame < previous || frame < slot || frame > int64_t {slot} + 1)
            Fail("a picture placed before the one before it, before its slot or more than a frame behind it");
        previous = frame;
    }
    // The counter's total is the frames the run writes when every picture comes, and an AVI
    // holds them.
    if (total != int64_t {previous} + 1)
        Fail("the plan's frames are not the frames its pictures take");
    if (total > RunPlan::MaxFrames)
        Fail("a plan that asks for more frames than an AVI holds");
    return 0;
}
