// Undamaged H.264 recordings (x264, runs of 16 B pictures, without and with a pyramid) whose
// clock steps back by less than two picture intervals: such a step is taken as it stands, so a
// record's time repeats the one before it or falls just before it, and an anchor is shown more
// than 16 slots from its own record's. Nothing is damaged, so no picture is taken for one a
// decoder gave out of place after a lost key picture: every one is shown at its slot, and the
// closing line counts none as given out of place. The step is swept over its range (just above
// nothing, just below, at and just above one interval, just below two) at a cut between two
// files, the cut at the second and third anchors and inside a run. Beside them stand the layouts reported
// (files of 18 pictures, one left out; a step of 0.21 s inside a file, with a pyramid) and a step
// of just over a picture inside a file at an anchor. Each layout goes through both programs at
// one processor and at all, held to the timing rule and to ffmpeg's decode (CheckLayout).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sweep/Layout.h"
#include "tests/sweep/SweepRun.h"

namespace sweep {

namespace {

constexpr int64_t kIntervalUs = 40000;
// A file of this many pictures follows the cut.
constexpr int kAfterCut = 18;

struct CutCase {
    std::string source;
    int cut;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.source << " cut at " << c.cut; }

class SmallStepBackAtACut : public ::testing::TestWithParam<CutCase> {};

TEST_P(SmallStepBackAtACut, ShowsEveryPictureAtItsSlot)
{
    const CutCase& c = GetParam();
    for (const int64_t us : {int64_t {1}, kIntervalUs - 1, kIntervalUs, kIntervalUs + 1, 2 * kIntervalUs - 1}) {
        Layout l;
        l.source = c.source;
        l.pictures = c.cut + kAfterCut;
        l.intervalUs = kIntervalUs;
        l.cuts = {c.cut};
        l.events = {{EventKind::Back, c.cut, us}};
        const Verdict v = CheckLayout(l);
        EXPECT_TRUE(v.passed) << v.text;
    }
}

// The cuts right at the second and third anchors (records 18 and 35, in the order stored), where
// the anchor before the cut lands 17 slots from its own record, and one inside a run.
std::vector<CutCase> CutCases()
{
    std::vector<CutCase> cases;
    for (const char* source : {"sweep_h264_b16_none", "sweep_h264_b16_normal"})
        for (const int cut : {18, 27, 35})
            cases.push_back({source, cut});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sweep, SmallStepBackAtACut, ::testing::ValuesIn(CutCases()),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return info.param.source.substr(info.param.source.rfind('_') + 1) + "_cut_" +
                                    std::to_string(info.param.cut);
                         });

struct ReportedCase {
    std::string name;
    std::string recipe;
};

void PrintTo(const ReportedCase& c, std::ostream* os) { *os << c.recipe; }

class ReportedLayout : public ::testing::TestWithParam<ReportedCase> {};

TEST_P(ReportedLayout, ShowsEveryPictureAtItsSlot)
{
    const std::optional<Layout> l = ParseRecipe(GetParam().recipe);
    ASSERT_TRUE(l.has_value()) << "not a recipe: " << GetParam().recipe;
    const Verdict v = CheckLayout(*l);
    EXPECT_TRUE(v.passed) << v.text;
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, ReportedLayout,
    ::testing::Values(
        ReportedCase {"files_of_18_one_left_out",
                      "sweep_h264_b16_none n=97 stamps=stored interval=40000 cuts=18,36,54,72,90 left=2 events=back@18:40005"},
        ReportedCase {"pyramid_inside_a_file", "sweep_h264_b16_normal n=150 stamps=stored interval=40000 events=back@60:210000"},
        ReportedCase {"pyramid_inside_a_file_at_an_anchor",
                      "sweep_h264_b16_normal n=150 stamps=stored interval=40000 events=back@68:40005"}),
    [](const ::testing::TestParamInfo<ReportedCase>& info) { return info.param.name; });

} // namespace

} // namespace sweep
