// A recorder whose clock was reset (to 0, to 2000-01-01 as after a lost clock battery, or years
// forward), converted by the built program: one AVI of every picture, no more frames than its
// pictures, a line on standard error naming what was not taken as it stands, and the counter's
// total the frames written. Each frame is ffmpeg's decode of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 176, kHeight = 144, kPictures = 100, kHalf = 50;
constexpr double kMsPerDay = 86400000.0;
constexpr double kJune2025 = 45809.5;   // 2025-06-01 12:00, the recordings' own start
constexpr double kYears30 = 30 * 365.25;

const Codec kCodecs[] = {
    {"h264_bpyramid", "h264",
     "-c:v libx264 -pix_fmt yuv420p -profile:v high -x264-params "
     "keyint=25:min-keyint=25:bframes=3:b-pyramid=normal:scenecut=0 -f h264",
     "-f h264", "h264"},
    {"mpeg4_bb", "m4v", "-c:v mpeg4 -g 25 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f m4v", "-f m4v",
     "mpeg4"},
};

// A recording of the case: the stream's pictures [first, first + count) in stream order, 40 ms
// apart from `start` (a TDateTime), their times from the record `from` on moved by `moved` days
// or, where `to` is set, restamped from `to` on, 40 ms apart; from the record `until` on (the
// clock set right) at their own times again, `later` days on.
struct Piece {
    std::string name;
    int first;
    int count;
    double start;
    int from = -1;
    double moved = 0;
    double to = -1;
    int until = -1;
    double later = 0;
};

// A line of the run about a piece: `before`, the piece's path, `after`.
struct Said {
    std::string before;
    std::string piece;
    std::string after;
};

struct Layout {
    std::string name;
    std::vector<Piece> pieces;
    std::vector<int> order;   // the pieces in the order the run shows them
    std::string avi;          // the AVI, named after the first piece shown
    Said says;
};

const std::string kNotHeld = " after the pictures before it: a gap longer than a day is not held, and its pictures follow the ones before";
const std::string kTwoDaysNotHeld = " comes 2 days 0:00:00.040 after the picture before it: a gap longer than a day is not held, "
                                    "and the pictures from it on follow the ones before";

const Layout kLayouts[] = {
    // The next recording after a restart with the clock at 0: no date, shown 40 ms apart after
    // the recording with times.
    {"clock_reset_to_0",
     {{"m1", 0, kHalf, kJune2025}, {"m2", kHalf, kHalf, 0.0}},
     {0, 1},
     "m1",
     {"None of the 50 records of ", "m2", " has a usable time: its pictures are shown 40 ms apart"}},
    // The same inside one recording: the records after the restart have no date, and follow.
    {"clock_reset_to_0_inside_a_recording",
     {{"m1", 0, kPictures, kJune2025, kHalf, 0, 0.0}},
     {0},
     "m1",
     {"Record 50 of ", "m1", " is out of order: its time is not a date; its picture is shown between the pictures around it"}},
    // Reset mid-recording, to 0 or to 2000-01-01, then set right two days later: alike, the
    // pictures of the reset follow the picture before 40 ms apart, and the time from them to
    // the clock set right is a gap, not held as longer than a day.
    {"clock_reset_to_0_then_set_right",
     {{"m1", 0, kPictures, kJune2025, 34, 0, 0.0, 67, 2.0}},
     {0},
     "m1",
     {"Record 67 of ", "m1", kTwoDaysNotHeld}},
    {"clock_reset_to_2000_then_set_right",
     {{"m1", 0, kPictures, kJune2025, 34, 0, 36526.0, 67, 2.0}},
     {0},
     "m1",
     {"Record 67 of ", "m1", kTwoDaysNotHeld}},
    // The next recording stamped from 2000-01-01 (chosen second): it comes first, and the years
    // to the other are not held: from its last picture (2000-01-01 00:00:01.960) to the other's
    // first (2025-06-01 12:00).
    {"clock_reset_to_2000",
     {{"m1", 0, kHalf, kJune2025}, {"m2", kHalf, kHalf, 36526.0}},
     {1, 0},
     "m2",
     {"Recording ", "m1", " begins 9283 days 11:59:58.040" + kNotHeld}},
    // The clock jumps 30 years forward inside a recording, and between two. The gaps said are the
    // recordings' own: 30 years of 365.25 days and 40 ms from picture 49 to 50, less the 49
    // intervals of the first recording where the second begins after it.
    {"years_forward_inside_a_recording",
     {{"m1", 0, kPictures, kJune2025, kHalf, kYears30}},
     {0},
     "m1",
     {"Record 50 of ", "m1",
      " comes 10957 days 12:00:00.040 after the picture before it: a gap longer than a day is not held, and the "
      "pictures from it on follow the ones before"}},
    {"years_forward_between_recordings",
     {{"m1", 0, kHalf, kJune2025}, {"m2", kHalf, kHalf, kJune2025 + kYears30}},
     {0, 1},
     "m1",
     {"Recording ", "m2", " begins 10957 days 11:59:58.040" + kNotHeld}},
};

