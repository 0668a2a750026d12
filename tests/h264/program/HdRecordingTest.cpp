// A 1920x1080 recording of x264 at its defaults (3 references and a B pyramid: the decoder's
// picture buffer fills with references and pictures waiting to go out) through the program with
// the framework decoder, at 25 and at 1 picture a second: each AVI frame shows its own picture of
// ffmpeg's decode of the stream, in display order, the first and the last included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264Material.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 24;
// Pictures are compared at a twelfth of their area: enough to tell each from every other.
constexpr int kWidth = 480, kHeight = 270;

class H264HdRecording : public ::testing::TestWithParam<int> {};

TEST_P(H264HdRecording, EachFrameShowsItsOwnPicture)
{
    const int stepMs = GetParam();
    // The stream of the decoder's own test of this size (made once for both).
    const std::string stream = h264_test::MakeX264Stream("sizes_defaults_1080p", 1920, 1080, kPictures,
                                                         "-pix_fmt yuv420p -crf 45", "noise=alls=20:allf=t");
    ASSERT_FALSE(stream.empty());
    const std::string scale = "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight);
    const std::vector<e2e::BgrPicture> pictures = e2e::DecodeBgr(stream, kWidth, kHeight, "-f h264", scale);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);

    const fs::path folder = e2e::CaseFolder("h264-umc-hd-" + std::to_string(stepMs));
    const std::vector<int> times = e2e::Steps(kPictures, stepMs);
    const fs::path index = e2e::Pack(folder / "cam", stream, times);
    ASSERT_TRUE(fs::exists(index));
    setenv("LUMO_TEST_PROGRAM", "lumo2avi-switched", 1);
    // Compressed: a second's frames of one picture cost next to nothing.
    const e2e::RunResult run = e2e::Convert({index}, "mpeg4");
    unsetenv("LUMO_TEST_PROGRAM");
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<e2e::BgrPicture> frames = e2e::DecodeBgr(folder / "cam.avi", kWidth, kHeight, "", scale);
    const std::vector<int> expected = e2e::GridPictures(times);
    EXPECT_EQ(e2e::NearestPictures(frames, pictures), expected);
    if (frames.size() == expected.size()) {
        EXPECT_GT(e2e::LeastPsnr(frames, pictures, expected), 30.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, H264HdRecording, ::testing::Values(40, 1000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 40 ? std::string("25_a_second") : std::string("one_a_second");
                         });

} // namespace
