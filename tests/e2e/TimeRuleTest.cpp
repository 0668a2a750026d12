// Every picture at its own record's time: recordings of each codec made with ffmpeg and x264,
// converted by the built program in scripted mode, and each AVI frame compared with ffmpeg's
// decode of the same stream in display order placed on the 25 per second grid.
#include <gtest/gtest.h>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96, kPictures = 12;

struct Rate {
    std::string name;
    std::vector<int> timesMs;
};

const Codec kCodecs[] = {
    {"jpeg", "mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 -f mjpeg", "-f mjpeg", "mjpeg"},
    {"mpeg4_ip", "m4v", "-c:v mpeg4 -g 6 -bf 0 -q:v 4 -f m4v", "-f m4v", "mpeg4"},
    {"mpeg4_b", "m4v", "-c:v mpeg4 -g 6 -bf 2 -q:v 4 -f m4v", "-f m4v", "mpeg4"},
    {"mpeg4_xvid", "m4v", "-c:v libxvid -g 6 -bf 0 -q:v 4 -f m4v", "-f m4v", "mpeg4"},
    {"h263", "h263", "-c:v h263 -g 6 -q:v 4 -f h263", "-f h263", "h263"},
    {"mpeg2_ip", "m2v", "-c:v mpeg2video -g 6 -bf 0 -q:v 4 -f mpeg2video", "-f mpegvideo", "mpeg2"},
    {"mpeg2_b", "m2v", "-c:v mpeg2video -g 6 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo", "mpeg2"},
    {"h264_ip", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params bframes=0:keyint=6:scenecut=0 -f h264",
     "-f h264", "h264"},
    {"h264_bpyramid", "h264",
     "-c:v libx264 -pix_fmt yuv420p -profile:v high -x264-params bframes=3:b-pyramid=normal:keyint=12:scenecut=0 "
     "-f h264",
     "-f h264", "h264"},
};

const Rate kRates[] = {
    {"25_a_second", Steps(kPictures, 40)},
    {"one_a_second", Steps(kPictures, 1000)},
    // None on the grid, some sharing a frame.
    {"irregular", {0, 53, 66, 239, 332, 545, 578, 711, 1124, 1197, 1250, 1263}},
};

struct Case {
    Codec codec;
    Rate rate;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.codec.name << "_" << c.rate.name; }

class TimeRule : public ::testing::TestWithParam<Case> {};

TEST_P(TimeRule, EachPictureIsShownFromItsOwnRecordsTime)
{
    const Case& c = GetParam();
    const fs::path stream = FfmpegStream("time-" + c.codec.name, c.codec.extension, kPictures, c.codec.encode);
    ASSERT_TRUE(fs::exists(stream));
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, c.codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);

    const fs::path folder = CaseFolder("time-" + c.codec.name + "-" + c.rate.name);
    const fs::path index = Pack(folder / "cam", stream, c.rate.timesMs, "-c " + c.codec.pack);
    ASSERT_TRUE(fs::exists(index));
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<int> shown = NearestPictures(DecodeBgr(folder / "cam.avi", kWidth, kHeight), pictures);
    // Starts with the first picture, ends with the last, each on its own time.
    EXPECT_EQ(shown, GridPictures(c.rate.timesMs));
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Codec& codec : kCodecs)
        for (const Rate& rate : kRates)
            cases.push_back({codec, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codecs, TimeRule, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return info.param.codec.name + "_" + info.param.rate.name;
});

// A few records around half an hour without a picture (two then one, two then two, one then
// one; in one recording or two), at 25 and at one picture a second: the half hour is a gap,
// held, never taken for a step of the clock, whatever spacing so few records seem to show.
// Each frame is ffmpeg's decode of its picture, on the grid, first and last included.
struct ShortLayout {
    std::string name;
    std::vector<std::vector<int>> files;   // each recording's record times, ms from one start
};

void PrintTo(const ShortLayout& c, std::ostream* os) { *os << c.name; }

class ShortRecording : public ::testing::TestWithParam<ShortLayout> {};

TEST_P(ShortRecording, HoldsHalfAnHourAsAGap)
{
    const ShortLayout& c = GetParam();
    constexpr int kSide = 16;
    // Small pictures, each of another hue: some 45,000 frames of them.
    const fs::path stream = FfmpegStream("short-intra", "h264", 4, "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=1 -f h264",
                                         std::to_string(kSide) + "x" + std::to_string(kSide), "hue=h=90*n");
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kSide, kSide, "-f h264");
    ASSERT_EQ(pictures.size(), 4u);

    const fs::path folder = CaseFolder("short-" + c.name);
    std::vector<fs::path> indexes;
    std::vector<int> times;
    for (size_t f = 0; f < c.files.size(); ++f) {
        const std::vector<int>& file = c.files[f];
        indexes.push_back(Pack(folder / ("cam" + std::to_string(f)), stream, file,
                               "-c h264 --pictures " + std::to_string(times.size()) + ":" + std::to_string(file.size())));
        ASSERT_TRUE(fs::exists(indexes.back()));
        times.insert(times.end(), file.begin(), file.end());
    }
    const RunResult run = Convert(indexes);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("The recorder's clock steps"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("out of order"), std::string::npos) << run.errors;

    const std::vector<int> expected = GridPictures(times);
    EXPECT_EQ(RunLines(run.errors).back(), RunSummary(static_cast<int>(expected.size()), 0)) << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam0.avi", kSide, kSide);
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_EQ(NearestPictures(frames, std::vector<BgrPicture>(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(times.size()))),
              expected);
}

