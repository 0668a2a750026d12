// A record that holds two access units: a recorder wrote two pictures into one record (record
// k+1's access unit appended to record k, record k+1 taken out). Both pictures are decoded; the
// one later in display order has no record of its own, so it is shown with the picture before
// it in display order, on that picture's frame, and every other picture on its own frame. The
// pictures are ffmpeg's decode of the undamaged stream: a frame built on wrong references shows
// none of them closely. In streams of one slice and of many (CABAC and CAVLC), with and without
// the reorder hint, with the records joined within a run of B pictures, across an anchor and
// its B picture, and at the last record before an IDR picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/JoinedRecordFrames.h"
#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"
#include "tests/references/CorpusMaterial.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr int kPictures = 60;
constexpr int kStepMs = 40;
constexpr int kWidth = 176, kHeight = 144;

struct TwoUnitCase {
    std::string name;
    std::string x264Params;
    bool hint;
    int joined;   // record joined with the one after it (stored order)
};

void PrintTo(const TwoUnitCase& c, std::ostream* os) { *os << c.name; }

class TwoUnitRecords : public ::testing::TestWithParam<TwoUnitCase> {};

TEST_P(TwoUnitRecords, BothPicturesShownAndEveryOtherOnItsOwnFrame)
{
    const TwoUnitCase& c = GetParam();
    const std::string stream = "two_units_" + c.x264Params;
    std::string name = stream;
    std::replace(name.begin(), name.end(), ':', '_');
    std::replace(name.begin(), name.end(), '=', '-');
    const std::string source = h264_test::MakeX264Stream(name, kWidth, kHeight, kPictures,
                                                         "-pix_fmt yuv420p -threads 1 -x264-params " + c.x264Params);
    ASSERT_FALSE(source.empty());
    const std::filesystem::path folder = e2e::CaseFolder("two-units-" + c.name);
    std::string packed = source;
    if (!c.hint) {
        packed = (folder / "no_reorder_hint.264").string();
        ASSERT_TRUE(h264_test::WriteFile(packed, h264_test::WithoutReorderHint(lumo_test::ReadFile(source))));
    }
    const std::vector<int> shown = e2e::DisplayPlaces(source, "-f h264");
    ASSERT_EQ(static_cast<int>(shown.size()), kPictures);
    const std::string scale = "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight);
    const std::vector<e2e::BgrPicture> decoded = e2e::DecodeBgr(source, kWidth, kHeight, "-flags unaligned -f h264", scale);
    ASSERT_EQ(static_cast<int>(decoded.size()), kPictures);
    const std::vector<int> expected = e2e::JoinedRecordFrames(shown, c.joined, kStepMs);

    const std::filesystem::path index = e2e::Pack(folder / "cam", packed, e2e::Steps(kPictures, kStepMs));
    ASSERT_TRUE(std::filesystem::exists(index));
    refs::JoinRecords({index}, c.joined);
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        const e2e::RunResult run = e2e::Convert({index}, "uncompressed", one ? "taskset -c 0" : "");
        ASSERT_EQ(run.status, 0) << run.output;
        // Nothing is concealed: both pictures of the record are whole.
        EXPECT_NE(run.errors.find(", 0 damaged pictures concealed"), std::string::npos) << run.errors;
        const std::vector<e2e::BgrPicture> frames = e2e::DecodeBgr(folder / "cam.avi", kWidth, kHeight, "", scale);
        EXPECT_EQ(e2e::NearestPictures(frames, decoded), expected);
        if (frames.size() == expected.size()) {
            EXPECT_GT(e2e::LeastPsnr(frames, decoded, expected), 30.0);
        }
    }
}

std::vector<TwoUnitCase> Cases()
{
    std::vector<TwoUnitCase> cases;
    for (const auto& [label, params] : {std::pair {"one_slice", "bframes=2:keyint=30"},
                                        std::pair {"slices4", "slices=4:bframes=2:keyint=30"},
                                        std::pair {"cavlc_slices8", "cabac=0:slices=8:bframes=2:keyint=30"}}) {
        // Stored I0 P3 B1 B2 P6 ...: records 2 and 3 are a run's two B pictures, 1 and 2 an
        // anchor and the B picture shown before it; record 29 is the last before the IDR at 30.
        for (const auto& [place, joined] : {std::pair {"b_run", 2}, std::pair {"anchor_b", 1}, std::pair {"before_idr", 29}})
            for (const bool hint : {true, false})
                cases.push_back({std::string(label) + "_" + place + (hint ? "" : "_no_hint"),
                                 std::string("scenecut=0:b-adapt=0:") + params, hint, joined});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, TwoUnitRecords, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TwoUnitCase>& info) { return info.param.name; });

} // namespace
