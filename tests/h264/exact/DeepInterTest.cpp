// P and B pictures at 9, 12 and 14 bits (x264 writes 8 and 10 only): x264 streams whose sequence
// parameter set declares the deeper samples. The slices stay valid as they are (the QP range only
// grows downwards), so the pictures exercise inter prediction, weighting and the residual at the
// deeper range; each must decode to ffmpeg's pictures of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"

namespace {

struct DeepCase {
    const char* name;
    int depth;
    std::string options;
    const char* chroma = "yuv420p"; // the source format; the decode has the depth appended
    const char* filter = "";
    int frames = 12;
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name << "_" << c.depth; }

class H264DeepInter : public ::testing::TestWithParam<DeepCase> {};

TEST_P(H264DeepInter, MatchesFfmpeg)
{
    const DeepCase& c = GetParam();
    const std::string source = h264_test::MakeX264Stream(std::string("deep_source_") + c.name, 176, 144, c.frames,
                                                         std::string("-pix_fmt ") + c.chroma + " " + c.options, c.filter);
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> deep =
        h264_test::RewriteUnits(lumo_test::ReadFile(source), [&](const std::vector<uint8_t>& unit, h264_test::ParameterSets&) {
            return (unit[0] & 31) == 7 ? h264_test::RewriteSpsBitDepth(unit, c.depth) : std::vector<uint8_t>{};
        });
    const std::string path = h264_test::Dir() + "/deep_" + c.name + "_" + std::to_string(c.depth) + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, deep));
    const std::string format = std::string(c.chroma) + std::to_string(c.depth) + "le";
    std::remove((path + ".ref." + format + ".yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path, format);
    const size_t pictureBytes = h264_test::PictureBytes(176, 144, format);
    ASSERT_EQ(reference.size(), pictureBytes * c.frames);
    h264_test::ExpectDecodesAs(path, reference, pictureBytes);
}

// Deblocking off: at 14 bits ffmpeg's filter departs from the standard's at high QPs.
constexpr const char* kP = "-profile:v high -bf 0 -x264-params keyint=30:cabac=0:weightp=0:ref=3:partitions=all:no-deblock=1:qp=";
constexpr const char* kB = "-profile:v high -bf 3 -x264-params "
                           "keyint=30:b-pyramid=normal:direct=temporal:weightb=1:ref=3:no-deblock=1:qp=24";
constexpr const char* kFade = "-profile:v high -bf 2 -x264-params keyint=30:cabac=0:weightp=2:ref=2:no-deblock=1:qp=22";
constexpr const char* kAq = "-profile:v high -bf 2 -x264-params keyint=30:crf=20:aq-mode=2:no-deblock=1";
constexpr const char* k422 = "-profile:v high422 -bf 2 -x264-params keyint=30:cabac=0:direct=spatial:no-deblock=1:qp=20";
constexpr const char* k444 = "-profile:v high444 -bf 2 -x264-params keyint=30:weightp=2:no-deblock=1:qp=18";

std::vector<DeepCase> Cases()
{
    std::vector<DeepCase> cases;
    for (const int depth : {9, 12, 14}) {
        cases.push_back({"p_qp20", depth, std::string(kP) + "20"});
        cases.push_back({"p_qp4", depth, std::string(kP) + "4"});
        cases.push_back({"b_cabac", depth, kB});
        cases.push_back({"fade_weighted", depth, kFade, "yuv420p", "fade=in:0:10"});
        cases.push_back({"aq", depth, kAq});
        cases.push_back({"i422_b", depth, k422, "yuv422p"});
        cases.push_back({"i444_b_cabac", depth, k444, "yuv444p"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, H264DeepInter, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DeepCase>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.depth) + "bit";
                         });

} // namespace