const ShortLayout kShortLayouts[] = {
    {"two_then_one_25_a_second", {{0, 40, 1800040}}},
    {"two_then_two_one_a_second", {{0, 1000, 1801000, 1802000}}},
    {"one_then_one_25_a_second", {{0, 1800000}}},
    {"two_then_one_in_two_recordings_one_a_second", {{0, 1000}, {1801000}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ShortRecording, ::testing::ValuesIn(kShortLayouts),
                         [](const auto& info) { return info.param.name; });

// Chosen together, the recording named last but recorded first converts first, and the AVI
// is named after it.
TEST(RecordingOrder, RecordingsAreConvertedInTheOrderOfTheirTimesNotTheirNames)
{
    const char* const encode = "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 -f mjpeg";
    const fs::path early = FfmpegStream("order-early", "mjpeg", 3, encode);
    const fs::path late = FfmpegStream("order-late", "mjpeg", 3, encode, "128x96", "negate");
    std::vector<BgrPicture> pictures = DecodeBgr(early, kWidth, kHeight, "-f mjpeg");
    const std::vector<BgrPicture> latePictures = DecodeBgr(late, kWidth, kHeight, "-f mjpeg");
    pictures.insert(pictures.end(), latePictures.begin(), latePictures.end());
    ASSERT_EQ(pictures.size(), 6u);

    const fs::path folder = CaseFolder("recording-order");
    const fs::path zearly = Pack(folder / "Zearly", early, {0, 1000, 2000}, "-c mjpeg", "2024-01-01 10:00:00");
    const fs::path blate = Pack(folder / "Blate", late, {0, 1000, 2000}, "-c mjpeg", "2024-01-01 10:00:05");
    const RunResult run = Convert({blate, zearly});
    ASSERT_EQ(run.status, 0) << run.output;

    EXPECT_FALSE(fs::exists(folder / "Blate.avi"));
    const fs::path avi = folder / "Zearly.avi";
    ASSERT_TRUE(fs::exists(avi));
    EXPECT_EQ(NearestPictures(DecodeBgr(avi, kWidth, kHeight), pictures),
              GridPictures({0, 1000, 2000, 5000, 6000, 7000}));
}

// Recordings chosen from two folders: each is read from its own folder, also where the other
// folder holds a recording of the same name, and the AVI goes next to the earliest.
TEST(RecordingOrder, RecordingsInTwoFoldersAreEachReadFromTheirOwn)
{
    const char* const encode = "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 -f mjpeg";
    const fs::path early = FfmpegStream("order-early", "mjpeg", 3, encode);
    const fs::path late = FfmpegStream("order-late", "mjpeg", 3, encode, "128x96", "negate");
    const fs::path other = FfmpegStream("order-other", "mjpeg", 3, encode, "128x96", "hflip");
    // The early recording's pictures, the late one's, then those of the same-named one beside the late.
    std::vector<BgrPicture> pictures;
    for (const fs::path& stream : {early, late, other}) {
        const std::vector<BgrPicture> decoded = DecodeBgr(stream, kWidth, kHeight, "-f mjpeg");
        ASSERT_EQ(decoded.size(), 3u);
        pictures.insert(pictures.end(), decoded.begin(), decoded.end());
    }

    for (const bool sameNameBesideTheLate : {false, true}) {
        SCOPED_TRACE(sameNameBesideTheLate ? "a recording of the same name beside the late one" : "");
        const fs::path folder = CaseFolder(std::string("two-folders") + (sameNameBesideTheLate ? "-same-name" : ""));
        fs::create_directories(folder / "f1");
        fs::create_directories(folder / "f2");
        const fs::path a = Pack(folder / "f1" / "a", late, {0, 1000, 2000}, "-c mjpeg", "2024-01-01 10:00:05");
        const fs::path b = Pack(folder / "f2" / "b", early, {0, 1000, 2000}, "-c mjpeg", "2024-01-01 10:00:00");
        if (sameNameBesideTheLate) {
            ASSERT_TRUE(fs::exists(Pack(folder / "f1" / "b", other, {0, 1000, 2000}, "-c mjpeg", "2024-01-01 10:00:00")));
        }
        ASSERT_TRUE(fs::exists(a) && fs::exists(b));
        const RunResult run = Convert({a, b});
        ASSERT_EQ(run.status, 0) << run.output;

        EXPECT_FALSE(fs::exists(folder / "f1" / "a.avi"));
        EXPECT_FALSE(fs::exists(folder / "f1" / "b.avi"));
        const fs::path avi = folder / "f2" / "b.avi";
        ASSERT_TRUE(fs::exists(avi));
        EXPECT_EQ(NearestPictures(DecodeBgr(avi, kWidth, kHeight), pictures),
                  GridPictures({0, 1000, 2000, 5000, 6000, 7000}));
    }
}

} // namespace
