// 4:4:4 x264 streams (High 4:4:4 Predictive, CAVLC) decoded by lumo-h264dec must give ffmpeg's
// pictures byte for byte: Cb and Cr coded, predicted, interpolated and deblocked like luma, with
// their own quantisers, scaling lists and, at QP 0, the lossless transform bypass.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/h264/support/H264Material.h"

namespace {

struct Case444 {
    const char* name;
    int frames;
    const char* options; // after -pix_fmt and -profile:v
    const char* filter = "";
    bool tenBit = false;
};

void PrintTo(const Case444& c, std::ostream* os) { *os << c.name; }

class H264Exact444 : public ::testing::TestWithParam<Case444> {};

TEST_P(H264Exact444, MatchesFfmpeg)
{
    const Case444& c = GetParam();
    const int width = 176, height = 144;
    const std::string format = c.tenBit ? "yuv444p10le" : "yuv444p";
    const std::string options = "-pix_fmt " + format + " -profile:v high444 " + c.options;
    const std::string stream = h264_test::MakeX264Stream(c.name, width, height, c.frames, options, c.filter);
    ASSERT_FALSE(stream.empty()) << "could not make " << c.name;
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(stream, format);
    const size_t pictureBytes = static_cast<size_t>(width) * height * 3 * (c.tenBit ? 2 : 1);
    ASSERT_EQ(reference.size(), pictureBytes * c.frames);
    const h264_test::RunnerResult run = h264_test::RunDecoder(stream);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

const Case444 kCases[] = {
    // Intra: 8x8 and 4x4 transforms, Intra16x16, several quantisers, slices, chroma offsets.
    {"i444_intra_qp26", 3, "-x264-params keyint=1:cabac=0:qp=26"},
    {"i444_intra_qp1", 2, "-x264-params keyint=1:cabac=0:qp=1"},
    {"i444_intra_qp40_slices", 2, "-x264-params keyint=1:cabac=0:qp=40:chroma-qp-offset=-5:slices=2"},
    {"i444_intra_4x4_qp20", 2, "-x264-params keyint=1:cabac=0:qp=20:8x8dct=0"},
    {"i444_intra_cqm", 2, "-x264-params keyint=1:cabac=0:qp=24:cqm=jvt"},
    // Inter: every partition, several references, B pictures with both direct modes and weights.
    {"i444_p_partitions", 10, "-bf 0 -x264-params keyint=30:cabac=0:ref=3:partitions=all:qp=26"},
    {"i444_defaults", 12, "-x264-params cabac=0"},
    {"i444_fade_temporal", 16, "-bf 2 -x264-params keyint=30:cabac=0:weightp=2:direct=temporal:qp=26", "fade=in:0:12"},
    {"i444_b_weightb_slices", 16,
     "-bf 3 -x264-params keyint=30:cabac=0:weightb=1:b-pyramid=normal:direct=spatial:ref=4:qp=28:slices=3"},
    {"i444_p_cqm", 8, "-bf 2 -x264-params keyint=30:cabac=0:cqm=jvt:qp=24"},
    // More chroma than luma coefficients: the boundary strengths follow luma's coded blocks only.
    {"i444_p_chroma_m12", 8, "-bf 0 -x264-params keyint=30:cabac=0:8x8dct=0:qp=34:chroma-qp-offset=-12"},
    {"i444_p_qp16_chroma_p6", 8, "-bf 0 -x264-params keyint=30:cabac=0:8x8dct=0:qp=16:chroma-qp-offset=6"},
    // Lossless: QP 0 with the transform bypass, intra (prediction differences) and inter.
    {"i444_lossless_intra", 3, "-x264-params keyint=1:cabac=0:qp=0"},
    {"i444_lossless_p", 6, "-bf 0 -x264-params keyint=30:cabac=0:qp=0"},
    // 16-bit sample family.
    {"i444_10bit", 8, "-bf 2 -x264-params keyint=30:cabac=0:qp=24", "", true},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264Exact444, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case444>& info) { return std::string(info.param.name); });

} // namespace