struct Case {
    Codec codec;
    Layout layout;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.codec.name << "_" << c.layout.name; }

class ClockReset : public ::testing::TestWithParam<Case> {};

TEST_P(ClockReset, EveryPictureOnceAndALine)
{
    const Case& c = GetParam();
    const fs::path stream = FfmpegStream("clock-reset-" + c.codec.name, c.codec.extension, kPictures, c.codec.encode,
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight));
    const std::vector<BgrPicture> all = DecodeBgr(stream, kWidth, kHeight, c.codec.input);
    ASSERT_EQ(static_cast<int>(all.size()), kPictures);
    const std::vector<int> places = DisplayPlaces(stream, c.codec.input);
    ASSERT_EQ(static_cast<int>(places.size()), kPictures);

    const fs::path folder = CaseFolder("clock-reset-" + c.codec.name + "-" + c.layout.name);
    std::vector<fs::path> indexes;
    for (const Piece& piece : c.layout.pieces) {
        const std::vector<int> times = Steps(piece.count, 40);
        char start[32];
        std::snprintf(start, sizeof start, "%.10f", piece.start);
        const fs::path index = Pack(folder / piece.name, stream, times,
                                    "-c " + c.codec.pack + " --pictures " + std::to_string(piece.first) + ":" +
                                        std::to_string(piece.count),
                                    start);
        ASSERT_TRUE(fs::exists(index));
        for (int r = std::max(piece.from, 0); piece.from >= 0 && r < piece.count; ++r)
            StampTime(index, r,
                      piece.until >= 0 && r >= piece.until ? piece.start + 40.0 * r / kMsPerDay + piece.later
                      : piece.to >= 0                       ? piece.to + 40.0 * (r - piece.from) / kMsPerDay
                                                            : piece.start + 40.0 * r / kMsPerDay + piece.moved);
        indexes.push_back(index);
    }

    const RunResult run = Convert(indexes);
    ASSERT_EQ(run.status, 0) << run.errors;
    const Said& says = c.layout.says;
    EXPECT_NE(run.errors.find(says.before + (folder / says.piece).string() + says.after + "\n"), std::string::npos)
        << run.errors;
    // The counter's total is the frames written: one for each picture.
    const std::vector<std::string> lines = RunLines(run.errors);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Converted frames : 100 of 100") << run.errors;
    EXPECT_EQ(lines.back(), RunSummary(kPictures, 0)) << run.errors;

    // Each piece's pictures in display order, the pieces in the order shown: one frame each.
    std::vector<BgrPicture> pictures;
    for (const int p : c.layout.order) {
        const Piece& piece = c.layout.pieces[static_cast<size_t>(p)];
        std::vector<int> shown(places.begin() + piece.first, places.begin() + piece.first + piece.count);
        std::sort(shown.begin(), shown.end());
        for (const int s : shown)
            pictures.push_back(all[static_cast<size_t>(s)]);
    }
    std::vector<int> expected(kPictures);
    for (int k = 0; k < kPictures; ++k)
        expected[static_cast<size_t>(k)] = k;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / (c.layout.avi + ".avi"), kWidth, kHeight);
    ASSERT_EQ(frames.size(), expected.size()) << run.errors;
    EXPECT_EQ(NearestPictures(frames, pictures), expected) << run.errors;
    EXPECT_GE(LeastPsnr(frames, pictures, expected), 30.0);
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Codec& codec : kCodecs)
        for (const Layout& layout : kLayouts)
            cases.push_back({codec, layout});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codecs, ClockReset, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return info.param.codec.name + "_" + info.param.layout.name;
});

} // namespace
