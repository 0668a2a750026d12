// The repeated hour's two passes of a camera in one folder, as a recorder that names its files by
// local time leaves them: 250 pictures of each pass at 25 a second, arrival times jittering by up
// to 15 ms, the first pass cut every 48 pictures and the second every 120, so that at 02:00:00
// (picture 240) both passes begin a file mid-GOP a few ms apart. Chosen together, every picture
// of both passes is shown, each pass's in order, and no picture is decoded on the other pass's:
// every frame against ffmpeg's decode of its own pass's stream, first and last included.
//
// In one layout the passes' GOPs lie differently (the picture numbers tell the files apart,
// their times within 2 ms cannot); in another they lie alike (the numbers cannot) and the
// passes lie 10 ms apart, within the jitter: no single gap at the seam tells them, all the
// pictures near it do. In a last one nothing tells, and no picture is decoded on a guess.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96, kPictures = 250, kIntervalMs = 40;
constexpr int kCut[2] = {48, 120};
// The picture at 02:00:00.000.
constexpr int kAtTwo = 240;

struct Layout {
    std::string name;
    Codec codec;                // both passes' coding, the first pass's encoder options
    std::string secondEncode;   // the second pass's encoder options
    int phaseMs[2];
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// Up to 15 ms early or late, in no pattern a grid would follow.
int Jitter(int pass, int k) { return ((k + 1) * 7919 + pass * 104729) % 31 - 15; }

// "2024-10-27 hh:mm:ss.zzz" of ms after midnight.
std::string Clock(int ms)
{
    char text[40];
    std::snprintf(text, sizeof text, "2024-10-27 %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

// Both passes packed into one folder and converted, chosen in the order of their names: ffmpeg's
// decode of each pass's stream (the first pass's pictures, then the second's), the run and the
// AVI's frames.
struct Converted {
    std::vector<BgrPicture> pictures;
    RunResult run;
    std::vector<BgrPicture> frames;
};

void ConvertPasses(const Layout& l, Converted& c)
{
    const fs::path streams[2] = {
        FfmpegStream("hour-a-" + l.name, l.codec.extension, kPictures, l.codec.encode),
        FfmpegStream("hour-b-" + l.name, l.codec.extension, kPictures, l.secondEncode, "128x96", "negate")};
    c.pictures = DecodeBgr(streams[0], kWidth, kHeight, l.codec.input);
    const std::vector<BgrPicture> second = DecodeBgr(streams[1], kWidth, kHeight, l.codec.input);
    ASSERT_EQ(c.pictures.size(), static_cast<size_t>(kPictures));
    ASSERT_EQ(second.size(), static_cast<size_t>(kPictures));
    c.pictures.insert(c.pictures.end(), second.begin(), second.end());
    // Both passes' files from 02:00:00 start mid-GOP.
    for (const fs::path& stream : streams) {
        const std::string types = TypesInStreamOrder(stream, l.codec.input);
        ASSERT_EQ(types.size(), static_cast<size_t>(kPictures));
        ASSERT_NE(types[kAtTwo], 'I') << types;
    }

    const fs::path folder = CaseFolder("repeated-hour-" + l.name);
    const int atTwoMs = 2 * 3600000;
    std::vector<fs::path> files;
    for (int pass = 0; pass < 2; ++pass) {
        for (int first = 0; first < kPictures; first += kCut[pass]) {
            const int count = std::min(kCut[pass], kPictures - first);
            // The file's start lies 20 ms before its first picture, so that no time falls before it.
            const int startMs = atTwoMs + (first - kAtTwo) * kIntervalMs + l.phaseMs[pass] - 20;
            std::vector<int> times;
            for (int k = first; k < first + count; ++k)
                times.push_back(20 + (k - first) * kIntervalMs + Jitter(pass, k));
            std::string base = "DVR-" + Clock(startMs + 20).substr(11);
            std::replace(base.begin(), base.end(), ':', '-');
            files.push_back(Pack(folder / base, streams[pass], times,
                                 "-c " + l.codec.pack + " --pictures " + std::to_string(first) + ":" + std::to_string(count),
                                 Clock(startMs)));
            ASSERT_TRUE(fs::exists(files.back()));
        }
    }
    std::sort(files.begin(), files.end());
    c.run = Convert(files);
    ASSERT_EQ(c.run.status, 0) << c.run.errors;
    fs::path avi;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".avi")
            avi = entry.path();
    ASSERT_FALSE(avi.empty()) << c.run.errors;
    c.frames = DecodeBgr(avi, kWidth, kHeight);
}

class RepeatedHour : public ::testing::TestWithParam<Layout> {};

TEST_P(RepeatedHour, EveryPictureOfBothPassesIsShownNoneDecodedOnTheOther)
{
    Converted c;
    ASSERT_NO_FATAL_FAILURE(ConvertPasses(GetParam(), c));
    EXPECT_EQ(c.run.errors.find("starts afresh"), std::string::npos) << c.run.errors;
    ASSERT_GE(c.frames.size(), c.pictures.size());
    const std::vector<int> shown = NearestPictures(c.frames, c.pictures);

    // Every picture of both passes, each pass's in order, one pass after the other.
    EXPECT_EQ(std::set<int>(shown.begin(), shown.end()).size(), c.pictures.size());
    int back = 0, switches = 0;
    for (size_t f = 1; f < shown.size(); ++f) {
        const bool samePass = shown[f] / kPictures == shown[f - 1] / kPictures;
        switches += samePass ? 0 : 1;
        back += samePass && shown[f] < shown[f - 1] ? 1 : 0;
    }
    EXPECT_EQ(back, 0);
    EXPECT_EQ(switches, 1);
    // No frame decoded on the other pass's pictures, first and last included.
    EXPECT_GE(LeastPsnr(c.frames, c.pictures, shown), 30.0) << c.run.errors;
}

// The passes 1 ms apart and their GOPs alike: nothing tells which file from 02:00:00 goes on
// from which pass. Neither is decoded on a guess: each starts afresh at its first key picture
// (they hold none, so their pictures are not shown), each with a line naming both passes'
// files before it, and no frame is built on the other pass's pictures.
TEST(RepeatedHourAlike, NoPictureIsDecodedOnAGuess)
{
    const Layout alike {"h264_alike",
                        {"h264_alike", "h264",
                         "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:min-keyint=50:bframes=0:scenecut=0 -f h264",
                         "-f h264", "h264"},
                        "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:min-keyint=50:bframes=0:scenecut=0 -f h264",
                        {0, 1}};
    Converted c;
    ASSERT_NO_FATAL_FAILURE(ConvertPasses(alike, c));
    const std::vector<std::string> lines = RunLines(c.run.errors);
    const auto afresh = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("starts afresh at its first key picture: it cannot be told whether it continues") !=
                   std::string::npos &&
               line.find("DVR-01-59-58.080") != std::string::npos && line.find("DVR-01-59-55.201") != std::string::npos;
    });
    EXPECT_EQ(afresh, 2) << c.run.errors;
    // Each pass's pictures up to 02:00:00, every one, none built on the other pass's.
    const std::vector<int> shown = NearestPictures(c.frames, c.pictures);
    std::set<int> expected;
    for (int k = 0; k < kAtTwo; ++k) {
        expected.insert(k);
        expected.insert(kPictures + k);
    }
    EXPECT_EQ(std::set<int>(shown.begin(), shown.end()), expected);
    EXPECT_GE(LeastPsnr(c.frames, c.pictures, shown), 30.0) << c.run.errors;
}

const Layout kLayouts[] = {
    {"h264_gops_apart",
     {"h264_gops_apart", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:min-keyint=50:bframes=2:scenecut=0 -f h264",
      "-f h264", "h264"},
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=44:min-keyint=44:bframes=2:scenecut=0 -f h264",
     {0, 2}},
    {"h264_phases_apart",
     {"h264_phases_apart", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:min-keyint=50:bframes=0:scenecut=0 -f h264",
      "-f h264", "h264"},
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:min-keyint=50:bframes=0:scenecut=0 -f h264",
     {0, 10}},
    {"mpeg2_gops_apart",
     {"mpeg2_gops_apart", "m2v", "-c:v mpeg2video -g 25 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo", "mpeg2"},
     "-c:v mpeg2video -g 18 -bf 2 -q:v 4 -f mpeg2video",
     {0, 3}},
};

INSTANTIATE_TEST_SUITE_P(Codecs, RepeatedHour, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return info.param.name; });

} // namespace
