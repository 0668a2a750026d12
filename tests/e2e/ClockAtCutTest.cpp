// A camera's H.264 stream cut into two files, the recorder setting its clock as it started the
// second (back 5 s, a day or 24 years; forward 24 years, a clock reset corrected): the
// second file's numbers go on from the first's, and so does the run, as inside one file. Every
// picture once, each frame ffmpeg's decode of the whole stream on the 25 per second grid, the
// same frames as the uncut recording, and the line the step gives inside one file. Cut mid-GOP
// (the second file opens with B pictures that refer to the first) and at a key picture that
// opens no IDR group (the B pictures after it refer to the first file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/StreamPieces.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96, kPictures = 75;
constexpr double kJanuary2024 = 45292.0;
constexpr double kMsPerDay = 86400000.0;
constexpr double kYears24 = 8766;   // days

const Codec kCodec {"h264_open_gop", "h264",
                    "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:bframes=2:open-gop=1:scenecut=0 -f h264",
                    "-f h264", "h264"};

struct Step {
    std::string name;
    double days;         // added to the second file's clock
    std::string line;    // what the run says of the second file: before its path, after it
    std::string after;
};

const std::string kFollow = ": the pictures after it follow the ones before";

const Step kSteps[] = {
    {"back_5_s", -5000 / kMsPerDay, "The recorder's clock steps back 0:00:05 at record 0 of ", kFollow},
    {"back_a_day", -1, "The recorder's clock steps back 1 day 0:00:00 at record 0 of ", kFollow},
    {"back_24_years", -kYears24, "The recorder's clock steps back 8766 days 0:00:00 at record 0 of ", kFollow},
    {"forward_24_years", kYears24, "Recording ",
     " begins 8766 days 0:00:00.040 after the pictures before it: a gap longer than a day is not held, and its "
     "pictures follow the ones before"},
};

TEST(ClockAtCut, TheSecondFileGoesOnAsItsStreamSays)
{
    const Codec& codec = kCodec;
    const fs::path stream = FfmpegStream("clock-cut-" + codec.name, codec.extension, kPictures, codec.encode);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    const std::string types = TypesInStreamOrder(stream, codec.input);
    ASSERT_EQ(static_cast<int>(types.size()), kPictures);
    const StreamPieces pieces(stream, codec.pack);
    ASSERT_EQ(pieces.Count(), kPictures);
    std::vector<int> expected(kPictures);
    for (int k = 0; k < kPictures; ++k)
        expected[static_cast<size_t>(k)] = k;

    // Pictures [first, first + count), 40 ms apart from `start` (a TDateTime).
    const auto piece = [&](const fs::path& base, int first, int count, double start) {
        return pieces.Pack(base, first, count, test_times::Spaced(count, 40), start);
    };
    const fs::path whole = CaseFolder("clock-cut-whole");
    const RunResult uncut = Convert({piece(whole / "cam", 0, kPictures, kJanuary2024)});
    ASSERT_EQ(uncut.status, 0) << uncut.errors;
    const std::vector<BgrPicture> uncutFrames = DecodeBgr(whole / "cam.avi", kWidth, kHeight);
    ASSERT_EQ(NearestPictures(uncutFrames, pictures), expected);

    const size_t key = types.find('I', 1);
    ASSERT_NE(key, std::string::npos) << types;
    for (const int cut : {37, static_cast<int>(key)})
        for (const Step& step : kSteps) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " in " + types + ", " + step.name);
            const fs::path folder = CaseFolder("clock-cut-" + std::to_string(cut) + "-" + step.name);
            const RunResult run =
                Convert({piece(folder / "cam1", 0, cut, kJanuary2024),
                         piece(folder / "cam2", cut, kPictures - cut, kJanuary2024 + cut * 40 / kMsPerDay + step.days)});
            ASSERT_EQ(run.status, 0) << run.errors;
            EXPECT_NE(run.errors.find(step.line + (folder / "cam2").string() + step.after + "\n"), std::string::npos)
                << run.errors;
            EXPECT_EQ(RunLines(run.errors).back(), RunSummary(kPictures, 0)) << run.errors;
            const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam1.avi", kWidth, kHeight);
            ASSERT_EQ(frames.size(), uncutFrames.size()) << run.errors;
            EXPECT_EQ(NearestPictures(frames, pictures), expected);
            int differing = 0;
            for (size_t f = 0; f < frames.size(); ++f)
                differing += frames[f] != uncutFrames[f];
            EXPECT_EQ(differing, 0);
        }
}

} // namespace
