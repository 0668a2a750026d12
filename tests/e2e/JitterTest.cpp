// Arrival times that jitter: a camera recording 25 pictures a second whose records carry the
// times they arrived at, up to 15 ms early or late. Every picture gets a frame of its own, in
// order, at most one frame after its time, against ffmpeg's decode of the same stream. A camera of
// 30 a second shows a picture of its own on every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96;

// 40 ms apart, each from 15 ms early to 15 ms late (spread evenly over the range, in no
// pattern a grid would follow); the first on its own time.
std::vector<int> JitteredTimes(int count)
{
    std::vector<int> times;
    for (int k = 0; k < count; ++k)
        times.push_back(k == 0 ? 0 : 40 * k + (k * 7919 % 31) - 15);
    return times;
}

struct JitterCase {
    Codec codec;
    int pictures;
};

void PrintTo(const JitterCase& c, std::ostream* os) { *os << c.codec.name; }

class Jitter : public ::testing::TestWithParam<JitterCase> {};

TEST_P(Jitter, EveryPictureGetsAFrameOfItsOwn)
{
    const JitterCase& c = GetParam();
    const fs::path stream = FfmpegStream("jitter-" + c.codec.name, c.codec.extension, c.pictures, c.codec.encode);
    ASSERT_TRUE(fs::exists(stream));
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, c.codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), c.pictures);

    const std::vector<int> times = JitteredTimes(c.pictures);
    const StreamConversion conversion = ConvertStream("jitter-" + c.codec.name, stream, times, "-c " + c.codec.pack);
    ASSERT_TRUE(Converted(conversion));

    const std::vector<int> shown = NearestPictures(DecodeBgr(conversion.avi, kWidth, kHeight), pictures);
    EXPECT_EQ(shown, GridPictures(times));
    // Said without the rule: every picture, in order, the last once, and no frame more than the
    // last picture's own frame and one.
    EXPECT_EQ(std::set<int>(shown.begin(), shown.end()).size(), static_cast<size_t>(c.pictures));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_LE(static_cast<int>(shown.size()), (times.back() + 39) / 40 + 2);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NE(shown[shown.size() - 2], shown.back());
}

const JitterCase kCases[] = {
    {{"h264_bpyramid", "h264",
      "-c:v libx264 -pix_fmt yuv420p -profile:v high -x264-params bframes=3:b-pyramid=normal:keyint=25:scenecut=0 "
      "-f h264",
      "-f h264", "h264"},
     300},
    {{"mpeg4_b", "m4v", "-c:v mpeg4 -g 25 -bf 2 -q:v 4 -f m4v", "-f m4v", "mpeg4"}, 300},
    {{"jpeg", "mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 -f mjpeg", "-f mjpeg", "mjpeg"}, 200},
    {{"mpeg2_b", "m2v", "-c:v mpeg2video -g 25 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo", "mpeg2"}, 200},
    {{"h263", "h263", "-c:v h263 -g 25 -q:v 4 -f h263", "-f h263", "h263"}, 200},
};

INSTANTIATE_TEST_SUITE_P(Codecs, Jitter, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.codec.name; });

// A camera of 30 pictures a second: picture k at 100 k / 3 ms (whole ms), moved by
// (7919 k mod (2 j + 1)) - j ms for a jitter of j ms; the first on its own time. The same times
// as an expression of ffmpeg's setpts filter (N the picture's place in display order).
std::vector<int> ThirtyPerSecond(int count, int jitterMs)
{
    std::vector<int> times;
    for (int k = 0; k < count; ++k)
        times.push_back(k == 0 ? 0 : 100 * k / 3 + k * 7919 % (2 * jitterMs + 1) - jitterMs);
    return times;
}

std::string ThirtyPerSecondPts(int jitterMs)
{
    const std::string j = std::to_string(jitterMs);
    return "setpts=if(N\\,floor(100*N/3)+mod(N*7919\\," + std::to_string(2 * jitterMs + 1) + ")-" + j
           + "\\,0)/(1000*TB)";
}

struct FasterCase {
    Codec codec;
    int jitterMs;
};

void PrintTo(const FasterCase& c, std::ostream* os) { *os << c.codec.name << " jitter " << c.jitterMs << " ms"; }

class FasterCamera : public ::testing::TestWithParam<FasterCase> {};

// 300 pictures over 10 s, 250 frames: a picture of its own on every frame, each from its slot or
// the frame after (the rule), and between the pictures ffmpeg's fps filter shows on that frame
// and the one before (the filter rounding up: from a picture's time on, as the grid shows it).
TEST_P(FasterCamera, EveryFrameShowsAPictureOfItsOwn)
{
    const FasterCase& c = GetParam();
    constexpr int kPictures = 300;
    const fs::path stream = FfmpegStream("jitter-" + c.codec.name, c.codec.extension, kPictures, c.codec.encode);
    ASSERT_TRUE(fs::exists(stream));
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, c.codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    const std::vector<int> byFilter = NearestPictures(
        DecodeBgr(stream, kWidth, kHeight, c.codec.input, ThirtyPerSecondPts(c.jitterMs) + ",fps=25:round=up"),
        pictures);
    ASSERT_GE(byFilter.size(), 250u);

    const std::vector<int> times = ThirtyPerSecond(kPictures, c.jitterMs);
    ASSERT_TRUE(std::is_sorted(times.begin(), times.end()));
    const std::string name = "faster-" + c.codec.name + "-" + std::to_string(c.jitterMs);
    const StreamConversion conversion = ConvertStream(name, stream, times, "-c " + c.codec.pack);
    ASSERT_TRUE(Converted(conversion));

    const std::vector<int> shown = NearestPictures(DecodeBgr(conversion.avi, kWidth, kHeight), pictures);
    EXPECT_EQ(shown, GridPictures(times));
    ASSERT_GE(shown.size(), 250u);
    EXPECT_LE(shown.size(), 252u) << "no drift";
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), kPictures - 1);
    EXPECT_NE(shown[shown.size() - 2], shown.back()) << "the last picture once";
    for (size_t f = 1; f < shown.size(); ++f) {
        EXPECT_GT(shown[f], shown[f - 1]) << "frame " << f << " repeats the picture before";
        if (f < byFilter.size()) {
            EXPECT_LE(shown[f], byFilter[f]) << "frame " << f << " shows a picture before its time";
            EXPECT_GE(shown[f], byFilter[f - 1]) << "frame " << f << " shows a picture more than a frame late";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, FasterCamera,
                         ::testing::Values(FasterCase {kCases[0].codec, 15}, FasterCase {kCases[0].codec, 0},
                                           FasterCase {kCases[1].codec, 15}),
                         [](const auto& info) {
                             return info.param.codec.name + "_jitter" + std::to_string(info.param.jitterMs);
                         });

} // namespace
