// x264 streams of B pyramids with and without the reorder hint (the sequence parameter set's
// bitstream restriction, which names how many pictures wait to go out): without it a decoder
// must wait for a full picture buffer before it gives a picture out, since nothing else tells
// how far the stream reorders. Each AVI frame shows its own picture, in display order on the
// 25 per second grid, at one processor and at all. The pictures expected are ffmpeg's decode of
// the stream with its hint: dropping the hint changes neither the pictures nor their order (and
// ffmpeg's own decode of some streams without it loses a picture).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
};

void PrintTo(const ReorderCase& c, std::ostream* os) { *os << c.name; }

class ReorderHint : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderHint, EachFrameShowsItsOwnPictureAtOneProcessorAndAtAll)
{
    const ReorderCase& c = GetParam();
    const std::string source = h264_test::MakeX264Stream(c.source, c.width, c.height, c.pictures,
                                                         "-pix_fmt yuv420p " + c.x264Options, c.filter);
    ASSERT_FALSE(source.empty());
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

} // namespace
