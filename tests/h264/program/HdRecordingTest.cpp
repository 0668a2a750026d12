// A 1920x1080 recording of x264 at its defaults (3 references and a B pyramid: the decoder's
// picture buffer fills with references and pictures waiting to go out) through the program with
// the framework decoder, at 25 and at 1 picture a second: each AVI frame shows its own picture of
// ffmpeg's decode of the stream, in display order, the first and the last included. The same for
// a stream whose pictures wait for a full buffer of 16 frames, at one processor and at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/EachFrameItsOwnPicture.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 24;
// Pictures are compared at a twelfth of their area: enough to tell each from every other.
constexpr int kWidth = 480, kHeight = 270;

// The stream through the program with the framework decoder.
void ExpectEachFrameItsOwnPicture(const std::string& stream, int pictures, int width, int height, int stepMs,
                                  const std::string& caseName, const std::string& compressor,
                                  const std::string& extra = "")
{
    setenv("LUMO_TEST_PROGRAM", "lumo2avi-switched", 1);
    e2e::ExpectEachFrameItsOwnPicture({stream, stream, pictures, width, height, stepMs, caseName, compressor, extra});
    unsetenv("LUMO_TEST_PROGRAM");
}

class H264HdRecording : public ::testing::TestWithParam<int> {};

TEST_P(H264HdRecording, EachFrameShowsItsOwnPicture)
{
    const int stepMs = GetParam();
    // The stream of the decoder's own test of this size (made once for both).
    const std::string stream = h264_test::MakeX264Stream("sizes_defaults_1080p", 1920, 1080, kPictures,
                                                         "-pix_fmt yuv420p -crf 45", "noise=alls=20:allf=t");
    ASSERT_FALSE(stream.empty());
    // Compressed: a second's frames of one picture cost next to nothing.
    ExpectEachFrameItsOwnPicture(stream, kPictures, kWidth, kHeight, stepMs, "h264-umc-hd-" + std::to_string(stepMs),
                                 "mpeg4");
}

// Small pictures at level 6.2 without the reorder hint: the buffer takes 16 frames, and a picture
// goes out only once it is full, 16 records after its own or more, behind the decoding threads
// (as many as there are processors, at most four) a few records more. Every record's picture is
// still awaited, not given up, at one processor and at all.
TEST(H264FullBufferRecording, EachFrameShowsItsOwnPictureAtOneProcessorAndAtAll)
{
    constexpr int kSmallPictures = 40;
    const std::string source = h264_test::MakeX264Stream("umc_level62_b_176x144", 176, 144, kSmallPictures,
                                                         "-pix_fmt yuv420p -x264-params level=6.2:bframes=3:ref=4");
    ASSERT_FALSE(source.empty());
    const std::string stream = h264_test::Dir() + "/umc_level62_b_no_reorder_hint.264";
    ASSERT_TRUE(h264_test::WriteFile(stream, h264_test::WithoutReorderHint(lumo_test::ReadFile(source))));
    for (const bool one : {true, false}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        ExpectEachFrameItsOwnPicture(stream, kSmallPictures, 176, 144, 40,
                                     std::string("h264-umc-full-buffer-") + (one ? "one" : "all"), "uncompressed",
                                     one ? "taskset -c 0" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, H264HdRecording, ::testing::Values(40, 1000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 40 ? std::string("25_a_second") : std::string("one_a_second");
                         });

} // namespace
