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
// pictures near it do. The layouts are chosen so that something tells: where nothing would, the
// file would start afresh (the plan's table holds that case).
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

class RepeatedHour : public ::testing::TestWithParam<Layout> {};

TEST_P(RepeatedHour, EveryPictureOfBothPassesIsShownNoneDecodedOnTheOther)
{
    const Layout& l = GetParam();
    const fs::path streams[2] = {
        FfmpegStream("hour-a-" + l.name, l.codec.extension, kPictures, l.codec.encode),
        FfmpegStream("hour-b-" + l.name, l.codec.extension, kPictures, l.secondEncode, "128x96", "negate")};
    std::vector<BgrPicture> pictures = DecodeBgr(streams[0], kWidth, kHeight, l.codec.input);
    const std::vector<BgrPicture> second = DecodeBgr(streams[1], kWidth, kHeight, l.codec.input);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
    ASSERT_EQ(second.size(), static_cast<size_t>(kPictures));
    pictures.insert(pictures.end(), second.begin(), second.end());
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
            char name[32];
            std::snprintf(name, sizeof name, "DVR-%s", Clock(startMs + 20).substr(11).c_str());
            std::string base = name;
            std::replace(base.begin(), base.end(), ':', '-');
            files.push_back(Pack(folder / base, streams[pass], times,
                                 "-c " + l.codec.pack + " --pictures " + std::to_string(first) + ":" + std::to_string(count),
                                 Clock(startMs)));
            ASSERT_TRUE(fs::exists(files.back()));
        }
    }
    // Chosen in the order of their names.
    std::sort(files.begin(), files.end());
    const RunResult run = Convert(files);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("starts afresh"), std::string::npos) << run.errors;
    fs::path avi;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".avi")
            avi = entry.path();
    ASSERT_FALSE(avi.empty()) << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(avi, kWidth, kHeight);
    ASSERT_GE(frames.size(), pictures.size());
    const std::vector<int> shown = NearestPictures(frames, pictures);

    // Every picture of both passes, each pass's in order, one pass after the other.
    EXPECT_EQ(std::set<int>(shown.begin(), shown.end()).size(), pictures.size());
    int back = 0, switches = 0;
    for (size_t f = 1; f < shown.size(); ++f) {
        const bool samePass = shown[f] / kPictures == shown[f - 1] / kPictures;
        switches += samePass ? 0 : 1;
        back += samePass && shown[f] < shown[f - 1] ? 1 : 0;
    }
    EXPECT_EQ(back, 0);
    EXPECT_EQ(switches, 1);
    // No frame decoded on the other pass's pictures, first and last included.
    EXPECT_GE(LeastPsnr(frames, pictures, shown), 30.0) << run.errors;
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
