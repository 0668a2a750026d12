// The repeated hour's two passes of a camera in one folder, in random layouts: each pass at its
// own phase within the interval, arrival times jittering by up to 15 ms, the first pass cut
// every 48 pictures and the second every 120 (the cuts line up at times, most often not), at
// 1, 12.5 and 25 pictures a second, with and without the stream's own picture numbers. How the
// layout was made says which file goes on from which: every file continues its own pass's file
// before it. Where nothing can tell them (the two passes at one phase within a few ms at a seam
// where both are cut, their numbers alike), the file starts afresh and the plan names the rival;
// a file is never taken to continue the other pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/RunPlan.h"
#include "tests/support/SeamPictures.h"

using namespace RunPlan;

namespace {

constexpr double kDay0 = 45292.5;   // noon, 1 January 2024
constexpr double kMsPerDay = 86400000.0;
constexpr int kH264 = 4;
constexpr int kPictures = 600;            // of each pass
constexpr int kCut[2] = {48, 120};        // pictures of each pass's files
constexpr double kJitterMs = 15;
// The phases of two passes that lie within this at a seam may not be told apart: the offset
// of a file from the other pass's series is known to about 2 ms under 15 ms of jitter.
constexpr double kAlikeWithJitterMs = 8;
constexpr double kAlikeWithoutJitterMs = 1;

struct PassFile {
    int pass;
    int first;   // its first picture, of its pass
    int count;
};

struct Layout {
    double intervalMs = 40;
    double phase[2] = {0, 0};
    std::vector<PassFile> files;             // in the order chosen
    std::vector<TRecordingIndex> inputs;     // the same order
};

// A pass's picture k: its place in its group of pictures decides its frame_num (every picture
// a reference picture, the first of the group an IDR picture).
struct Numbers {
    int group = 25;
    int offset[2] = {0, 0};
    StreamSeam::TSequence sequence;

    int Place(int pass, int k) const { return (k + offset[pass]) % group; }
    StreamSeam::TPicture Picture(int pass, int k) const
    {
        const int place = Place(pass, k);
        return seam_test::H264Picture(static_cast<uint32_t>(place), sequence, true, place == 0);
    }
};

Layout MakeLayout(std::mt19937& rng, double intervalMs, bool jitter, bool numbers)
{
    Layout layout;
    layout.intervalMs = intervalMs;
    std::uniform_real_distribution<double> phase(0, intervalMs), shake(-kJitterMs, kJitterMs);
    for (double& p : layout.phase)
        p = phase(rng);
    // The second pass's cuts start at 0 in half the layouts (lining up with the first's every
    // 240 pictures), anywhere in the others.
    const int offset = std::uniform_int_distribution<int>(0, 1)(rng) == 0
                           ? 0
                           : std::uniform_int_distribution<int>(1, kCut[1] - 1)(rng);
    Numbers n;
    n.group = std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? 25 : 50;
    n.offset[0] = std::uniform_int_distribution<int>(0, n.group - 1)(rng);
    n.offset[1] = std::uniform_int_distribution<int>(0, n.group - 1)(rng);
    n.sequence.known = true;
    n.sequence.log2MaxFrameNum = std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? 4 : 8;
    std::vector<double> times[2];
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < kPictures; ++k)
            times[pass].push_back(std::round(k * intervalMs + layout.phase[pass] + (jitter ? shake(rng) : 0.0)));
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> bounds {0};
        for (int c = pass == 0 ? kCut[0] : (offset > 0 ? offset : kCut[1]); c < kPictures; c += kCut[pass])
            bounds.push_back(c);
        bounds.push_back(kPictures);
        for (size_t f = 0; f + 1 < bounds.size(); ++f)
            layout.files.push_back({pass, bounds[f], bounds[f + 1] - bounds[f]});
    }
    std::shuffle(layout.files.begin(), layout.files.end(), rng);
    for (const PassFile& file : layout.files) {
        TRecordingIndex index;
        index.folder = "/rec";
        index.family = kH264;
        index.count = file.count;
        for (int k = 0; k < file.count; ++k) {
            index.records.push_back(k);
            index.times.push_back(kDay0 + times[file.pass][static_cast<size_t>(file.first + k)] / kMsPerDay);
        }
        if (numbers) {
            index.seam.codec = StreamSeam::TCodec::H264;
            const int last = file.first + file.count - 1;
            index.seam.head.pictures.push_back(n.Picture(file.pass, file.first));
            index.seam.head.sequence = n.Place(file.pass, file.first) == 0 ? n.sequence : StreamSeam::TSequence {};
            for (int k = std::max(file.first, last - 15); k <= last; ++k)
                index.seam.tail.pictures.push_back(n.Picture(file.pass, k));
            // The probe finds the sequence header at an IDR picture of the file.
            bool idr = false;
            for (int k = file.first; k <= last; ++k)
                idr = idr || n.Place(file.pass, k) == 0;
            if (idr)
                index.seam.tail.sequence = n.sequence;
        }
        layout.inputs.push_back(std::move(index));
    }
    return layout;
}

