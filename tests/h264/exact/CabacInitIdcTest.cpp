// CABAC slices with cabac_init_idc 1 and 2. x264 writes only cabac_init_idc 0, so these streams
// (in data/) carry x264's P and B slices with their bins coded again from the other columns'
// initial states: Main profile streams for column 1, High profile streams with the 8x8 transform
// for column 2, at QP 12, 30, 45 and 51 and over a weighted fade with temporal direct. Each must
// decode to ffmpeg's pictures of the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/h264/support/H264Material.h"

namespace {

class H264CabacInitIdc : public ::testing::TestWithParam<const char*> {};

TEST_P(H264CabacInitIdc, MatchesFfmpeg)
{
    // A copy in the test data folder, so that the reference decode is kept beside it there.
    const std::string path = h264_test::Dir() + "/" + GetParam() + ".264";
    ASSERT_TRUE(h264_test::WriteFile(
        path, lumo_test::ReadFile(std::string(LUMO_SOURCE_DIR) + "/tests/h264/exact/data/" + GetParam() + ".264")));
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    ASSERT_FALSE(reference.empty());
    const size_t pictureBytes = 176 * 144 * 3 / 2;
    ASSERT_EQ(reference.size() % pictureBytes, 0u);
    const h264_test::RunnerResult run = h264_test::RunDecoder(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264CabacInitIdc,
                         ::testing::Values("cabac_init_idc1_qp12", "cabac_init_idc1_qp30", "cabac_init_idc1_qp45",
                                           "cabac_init_idc1_qp51", "cabac_init_idc1_fade", "cabac_init_idc2_qp12",
                                           "cabac_init_idc2_qp30", "cabac_init_idc2_qp45", "cabac_init_idc2_qp51",
                                           "cabac_init_idc2_fade"));

} // namespace
