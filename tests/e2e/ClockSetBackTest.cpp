// A camera's H.264 stream (x264, groups of 50 each opened by an IDR picture, 150 pictures at
// 176x144) cut into two files at picture 60, the recorder setting its clock back as it started
// the second: its numbers go on from the first's, and the two files overlap on the clock while
// the second's last picture lies after the first's first, so the second goes on from the first
// as one stream, the step taken out as inside one file and named at its record 0, every
// picture on its own frame (ffmpeg's decode of the whole stream on the 25 per second grid). Set
// back by that much or more, it starts afresh at its first key picture (record 40), its 40
// pictures before it not shown, and the first file follows it. The set-back is swept in steps
// of one picture interval from one interval to just past the overlap, the values shared out
// among the streams (with and without the reorder hint; runs of 0, 3, 8 and 16 B pictures:
// without B pictures frame_num alone in 4 bits, which goes on only where the key pictures lie
// as the groups put them) and the two programs, which plan alike; each stream takes one
// interval, the last that overlaps and the first that does not through both. A step of a few
// pictures, which B pictures could reach, may be shown between its neighbours instead, as
// inside one file (README: the recorder's clock steps back): then its records are named out of
// order, and the pictures are shown in order, each on a frame of its own, no more of them
// unshown than the step covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/ShownPictures.h"
#include "tests/e2e/StreamPieces.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/references/Corpus.h"
#include "tests/references/CorpusMaterial.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 176, kHeight = 144;
constexpr double kJanuary2024 = 45292.0;
constexpr double kMsPerDay = 86400000.0;
constexpr int kPictures = 150, kCut = 60, kIntervalMs = 40;
// The second file's last picture lies on the first file's first, set back by this much.
constexpr int kOverlapMs = (kPictures - 1) * kIntervalMs;
// Steps back of fewer pictures than H.264's B pictures reach.
constexpr int kReachMs = 16 * kIntervalMs;
constexpr int kShares = 8;

struct SetBackCase {
    std::string name;     // the sweep stream's, e.g. sweep_h264_b8_none_no_hint
    int share;            // the set-backs 40 x k ms with k % (2 kShares) == share (+ kShares through
                          // lumo2avi-switched) are this stream's
};

void PrintTo(const SetBackCase& c, std::ostream* os) { *os << c.name; }

fs::path StreamOf(const std::string& name)
{
    // Without B pictures the corpus keeps no stream without the hint: made here the same way.
    if (name == "sweep_h264_b0_no_hint")
        return refs::Rewritten(name, StreamOf("sweep_h264_b0"), h264_test::WithoutReorderHint);
    for (const refs::SweepSource& s : refs::SweepSources())
        if (s.name == name)
            return s.stream();
    ADD_FAILURE() << "no sweep stream " << name;
    return {};
}

// A step of the clock as the run names it: h:mm:ss, and its milliseconds where it has any.
std::string Span(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    std::string span = text;
    if (ms % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03d", ms % 1000);
        span += text;
    }
    return span;
}

class ClockSetBack : public ::testing::TestWithParam<SetBackCase> {};

