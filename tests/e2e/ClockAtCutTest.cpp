// A camera's H.264 stream cut into two files, the recorder setting its clock as it started the
// second (back 5 s, a day or 24 years; forward 24 years, a clock reset corrected; reset to 0).
// Where the second file's numbers prove that it goes on from the first (a camera's 16 bits, no
// IDR picture in either file) and the clock stepped back (or the file has no date), so does the
// run, as inside one file: every picture once, each frame ffmpeg's decode of the whole stream
// on the 25 per second grid, as the uncut recording shows them, and the line the step gives
// inside one file. A step forward is a gap the clock shows, which another camera of the same
// settings started later gives with numbers as wide: the second file goes on from none. x264's
// own numbers come round every 96 pictures here, as a file left out, or another day's, could
// give them: they join the second file only where the two files overlap on the clock (set back
// 5 s into a first file of 5.6 s, or of 4.4 s: the second begins 0.6 s before the first and
// ends inside it). A file that goes on from none starts at its own key picture, its line
// counting every picture it does not show (an open group's leading pictures too), and no
// frame is a picture decoded on the other file's. Cut mid-GOP (the second file opens with B
// pictures that refer to the first) and at a key picture that opens no IDR group (the B
// pictures after it refer to the first file).
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/ShownPictures.h"
#include "tests/e2e/StreamPieces.h"
#include "tests/e2e/WideNumberStream.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr double kJanuary2024 = 45292.0;
constexpr double kMsPerDay = 86400000.0;
constexpr double kYears24 = 8766;   // days

const std::string kOpenGop = "keyint=25:bframes=2:open-gop=1:scenecut=0";

struct Step {
    std::string name;
    double days;         // added to the second file's clock; NaN: set to 0 (no date)
    std::string line;    // what the run says of the second file: before its path, after it
    std::string after;
};

const std::string kFollow = ": the pictures after it follow the ones before";

const Step kBack5s {"back_5_s", -5000 / kMsPerDay, "The recorder's clock steps back 0:00:05 at record 0 of ", kFollow};
const Step kSteps[] = {
    kBack5s,
    {"back_a_day", -1, "The recorder's clock steps back 1 day 0:00:00 at record 0 of ", kFollow},
    {"back_24_years", -kYears24, "The recorder's clock steps back 8766 days 0:00:00 at record 0 of ", kFollow},
    {"forward_24_years", kYears24, "Recording ",
     " begins 8766 days 0:00:00.040 after the pictures before it: a gap longer than a day is not held, and its "
     "pictures follow the ones before"},
};

struct Material {
    fs::path stream;
    int count;
    std::vector<BgrPicture> pictures;
    std::string types;
    std::vector<StoredPicture> stored;
};

Material Make(const fs::path& stream, int count)
{
    Material m {stream, count, DecodeBgr(stream, kWidth, kHeight, "-f h264"), TypesInStreamOrder(stream, "-f h264"),
                PicturesInStreamOrder(stream, "-f h264")};
    EXPECT_EQ(static_cast<int>(m.pictures.size()), count);
    EXPECT_EQ(static_cast<int>(m.types.size()), count);
    return m;
}

// Pictures [first, first + count), 40 ms apart from `start` (a TDateTime).
fs::path Piece(const StreamPieces& pieces, const fs::path& base, int first, int count, double start)
{
    return pieces.Pack(base, first, count, test_times::Spaced(count, 40), start);
}

// Each cut with its steps.
using Cuts = std::vector<std::pair<int, std::vector<Step>>>;

// The first file from picture `from` (a key picture) on, cut at each of the cuts, the second
// file's clock set by each of the cut's steps: every picture of ffmpeg's decode from the key
// picture's on, one a frame, as the uncut recording shows them (an open group's pictures shown
// before its key picture need the group before).
void ExpectEveryPictureOnce(const std::string& name, const Material& m, int from, const Cuts& cuts)
{
    const StreamPieces pieces(m.stream, "h264");
    ASSERT_EQ(pieces.Count(), m.count);
    const int keyShown = DisplayPlaces(m.stream, "-f h264").at(static_cast<size_t>(from));
    std::vector<int> expected;
    for (const int k : GridPictures(Steps(m.count - keyShown, 40)))
        expected.push_back(keyShown + k);
    for (const auto& [cut, steps] : cuts)
        for (const Step& step : steps) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " in " + m.types + ", " + step.name);
            const fs::path folder = CaseFolder("clock-cut-" + name + "-" + std::to_string(cut) + "-" + step.name);
            const double second = std::isnan(step.days) ? 0.0 : kJanuary2024 + (cut - from) * 40 / kMsPerDay + step.days;
            const RunResult run = Convert({Piece(pieces, folder / "cam1", from, cut - from, kJanuary2024),
                                           Piece(pieces, folder / "cam2", cut, m.count - cut, second)});
            ASSERT_EQ(run.status, 0) << run.errors;
            EXPECT_NE(run.errors.find(step.line + (folder / "cam2").string() + step.after + "\n"), std::string::npos)
                << run.errors;
            EXPECT_EQ(RunLines(run.errors).back(), RunSummary(static_cast<int>(expected.size()), 0)) << run.errors;
            const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam1.avi", kWidth, kHeight);
            ASSERT_EQ(frames.size(), expected.size()) << run.errors;
            EXPECT_EQ(NearestAround(frames, m.pictures, expected), expected) << run.errors;
            EXPECT_GE(LeastPsnr(frames, m.pictures, expected), 30.0) << run.errors;
        }
}