// The offset (ms) of `to` from the series of `from` on their times without jitter: 0 where one
// goes on from the other.
double Offset(const Layout& layout, const PassFile& from, const PassFile& to)
{
    const double last = (from.first + from.count - 1) * layout.intervalMs + layout.phase[from.pass];
    const double first = to.first * layout.intervalMs + layout.phase[to.pass];
    return first - last - layout.intervalMs;
}

struct Rate {
    const char* name;
    double intervalMs;
};

struct Tally {
    int layouts = 0, seams = 0, contested = 0, untold = 0;
};

// Checks one layout's plan; counts its seams and the files that started afresh.
void Check(const Layout& layout, const TPlan& plan, double alikeMs, Tally& tally)
{
    const auto& files = layout.files;
    ASSERT_EQ(plan.recordings.size(), files.size());
    std::vector<int> before(files.size(), -1);
    for (size_t r = 1; r < plan.recordings.size(); ++r)
        if (plan.recordings[r].continues)
            before[static_cast<size_t>(plan.recordings[r].input)] = plan.recordings[r - 1].input;
    for (const TPlannedRecording& planned : plan.recordings) {
        const PassFile& file = files[static_cast<size_t>(planned.input)];
        if (file.first == 0) {
            EXPECT_EQ(before[static_cast<size_t>(planned.input)], -1) << "pass " << file.pass << " begins";
            continue;
        }
        ++tally.seams;
        int own = -1;
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].pass == file.pass && files[i].first + files[i].count == file.first)
                own = static_cast<int>(i);
        ASSERT_GE(own, 0);
        // The other pass cut within three intervals of this seam: a file of it could follow.
        for (const PassFile& other : files)
            if (other.pass != file.pass && other.first > 0 &&
                std::fabs(Offset(layout, files[static_cast<size_t>(own)], other)) <= 2 * layout.intervalMs) {
                ++tally.contested;
                break;
            }
        const int linked = before[static_cast<size_t>(planned.input)];
        if (linked >= 0) {
            EXPECT_EQ(linked, own) << "pass " << file.pass << " picture " << file.first << " goes on from pass "
                                   << files[static_cast<size_t>(linked)].pass;
            continue;
        }
        // Started afresh: only where the other pass fits as well as its own.
        ++tally.untold;
        ASSERT_TRUE(planned.untold.has_value()) << "pass " << file.pass << " picture " << file.first
                                                << " continues nothing, and the plan says not why";
        // The link weighed was to its own pass's file or from the other pass's, and that other
        // file lies at its own pass's phase within a few ms of this pass's.
        const TUntold& untold = *planned.untold;
        EXPECT_EQ(untold.recording, planned.input);
        bool alike = false;
        for (const int other : {untold.from, untold.rival}) {
            if (other < 0 || files[static_cast<size_t>(other)].pass == file.pass)
                continue;
            const PassFile& o = files[static_cast<size_t>(other)];
            alike = alike || std::fabs(Offset(layout, o, file)) <= alikeMs ||
                    (o.first > 0 && std::fabs(Offset(layout, files[static_cast<size_t>(own)], o)) <= alikeMs);
        }
        EXPECT_TRUE(alike) << "pass " << file.pass << " picture " << file.first << " started afresh with phases "
                           << layout.phase[0] << " and " << layout.phase[1] << " ms";
    }
}

class RepeatedHourLayouts : public ::testing::TestWithParam<Rate> {};

TEST_P(RepeatedHourLayouts, EveryFileContinuesItsOwnPass)
{
    const Rate& rate = GetParam();
    constexpr int kLayouts = 200;
    for (const bool numbers : {true, false}) {
        for (const bool jitter : {true, false}) {
            SCOPED_TRACE(std::string(numbers ? "with" : "without") + " picture numbers, " +
                         (jitter ? "with" : "without") + " jitter");
            std::mt19937 rng(79);
            Tally tally;
            for (int l = 0; l < kLayouts; ++l) {
                SCOPED_TRACE("layout " + std::to_string(l));
                const Layout layout = MakeLayout(rng, rate.intervalMs, jitter, numbers);
                Check(layout, Plan(layout.inputs), jitter ? kAlikeWithJitterMs : kAlikeWithoutJitterMs, tally);
                ++tally.layouts;
                if (HasFatalFailure())
                    return;
            }
            std::printf("%s, %s numbers, %s jitter: %d seams, %d where the other pass was cut too, %d started afresh\n",
                        rate.name, numbers ? "with" : "without", jitter ? "with" : "without", tally.seams,
                        tally.contested, tally.untold);
        }
    }
}

const Rate kRates[] = {{"one_a_second", 1000}, {"twelve_and_a_half_a_second", 80}, {"twenty_five_a_second", 40}};

INSTANTIATE_TEST_SUITE_P(Rates, RepeatedHourLayouts, ::testing::ValuesIn(kRates),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
