// 4:4:4 and 4:2:2 x264 streams (CAVLC and CABAC) decoded by lumo-h264dec must give ffmpeg's pictures byte for
// byte. 4:4:4 Cb and Cr are coded, predicted, interpolated and deblocked like luma, with their own
// quantisers and scaling lists; at QP 0 every format takes the lossless transform bypass.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/h264/support/H264Material.h"

namespace {

struct FormatCase {
    const char* name;
    int frames;
    const char* pixelFormat; // the stream's own format, as ffmpeg writes it
    const char* options;     // after -pix_fmt
    const char* filter = "";
};

size_t PictureBytes(const std::string& format) { return h264_test::PictureBytes(176, 144, format); }

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class H264ExactChromaFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(H264ExactChromaFormat, MatchesFfmpeg)
{
    const FormatCase& c = GetParam();
    const std::string options = std::string("-pix_fmt ") + c.pixelFormat + " " + c.options;
    const std::string stream = h264_test::MakeX264Stream(c.name, 176, 144, c.frames, options, c.filter);
    ASSERT_FALSE(stream.empty()) << "could not make " << c.name;
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(stream, c.pixelFormat);
    const size_t pictureBytes = PictureBytes(c.pixelFormat);
    ASSERT_EQ(reference.size(), pictureBytes * c.frames);
    const h264_test::RunnerResult run = h264_test::RunDecoder(stream);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

const FormatCase kCases[] = {
    // 4:4:4 intra: 8x8 and 4x4 transforms, Intra16x16, several quantisers, slices, chroma offsets.
    {"i444_intra_qp26", 3, "yuv444p", "-profile:v high444 -x264-params keyint=1:cabac=0:qp=26"},
    {"i444_intra_qp1", 2, "yuv444p", "-profile:v high444 -x264-params keyint=1:cabac=0:qp=1"},
    {"i444_intra_qp40_slices", 2, "yuv444p",
     "-profile:v high444 -x264-params keyint=1:cabac=0:qp=40:chroma-qp-offset=-5:slices=2"},
    {"i444_intra_4x4_qp20", 2, "yuv444p", "-profile:v high444 -x264-params keyint=1:cabac=0:qp=20:8x8dct=0"},
    {"i444_intra_cqm", 2, "yuv444p", "-profile:v high444 -x264-params keyint=1:cabac=0:qp=24:cqm=jvt"},
    // 4:4:4 inter: every partition, several references, B pictures with both direct modes and weights.
    {"i444_p_partitions", 10, "yuv444p",
     "-profile:v high444 -bf 0 -x264-params keyint=30:cabac=0:ref=3:partitions=all:qp=26"},
    {"i444_defaults", 12, "yuv444p", "-profile:v high444 -x264-params cabac=0"},
    {"i444_fade_temporal", 16, "yuv444p",
     "-profile:v high444 -bf 2 -x264-params keyint=30:cabac=0:weightp=2:direct=temporal:qp=26", "fade=in:0:12"},
    {"i444_b_weightb_slices", 16, "yuv444p",
     "-profile:v high444 -bf 3 -x264-params "
     "keyint=30:cabac=0:weightb=1:b-pyramid=normal:direct=spatial:ref=4:qp=28:slices=3"},
    {"i444_p_cqm", 8, "yuv444p", "-profile:v high444 -bf 2 -x264-params keyint=30:cabac=0:cqm=jvt:qp=24"},
    // More chroma than luma coefficients: the boundary strengths follow luma's coded blocks only.
    {"i444_p_chroma_m12", 8, "yuv444p",
     "-profile:v high444 -bf 0 -x264-params keyint=30:cabac=0:8x8dct=0:qp=34:chroma-qp-offset=-12"},
    {"i444_p_qp16_chroma_p6", 8, "yuv444p",
     "-profile:v high444 -bf 0 -x264-params keyint=30:cabac=0:8x8dct=0:qp=16:chroma-qp-offset=6"},
    // Lossless: QP 0 with the transform bypass, intra (prediction differences undone) and inter.
    {"i444_lossless_intra", 3, "yuv444p", "-profile:v high444 -x264-params keyint=1:cabac=0:qp=0"},
    {"i444_lossless_p", 6, "yuv444p", "-profile:v high444 -bf 0 -x264-params keyint=30:cabac=0:qp=0"},
    {"i422_lossless_p", 6, "yuv422p", "-profile:v high444 -bf 0 -x264-params keyint=30:cabac=0:qp=0"},
    {"i420_lossless_p", 6, "yuv420p", "-profile:v high444 -bf 0 -x264-params keyint=30:cabac=0:qp=0"},
    // 4:2:2 beside them: defaults, low QP intra, a weighted fade with temporal direct.
    {"i422_defaults", 12, "yuv422p", "-profile:v high422 -x264-params cabac=0"},
    {"i422_intra_qp2", 3, "yuv422p", "-profile:v high422 -x264-params keyint=1:cabac=0:qp=2"},
    {"i422_fade_temporal", 16, "yuv422p",
     "-profile:v high422 -bf 2 -x264-params keyint=30:cabac=0:weightp=2:direct=temporal:qp=26", "fade=in:0:12"},
    // The 16-bit sample family.
    {"i444_10bit", 8, "yuv444p10le", "-profile:v high444 -bf 2 -x264-params keyint=30:cabac=0:qp=24"},
    // CABAC: Cb and Cr blocks of 4:4:4 with their own contexts (8x8 blocks with coded_block_flag),
    // 4:2:2 chroma DC of eight coefficients.
    {"c444_intra_8x8", 3, "yuv444p", "-profile:v high444 -x264-params keyint=1:qp=26"},
    {"c444_intra_4x4", 3, "yuv444p", "-profile:v high444 -x264-params keyint=1:qp=22:8x8dct=0"},
    {"c444_intra_qp1", 2, "yuv444p", "-profile:v high444 -x264-params keyint=1:qp=1"},
    {"c444_defaults", 12, "yuv444p", "-profile:v high444"},
    {"c444_fade_temporal", 16, "yuv444p", "-profile:v high444 -bf 2 -x264-params keyint=30:weightp=2:direct=temporal:qp=26",
     "fade=in:0:12"},
    {"c444_b_weightb_slices", 16, "yuv444p",
     "-profile:v high444 -bf 3 -x264-params keyint=30:weightb=1:b-pyramid=normal:ref=4:qp=28:slices=3"},
    {"c444_p_chroma_m12", 8, "yuv444p", "-profile:v high444 -bf 0 -x264-params keyint=30:qp=34:chroma-qp-offset=-12"},
    {"c444_cqm", 8, "yuv444p", "-profile:v high444 -bf 2 -x264-params keyint=30:cqm=jvt:qp=24"},
    {"c444_lossless_intra", 3, "yuv444p", "-profile:v high444 -x264-params keyint=1:qp=0"},
    {"c444_lossless_p", 6, "yuv444p", "-profile:v high444 -bf 0 -x264-params keyint=30:qp=0"},
    {"c444_10bit", 8, "yuv444p10le", "-profile:v high444 -bf 2 -x264-params keyint=30:qp=24"},
    {"c422_intra_qp2", 3, "yuv422p", "-profile:v high422 -x264-params keyint=1:qp=2"},
    {"c422_defaults", 12, "yuv422p", "-profile:v high422"},
    {"c422_fade_temporal", 16, "yuv422p", "-profile:v high422 -bf 2 -x264-params keyint=30:weightp=2:direct=temporal:qp=26",
     "fade=in:0:12"},
    {"c422_lossless_p", 6, "yuv422p", "-profile:v high444 -bf 0 -x264-params keyint=30:qp=0"},
    {"c422_10bit", 8, "yuv422p10le", "-profile:v high422 -bf 2 -x264-params keyint=30:qp=24"},
    {"c420_lossless_p", 6, "yuv420p", "-profile:v high444 -bf 0 -x264-params keyint=30:qp=0"},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264ExactChromaFormat, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

} // namespace
