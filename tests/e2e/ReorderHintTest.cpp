// x264 streams of B pictures with and without the reorder hint (the sequence parameter set's
// bitstream restriction, which names how many pictures wait to go out): without it a decoder
// must wait for a full picture buffer before it gives a picture out, since nothing else tells
// how far the stream reorders, and the anchor of a run of B pictures comes out the run's length
// and a full buffer after its own record. Each AVI frame shows its own picture, in display order
// on the 25 per second grid, at one processor and at all. The pictures expected are ffmpeg's
// decode of the stream with its hint: dropping the hint changes neither the pictures nor their
// order (and ffmpeg's own decode of some streams without it loses a picture).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/EachFrameItsOwnPicture.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"

namespace {

struct ReorderCase {
    std::string name;
    std::string source;   // the x264 stream's name in the cache (shared with tests of the same stream)
    int width, height, pictures;
    std::string x264Options;
    std::string filter;   // before the encoder
    bool hint;
    int comparedWidth, comparedHeight;
    std::string compressor;
    int reorder = -1;     // the most pictures shown before one stored ahead of them, where checked
};

void PrintTo(const ReorderCase& c, std::ostream* os) { *os << c.name; }

// The most pictures of the stream stored after a picture and shown before it (ffprobe's order).
int DeepestReorder(const std::string& stream)
{
    const std::vector<int> shown = e2e::DisplayPlaces(stream, "-f h264");
    int deepest = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        deepest = std::max(deepest, static_cast<int>(std::count_if(shown.begin() + static_cast<long>(i) + 1, shown.end(),
                                                                     [&](int later) { return later < shown[i]; })));
    return deepest;
}

class ReorderHint : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderHint, EachFrameShowsItsOwnPictureAtOneProcessorAndAtAll)
{
    const ReorderCase& c = GetParam();
    const std::string source = h264_test::MakeX264Stream(c.source, c.width, c.height, c.pictures,
                                                         "-pix_fmt yuv420p " + c.x264Options, c.filter);
    ASSERT_FALSE(source.empty());
    if (c.reorder >= 0) {
        ASSERT_EQ(DeepestReorder(source), c.reorder) << "the encoder wrote other runs of B pictures";
    }
    std::string stream = source;
    if (!c.hint) {
        // In a folder of the program's own: the same case through the other program may run beside it.
        stream = (e2e::CaseFolder("reorder-hint-" + c.name) / "no_reorder_hint.264").string();
        ASSERT_TRUE(h264_test::WriteFile(stream, h264_test::WithoutReorderHint(lumo_test::ReadFile(source))));
    }
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        e2e::ExpectEachFrameItsOwnPicture({stream, source, c.pictures, c.comparedWidth, c.comparedHeight, 40,
                                           "reorder-hint-" + c.name + (one ? "-one" : "-all"), c.compressor,
                                           one ? "taskset -c 0" : ""});
    }
}

// Small pictures at level 6.2 keep 16 frames (a picture goes out 16 records after its own);
// x264's defaults reorder 2 deep with 3 references; 16 references fill the buffer with them; at
// 1080p the buffer holds 4 frames (compressed, compared at a twelfth of the area). The level 6.2
// and 1080p streams are those of the framework decoder's tests, made once for both.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReorderHint,
    ::testing::Values(
        ReorderCase {"level62_pyramid", "umc_level62_b_176x144", 176, 144, 40,
                     "-x264-params level=6.2:bframes=3:ref=4", "", false, 176, 144, "uncompressed"},
        ReorderCase {"defaults", "defaults_176x144_40", 176, 144, 40, "", "", false, 176, 144, "uncompressed"},
        ReorderCase {"defaults_hinted", "defaults_176x144_40", 176, 144, 40, "", "", true, 176, 144, "uncompressed"},
        ReorderCase {"refs16_pyramid", "refs16_b_176x144_40", 176, 144, 40, "-x264-params ref=16:bframes=3", "",
                     false, 176, 144, "uncompressed"},
        ReorderCase {"defaults_1080p", "sizes_defaults_1080p", 1920, 1080, 24, "-crf 45", "noise=alls=20:allf=t",
                     false, 480, 270, "mpeg4"}),
    [](const ::testing::TestParamInfo<ReorderCase>& info) { return info.param.name; });

// Fixed runs of 0 to 16 B pictures (x264's longest), without a pyramid and in its two forms,
// with and without the hint. A buffer of 16 frames (level 6.2 at the smallest size; 5.1 at
// 352x288) makes a stream without the hint wait longest: the anchor of a run of 16 comes out
// 32 records after its own, behind the framework decoder's threads later still. 60 pictures
// hold three runs of 16.
std::vector<ReorderCase> BRunCases()
{
    constexpr int kPictures = 60;
    std::vector<ReorderCase> cases;
    const auto add = [&](int width, int height, const std::string& level, int bframes, const std::string& pyramid) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string source = "runs_b" + std::to_string(bframes) + "_" + pyramid + "_" + size + "_" + level;
        const std::string options = "-preset veryfast -crf 30 -x264-params level=" + level +
                                    ":ref=4:keyint=250:b-adapt=0:bframes=" + std::to_string(bframes) +
                                    ":b-pyramid=" + pyramid;
        for (const bool hint : {false, true}) {
            std::string name = "b" + std::to_string(bframes) + "_" + pyramid + (hint ? "_hinted" : "");
            if (width != 176)
                name += "_" + size;
            cases.push_back({name, source, width, height, kPictures, options, "", hint, width, height, "uncompressed",
                             bframes});
        }
    };
    for (const int bframes : {0, 1, 3, 7, 16})
        for (const std::string pyramid : {"none", "normal", "strict"})
            if (bframes >= 2 || pyramid == "none")   // a pyramid needs two B pictures in a run
                add(176, 144, "6.2", bframes, pyramid);
    add(352, 288, "5.1", 16, "none");
    add(352, 288, "5.1", 7, "normal");
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BRuns, ReorderHint, ::testing::ValuesIn(BRunCases()),
                         [](const ::testing::TestParamInfo<ReorderCase>& info) { return info.param.name; });

// A 1080p stream of runs of 16 B pictures without the hint at level 6.2 (a buffer of 16 frames),
// compressed and compared at a twelfth of the area.
INSTANTIATE_TEST_SUITE_P(
    HdRuns, ReorderHint,
    ::testing::Values(ReorderCase {"b16_none_1080p", "runs_b16_none_1920x1080_6.2", 1920, 1080, 60,
                                   "-preset veryfast -crf 30 -x264-params "
                                   "level=6.2:ref=4:keyint=250:b-adapt=0:bframes=16:b-pyramid=none",
                                   "", false, 480, 270, "mpeg4", 16}),
    [](const ::testing::TestParamInfo<ReorderCase>& info) { return info.param.name; });

} // namespace
