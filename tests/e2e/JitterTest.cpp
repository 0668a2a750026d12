// Arrival times that jitter: a camera recording 25 pictures a second whose records carry the
// times they arrived at, up to 15 ms early or late. Every picture gets a frame of its own, in
// order, at most one frame after its time, against ffmpeg's decode of the same stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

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
    const fs::path folder = CaseFolder("jitter-" + c.codec.name);
    const fs::path index = Pack(folder / "cam", stream, times, "-c " + c.codec.pack);
    ASSERT_TRUE(fs::exists(index));
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;

    const std::vector<int> shown = NearestPictures(DecodeBgr(folder / "cam.avi", kWidth, kHeight), pictures);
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

} // namespace
