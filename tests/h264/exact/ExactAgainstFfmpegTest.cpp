// Intra x264 streams decoded by lumo-h264dec must give ffmpeg's pictures byte for byte.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/h264/support/H264Material.h"

namespace {

struct ExactCase {
    const char* name;
    int width, height, frames;
    const char* options;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class H264Exact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264Exact, MatchesFfmpeg)
{
    const ExactCase& c = GetParam();
    const std::string stream = h264_test::MakeX264Stream(c.name, c.width, c.height, c.frames, c.options);
    ASSERT_FALSE(stream.empty()) << "could not make " << c.name;
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(stream);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(reference.size(), static_cast<size_t>(c.width) * c.height * 3 / 2 * c.frames);
    const h264_test::RunnerResult run = h264_test::RunDecoder(stream);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, c.width, c.height), -1);
}

// Baseline intra streams: every picture an IDR picture of I_NxN and I_16x16 macroblocks.
constexpr const char* kIntra = "-profile:v baseline -bf 0 -x264-params keyint=1:";

const std::string kOptions[] = {
    std::string(kIntra) + "qp=26",
    std::string(kIntra) + "qp=1",
    std::string(kIntra) + "qp=51",
    std::string(kIntra) + "qp=12",
    std::string(kIntra) + "qp=38:no-deblock=1",
    std::string(kIntra) + "qp=34:deblock=-3,2",
    std::string(kIntra) + "qp=30:deblock=6,-6",
    std::string(kIntra) + "qp=28:slices=4",
    std::string(kIntra) + "qp=28:slices=3:deblock=1,1",
    std::string(kIntra) + "qp=24:constrained-intra=1",
    std::string(kIntra) + "qp=30:chroma-qp-offset=-8",
    std::string(kIntra) + "qp=30:chroma-qp-offset=9",
    std::string(kIntra) + "qp=27",
    std::string(kIntra) + "qp=22:slices=2",
    std::string(kIntra) + "crf=20",
};

const ExactCase kCases[] = {
    {"intra_qp26_176x144", 176, 144, 5, kOptions[0].c_str()},
    {"intra_qp1_176x144", 176, 144, 3, kOptions[1].c_str()},
    {"intra_qp51_176x144", 176, 144, 3, kOptions[2].c_str()},
    {"intra_qp12_352x288", 352, 288, 3, kOptions[3].c_str()},
    {"intra_nodeblock_176x144", 176, 144, 3, kOptions[4].c_str()},
    {"intra_deblock_m3_2_176x144", 176, 144, 3, kOptions[5].c_str()},
    {"intra_deblock_6_m6_176x144", 176, 144, 3, kOptions[6].c_str()},
    {"intra_slices4_352x288", 352, 288, 3, kOptions[7].c_str()},
    {"intra_slices3_deblock_176x144", 176, 144, 3, kOptions[8].c_str()},
    {"intra_constrained_176x144", 176, 144, 3, kOptions[9].c_str()},
    {"intra_chroma_m8_176x144", 176, 144, 3, kOptions[10].c_str()},
    {"intra_chroma_p9_176x144", 176, 144, 3, kOptions[11].c_str()},
    {"intra_odd_100x60", 100, 60, 4, kOptions[12].c_str()},
    {"intra_1920x1080", 1920, 1080, 2, kOptions[13].c_str()},
    {"intra_crf20_320x240", 320, 240, 4, kOptions[14].c_str()},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264Exact, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

} // namespace
