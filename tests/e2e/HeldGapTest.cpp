// Two one-second clips 23 h 59 min apart, packed and converted by the built programs with every
// compressor the program offers: the last picture before the gap stays on screen for the day,
// at a few bytes a frame (each frame that repeats it is AVI's empty chunk), so the file stays
// small under a file size limit of 200 MB. The header counts the plan's frames, and ffmpeg's decode
// at 25 a second shows each chosen frame's picture: the first, around and inside the gap, the
// last.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 96, kHeight = 64;
constexpr int kClip = 25;   // pictures of a clip, 40 ms apart
// The second clip begins 23:59:01 after the first: its first picture's frame, and the run's
// frames, up to the second clip's last picture, shown once.
constexpr int kSecondFrame = (23 * 3600 + 59 * 60 + 1) * 25;
constexpr int kFrames = kSecondFrame + kClip;
constexpr uint64_t kCap = uint64_t {200} << 20;

// The frame count in the AVI's stream header, as ffprobe reads it.
int HeaderFrames(const fs::path& avi)
{
    const RunResult r = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "
                              + Quote(avi.string()));
    int frames = -1;
    return r.status == 0 && std::sscanf(r.output.c_str(), "%d", &frames) == 1 ? frames : -1;
}

// The picture of the stream (two clips of kClip) that frame f shows.
int PictureAt(int f)
{
    if (f < kClip)
        return f;
    return f < kSecondFrame ? kClip - 1 : kClip + (f - kSecondFrame);
}

class HeldGap : public ::testing::TestWithParam<std::string> {};

TEST_P(HeldGap, CostsAFewBytesAFrameAndShowsThePictureBefore)
{
    // An IDR picture at 0 and at 25: each clip starts at a key picture of its own.
    const fs::path stream = H264Stream("held-gap", 2 * kClip, "keyint=25:min-keyint=25", "96x64");
    const fs::path folder = CaseFolder("held-gap-" + GetParam());
    const std::vector<int> times = Steps(kClip, 40);
    const fs::path first = Pack(folder / "a", stream, times, "-c h264 --pictures 0:25", "2024-01-01 00:00:00");
    const fs::path second = Pack(folder / "b", stream, times, "-c h264 --pictures 25:25", "2024-01-01 23:59:01");
    ASSERT_TRUE(fs::exists(first) && fs::exists(second));

    const RunResult run = Convert({ second, first }, GetParam(), "", kCap);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<std::string> lines = RunLines(run.errors);
    ASSERT_GE(lines.size(), 2u) << run.errors;
    // The counter counts every frame, held ones too.
    EXPECT_EQ(lines[lines.size() - 2], "Converted frames : " + std::to_string(kFrames) + " of " + std::to_string(kFrames));
    EXPECT_EQ(lines.back(), RunSummary(kFrames, 0));

    const fs::path avi = folder / "a.avi";
    ASSERT_TRUE(fs::exists(avi));
    EXPECT_LT(fs::file_size(avi), kCap);
    EXPECT_EQ(HeaderFrames(avi), kFrames);
    // ffprobe's decode gives only the pictures stored whole; the last is the run's last frame.
    EXPECT_EQ(CountFrames(avi), kFrames);
    EXPECT_EQ(FrameRate(avi), "25/1");

    const std::vector<int> chosen = { 0, 1, kClip - 1, kClip, kClip + 1, 45000, 45001, 1000000,
                                      kSecondFrame - 1, kSecondFrame, kSecondFrame + 1, kFrames - 1 };
    std::string select;
    std::vector<int> expected;
    for (int f : chosen) {
        select += (select.empty() ? "select=" : "+") + std::string("eq(n\\,") + std::to_string(f) + ")";
        expected.push_back(PictureAt(f));
    }
    const std::vector<BgrPicture> frames = DecodeBgr(avi, kWidth, kHeight, "", select);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-f h264");
    ASSERT_EQ(pictures.size(), static_cast<size_t>(2 * kClip));
    EXPECT_EQ(NearestPictures(frames, pictures), expected);
    // The lossy compressors at their default quality keep this small, detailed picture at about
    // 27 dB; anything else (grey, another picture, a broken one) falls far below.
    const bool lossless = GetParam() == "uncompressed" || GetParam() == "ffv1";
    EXPECT_GT(LeastPsnr(frames, pictures, expected), lossless ? 30.0 : 22.0);
}

INSTANTIATE_TEST_SUITE_P(Compressors, HeldGap, ::testing::Values("uncompressed", "mjpeg", "ffv1", "mpeg4", "h264"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
