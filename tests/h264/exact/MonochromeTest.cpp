// Monochrome streams through lumo-h264dec: each picture is ffmpeg's gray decode of the luma plane
// followed by two 4:2:0-sized chroma planes at mid-grey, whatever the frame buffers held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/h264/support/H264Material.h"

namespace {

constexpr int kWidth = 176, kHeight = 144;
constexpr size_t kLumaBytes = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kPictureBytes = kLumaBytes * 3 / 2;

// The number of pictures of out (from byte offset `from`) that differ from the gray reference
// luma planes or whose chroma is not mid-grey; -1 when the sizes do not match.
long MonochromeMismatches(const std::vector<uint8_t>& out, size_t from, const std::vector<uint8_t>& luma)
{
    const size_t frames = luma.size() / kLumaBytes;
    if (out.size() != from + frames * kPictureBytes)
        return -1;
    long bad = 0;
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* picture = out.data() + from + f * kPictureBytes;
        const bool lumaSame = std::equal(picture, picture + kLumaBytes, luma.begin() + f * kLumaBytes);
        const bool grey = std::all_of(picture + kLumaBytes, picture + kPictureBytes, [](uint8_t v) { return v == 128; });
        bad += (lumaSame && grey) ? 0 : 1;
    }
    return bad;
}

struct GrayCase {
    const char* name;
    int frames;
    const char* options; // after -pix_fmt gray
    const char* filter = "";
};

void PrintTo(const GrayCase& c, std::ostream* os) { *os << c.name; }

class H264ExactGray : public ::testing::TestWithParam<GrayCase> {};

TEST_P(H264ExactGray, LumaMatchesFfmpegAndChromaIsMidGrey)
{
    const GrayCase& c = GetParam();
    const std::string stream =
        h264_test::MakeX264Stream(c.name, kWidth, kHeight, c.frames, std::string("-pix_fmt gray ") + c.options, c.filter);
    ASSERT_FALSE(stream.empty()) << "could not make " << c.name;
    const std::vector<uint8_t> luma = h264_test::FfmpegRaw(stream, "gray");
    ASSERT_EQ(luma.size(), kLumaBytes * c.frames);
    const h264_test::RunnerResult run = h264_test::RunDecoder(stream);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(MonochromeMismatches(run.output, 0, luma), 0);
}

const GrayCase kCases[] = {
    {"gray_defaults", 12, "-profile:v high -x264-params cabac=0"},
    {"gray_intra_qp2", 3, "-profile:v high -x264-params keyint=1:cabac=0:qp=2"},
    {"gray_p_slices", 10, "-profile:v high -bf 0 -x264-params keyint=30:cabac=0:ref=3:partitions=all:qp=30:slices=2"},
    {"gray_fade_temporal", 16, "-profile:v high -bf 2 -x264-params keyint=30:cabac=0:weightp=2:direct=temporal:qp=26",
     "fade=in:0:12"},
    {"gray_lossless_p", 6, "-profile:v high444 -bf 0 -x264-params keyint=30:cabac=0:qp=0"},
    {"gray_cabac_defaults", 12, "-profile:v high"},
    {"gray_cabac_lossless_p", 6, "-profile:v high444 -bf 0 -x264-params keyint=30:qp=0"},
    {"gray_intra_qp24", 3, "-profile:v high -x264-params keyint=1:cabac=0:qp=24"},
    {"gray_cabac_b", 8, "-profile:v high -x264-params bframes=2"},
    // MBAFF frames (pairs of field or frame macroblocks) from an interlaced pattern.
    {"gray_mbaff_intra", 3, "-profile:v high -x264-params keyint=1:interlaced=1:tff=1:cabac=0",
     "tinterlace=mode=interleave_top"},
    {"gray_mbaff_b", 6, "-profile:v high -x264-params interlaced=1:bff=1:bframes=2", "tinterlace=mode=interleave_bottom"},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264ExactGray, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GrayCase>& info) { return std::string(info.param.name); });

// Colour pictures first, then a monochrome sequence of the same size: the frame buffers that held
// colour chroma are reused, and the monochrome pictures must still come out with grey chroma.
TEST(H264ExactGraySwitch, MonochromeAfterColourHasNoStaleChroma)
{
    const int frames = 4;
    const std::string colour = h264_test::MakeX264Stream(
        "switch_colour", kWidth, kHeight, frames, "-profile:v high -bf 0 -x264-params keyint=30:cabac=0:qp=24");
    const std::string gray = h264_test::MakeX264Stream(
        "switch_gray", kWidth, kHeight, frames, "-pix_fmt gray -profile:v high -bf 0 -x264-params keyint=30:cabac=0:qp=24");
    ASSERT_FALSE(colour.empty());
    ASSERT_FALSE(gray.empty());
    std::vector<uint8_t> both = lumo_test::ReadFile(colour);
    const std::vector<uint8_t> second = lumo_test::ReadFile(gray);
    both.insert(both.end(), second.begin(), second.end());
    const std::string joined = h264_test::Dir() + "/switch_colour_then_gray.264";
    ASSERT_TRUE(h264_test::WriteFile(joined, both));
    const std::vector<uint8_t> colourReference = h264_test::FfmpegRaw(colour);
    const std::vector<uint8_t> luma = h264_test::FfmpegRaw(gray, "gray");
    ASSERT_EQ(colourReference.size(), kPictureBytes * frames);
    ASSERT_EQ(luma.size(), kLumaBytes * frames);
    const h264_test::RunnerResult run = h264_test::RunDecoder(joined);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_GE(run.output.size(), colourReference.size());
    EXPECT_TRUE(std::equal(colourReference.begin(), colourReference.end(), run.output.begin()));
    EXPECT_EQ(MonochromeMismatches(run.output, colourReference.size(), luma), 0);
}

} // namespace
