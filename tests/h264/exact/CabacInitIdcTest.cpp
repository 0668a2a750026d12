// CABAC slices with cabac_init_idc 1 and 2. The streams in data/ carry x264's P and B slices with
// their bins coded again from the other columns' initial states: Main profile streams for column 1,
// High profile streams with the 8x8 transform for column 2, at QP 12, 30, 45 and 51 and over a
// weighted fade with temporal direct. x264 itself writes column 1 when asked (cabac-idc=1): those
// streams, with the 8x8 transform in progressive, MBAFF, 10-bit, 4:2:2 and 4:4:4 pictures, are
// made at test time. Each must decode to ffmpeg's pictures of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264Material.h"
#include "tests/h264/support/H264TraceHeaders.h"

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

using h264_test::ExactCase;

class H264CabacInitIdcOne : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264CabacInitIdcOne, EightByEightTransformMatchesFfmpeg)
{
    const ExactCase& c = GetParam();
    const std::string stream = h264_test::MakeX264Stream(c.name, c.width, c.height, c.frames, c.options, c.filter);
    ASSERT_FALSE(stream.empty());
    // Every P and B slice takes column 1, and the picture parameter sets allow the 8x8 transform.
    const std::vector<long> types = h264_test::TracedValues(stream, "slice_type");
    const std::vector<long> idc = h264_test::TracedValues(stream, "cabac_init_idc");
    const std::vector<long> transform = h264_test::TracedValues(stream, "transform_8x8_mode_flag");
    const auto interSlices = std::count_if(types.begin(), types.end(), [](long t) { return t % 5 == 0 || t % 5 == 1; });
    ASSERT_GT(interSlices, 0);
    EXPECT_EQ(static_cast<long>(idc.size()), interSlices);
    EXPECT_TRUE(std::all_of(idc.begin(), idc.end(), [](long v) { return v == 1; }));
    ASSERT_FALSE(transform.empty());
    EXPECT_TRUE(std::all_of(transform.begin(), transform.end(), [](long v) { return v == 1; }));
    h264_test::ExpectMatchesFfmpeg(c);
}

constexpr const char* kIdcOne[] = {
    "-profile:v high -x264-params cabac-idc=1",
    "-profile:v high -x264-params cabac-idc=1:qp=12:bframes=3:b-pyramid=normal",
    "-profile:v high -x264-params cabac-idc=1:weightp=2:weightb=1:direct=temporal:ref=3",
    "-profile:v high -x264-params cabac-idc=1:interlaced=1:tff=1",
    "-profile:v high -x264-params cabac-idc=1:interlaced=1:bff=1:qp=20:direct=temporal",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params cabac-idc=1",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params cabac-idc=1:interlaced=1:tff=1",
    "-profile:v high422 -pix_fmt yuv422p -x264-params cabac-idc=1:qp=18",
    "-profile:v high444 -pix_fmt yuv444p -x264-params cabac-idc=1:qp=16",
    "-profile:v high444 -pix_fmt yuv444p10le -x264-params cabac-idc=1:interlaced=1:tff=1",
};

INSTANTIATE_TEST_SUITE_P(
    X264, H264CabacInitIdcOne,
    ::testing::Values(ExactCase{"idc1_high_352x288", 352, 288, 20, kIdcOne[0]},
                      ExactCase{"idc1_qp12_pyramid_176x144", 176, 144, 10, kIdcOne[1]},
                      ExactCase{"idc1_weighted_fade_352x288", 352, 288, 16, kIdcOne[2], "yuv420p", "fade=in:0:12"},
                      ExactCase{"idc1_mbaff_tff_352x288", 352, 288, 12, kIdcOne[3], "yuv420p", h264_test::kWeaveTopFirst},
                      ExactCase{"idc1_mbaff_bff_352x288", 352, 288, 12, kIdcOne[4], "yuv420p", h264_test::kWeaveBottomFirst},
                      ExactCase{"idc1_high10_352x288", 352, 288, 12, kIdcOne[5], "yuv420p10le"},
                      ExactCase{"idc1_high10_mbaff_352x288", 352, 288, 10, kIdcOne[6], "yuv420p10le",
                                h264_test::kWeaveTopFirst},
                      ExactCase{"idc1_422_176x144", 176, 144, 12, kIdcOne[7], "yuv422p"},
                      ExactCase{"idc1_444_176x144", 176, 144, 12, kIdcOne[8], "yuv444p"},
                      ExactCase{"idc1_444_10_mbaff_176x144", 176, 144, 10, kIdcOne[9], "yuv444p10le",
                                h264_test::kWeaveTopFirst}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

} // namespace