TEST_P(ClockSetBack, AFileThatOverlapsTheOneBeforeGoesOnFromIt)
{
    const SetBackCase& c = GetParam();
    const fs::path stream = StreamOf(c.name);
    ASSERT_FALSE(stream.empty());
    const StreamPieces pieces(stream, "h264");
    ASSERT_EQ(pieces.Count(), kPictures);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-f h264");
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    const std::vector<StoredPicture> stored = PicturesInStreamOrder(stream, "-f h264");
    const Unshown unshown = UnshownOf(stored, kCut, kPictures - kCut);
    ASSERT_EQ(unshown.Count(), 40);

    // The two programs plan alike: each takes every other of the stream's share.
    const int share = c.share + (ProgramName() == "lumo2avi" ? 0 : kShares);
    std::vector<int> setBacks {kIntervalMs, kOverlapMs - kIntervalMs, kOverlapMs};
    for (int k = 1; k * kIntervalMs < kOverlapMs; ++k)
        if (k % (2 * kShares) == share && k != 1 && k * kIntervalMs != kOverlapMs - kIntervalMs)
            setBacks.push_back(k * kIntervalMs);
    std::sort(setBacks.begin(), setBacks.end());
    for (const int back : setBacks) {
        SCOPED_TRACE("set back " + std::to_string(back) + " ms");
        const fs::path folder = CaseFolder("clock-set-back-" + c.name + "-" + std::to_string(back));
        const fs::path first = pieces.Pack(folder / "cam1", 0, kCut, test_times::Spaced(kCut, kIntervalMs), kJanuary2024);
        const fs::path second = pieces.Pack(folder / "cam2", kCut, kPictures - kCut,
                                            test_times::Spaced(kPictures - kCut, kIntervalMs),
                                            kJanuary2024 + (kCut * kIntervalMs - back) / kMsPerDay);
        const RunResult run = Convert({first, second});
        ASSERT_EQ(run.status, 0) << run.errors;
        std::vector<std::string> lines = RunLines(run.errors);
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("Converted frames : ", 0) == 0; }),
                    lines.end());
        const std::string afresh = UnshownLine(folder / "cam2", unshown);
        if (back >= kOverlapMs) {
            // The second file first, from its key picture; the first after it, one interval
            // after its last picture at the least.
            EXPECT_NE(std::find(lines.begin(), lines.end(), afresh), lines.end()) << run.errors;
            const int ownMs = back - kCut * kIntervalMs, reachedMs = (kPictures - kCut - 1) * kIntervalMs;
            const double firstMs = ownMs <= reachedMs ? reachedMs + kIntervalMs : ownMs;
            const std::vector<int> expected = ShownFrames({stored}, {{0, kCut, kPictures - kCut, 0}, {0, 0, kCut, firstMs}});
            EXPECT_EQ(lines.back(), RunSummary(static_cast<int>(expected.size()), 0)) << run.errors;
            ExpectShownFrames(folder / "cam2.avi", kWidth, kHeight, pictures, expected, run.errors);
        } else {
            EXPECT_EQ(std::find(lines.begin(), lines.end(), afresh), lines.end()) << run.errors;
            const std::string step = "The recorder's clock steps back " + Span(back) + " at record 0 of " +
                                     (folder / "cam2").string() + ": the pictures after it follow the ones before";
            const std::vector<int> expected =
                ShownFrames({stored}, {{0, 0, kCut, 0}, {0, kCut, kPictures - kCut, kCut * kIntervalMs, true}});
            if (back >= kReachMs || std::find(lines.begin(), lines.end(), step) != lines.end()) {
                EXPECT_EQ(lines, (std::vector<std::string> {step, RunSummary(kPictures, 0)})) << run.errors;
                ExpectShownFrames(folder / "cam1.avi", kWidth, kHeight, pictures, expected, run.errors);
            } else {
                // Shown between their neighbours, named out of order: no more pictures unshown
                // than the step covers, their times on those of the pictures before it.
                const auto outOfOrder = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.rfind("Record ", 0) == 0 &&
                           line.find(" of " + (folder / "cam2").string() + " is out of order: ") != std::string::npos;
                });
                EXPECT_EQ(outOfOrder + 1, static_cast<long>(lines.size())) << run.errors;
                const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam1.avi", kWidth, kHeight);
                ASSERT_GE(static_cast<int>(frames.size()), kPictures - back / kIntervalMs) << run.errors;
                ASSERT_LE(frames.size(), static_cast<size_t>(kPictures)) << run.errors;
                EXPECT_EQ(lines.back(), RunSummary(static_cast<int>(frames.size()), 0)) << run.errors;
                std::vector<int> guess(frames.size());
                for (size_t f = 0; f < frames.size(); ++f)
                    guess[f] = expected[std::min(f + static_cast<size_t>(kPictures) - frames.size(), expected.size() - 1)];
                const std::vector<int> shown = NearestAround(frames, pictures, guess, 16);
                EXPECT_EQ(shown.front(), 0) << run.errors;
                EXPECT_EQ(shown.back(), kPictures - 1) << run.errors;
                EXPECT_TRUE(std::adjacent_find(shown.begin(), shown.end(), std::greater_equal<int>()) == shown.end())
                    << run.errors;
                EXPECT_GE(LeastPsnr(frames, pictures, shown), 30.0) << run.errors;
            }
        }
        if (!HasFailure())
            fs::remove_all(folder);
    }
}

std::vector<SetBackCase> Cases()
{
    std::vector<SetBackCase> cases;
    for (const std::string runs : {"b0", "b3", "b8_none", "b16_strict"})
        for (const std::string hint : {"", "_no_hint"})
            cases.push_back({"sweep_h264_" + runs + hint, static_cast<int>(cases.size()) % kShares});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, ClockSetBack, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