// The first file from picture `from` (a key picture) on, cut at `cut`, the second file's clock
// set by the step, where the second goes on from none: each file from its own key picture, the
// later on the clock shown one interval after the other's last picture (a gap of years is not
// held), the second's line naming every picture it does not show.
void ExpectEachFromItsOwnKeyPicture(const std::string& name, const Material& m, int from, int cut, const Step& step)
{
    SCOPED_TRACE("cut at " + std::to_string(cut) + " in " + m.types + ", " + step.name + ", no file goes on");
    const StreamPieces pieces(m.stream, "h264");
    const fs::path folder = CaseFolder("clock-cut-apart-" + name + "-" + std::to_string(cut) + "-" + step.name);
    const RunResult run = Convert({Piece(pieces, folder / "cam1", from, cut - from, kJanuary2024),
                                   Piece(pieces, folder / "cam2", cut, m.count - cut,
                                         kJanuary2024 + (cut - from) * 40 / kMsPerDay + step.days)});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find(UnshownLine(folder / "cam2", UnshownOf(m.stored, cut, m.count - cut)) + "\n"),
              std::string::npos)
        << run.errors;
    // Set back, the second file comes first, and the first follows it.
    const bool back = step.days < 0;
    const ShownPiece first {0, from, cut - from, back ? (m.count - cut) * 40.0 : 0};
    const ShownPiece second {0, cut, m.count - cut, back ? 0 : (cut - from) * 40.0};
    const std::vector<int> expected = ShownFrames({m.stored}, {first, second});
    ExpectShownFrames(folder / (back ? "cam2.avi" : "cam1.avi"), kWidth, kHeight, m.pictures, expected, run.errors);
}

TEST(ClockAtCut, AFileGoesOnWhereItsWideNumbersProveItAndTheClockSteppedBack)
{
    constexpr int kPictures = 150;
    const Material m = Make(WideNumberStream("clock-cut-150", kPictures, kOpenGop), kPictures);
    // The first file from the stream's second key picture on: no IDR picture in either file.
    const int from = static_cast<int>(m.types.find('I', 1));
    const int key = static_cast<int>(m.types.find('I', static_cast<size_t>(from) + 50));
    ASSERT_GT(from, 0);
    ASSERT_GT(key, 0);
    std::vector<Step> steps(std::begin(kSteps), std::end(kSteps) - 1);
    // Reset to 0: its records have no date, shown on from the first file's.
    const Step reset {"reset_to_0", std::nan(""), "Record 0 of ",
                      " is out of order: its time is not a date; its picture is shown between the pictures around it"};
    steps.push_back(reset);
    // Every step back mid-GOP; at the key picture, a step back and the reset.
    ExpectEveryPictureOnce("wide", m, from, {{key - 13, steps}, {key, {kSteps[1], reset}}});
    // Forward: another camera's file could follow so.
    ExpectEachFromItsOwnKeyPicture("wide", m, from, key - 13, kSteps[3]);
}

TEST(ClockAtCut, X264sNumbersJoinAFileThatOverlapsTheFirstOnly)
{
    constexpr int kPictures = 200;
    const Material m = Make(FfmpegStream("clock-cut-x264-200", "h264", kPictures,
                                         "-c:v libx264 -pix_fmt yuv420p -x264-params " + kOpenGop + " -f h264"),
                            kPictures);
    // Set back 5 s into the first file's 5.6 s; or, the first file 4.4 s long, to 0.6 s before
    // it begins, the second file of 3.6 s ending inside it.
    ExpectEveryPictureOnce("x264", m, 0, {{140, {kBack5s}}, {110, {kBack5s}}});
    // Otherwise each file from its own key picture.
    for (const Step& step : {kSteps[2], kSteps[3]})
        ExpectEachFromItsOwnKeyPicture("x264", m, 0, 140, step);
}

} // namespace
