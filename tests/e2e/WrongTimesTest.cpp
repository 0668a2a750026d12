// A wrong time decides where a picture is shown, never whether it is decoded. Recordings whose
// times step back, glitch, come in display order, overlap or vary in rate, converted by the
// built program: every picture of the intact payloads appears, in order, at its own time or the
// time the rule gives it (a step back taken out, a glitch between its neighbours, an
// overlapping recording after the time reached), and each AVI frame is ffmpeg's decode of the
// stream on the 25 per second grid, the first and last picture included.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 176, kHeight = 144, kPictures = 100;
constexpr int kLongerPictures = 120;   // the stream of the cases that need more
constexpr int kHourMs = 3600000;

const Codec kCodecs[] = {
    {"h264_bpyramid", "h264",
     "-c:v libx264 -pix_fmt yuv420p -profile:v high -x264-params "
     "keyint=25:min-keyint=25:bframes=3:b-pyramid=normal:scenecut=0 -f h264",
     "-f h264", "h264"},
    // IBBP, closed GOPs.
    {"mpeg4_bb", "m4v", "-c:v mpeg4 -g 25 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f m4v", "-f m4v",
     "mpeg4"},
    // IBBBP, closed GOPs.
    {"mpeg4_bbb", "m4v", "-c:v mpeg4 -g 25 -bf 3 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f m4v", "-f m4v",
     "mpeg4"},
    // IBBP, closed GOPs.
    {"mpeg2_bb", "m2v", "-c:v mpeg2video -g 25 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f mpeg2video",
     "-f mpegvideo", "mpeg2"},
};

// One recording of the case: the stream's pictures [first, first + count) in stream order, each
// record with its time (ms from 2024-01-01 00:00:00), records whose time is set to day 0, and
// the record from which on its clock was reset to 0 (30 December 1899 00:00, 40 ms apart).
struct Piece {
    int first;
    std::vector<int> timesMs;
    std::vector<int> day0 = {};
    int resetFrom = -1;
};

// What the case packs, and the times the rule shows the pictures at (ms, in stream order).
struct Layout {
    std::vector<Piece> pieces;
    std::vector<int> shownMs;
    std::string says = {};    // a line the run writes, the recording's name after it
    std::string never = {};   // words no line of the run says
    int sayer = 0;            // the recording `says` names
    // Pictures [from, to) in stream order are not shown: a stream started afresh at `to`.
    int unshownFrom = 0, unshownTo = 0;
};

struct Pattern {
    std::string name;
    int pictures;
    int stepMs;   // of the stream's own clock
    // places: each picture's place in display order, by stream order; types: I, P, B.
    Layout (*make)(const std::vector<int>& places, const std::string& types);
};

std::vector<int> Moved(std::vector<int> times, int from, int byMs)
{
    for (size_t k = static_cast<size_t>(from); k < times.size(); ++k)
        times[k] += byMs;
    return times;
}

// Display-order stamps from a clock that steps by `byMs` at the first B picture shown from 48
// on: the records stored around it are stamped on both sides of the step.
Layout DisplayStampsStepped(const std::vector<int>& places, const std::string& types, int byMs, const std::string& way)
{
    int stored = 0;
    while (stored < kPictures && !(types[static_cast<size_t>(stored)] == 'B' && places[static_cast<size_t>(stored)] >= 48))
        ++stored;
    const int at = places[static_cast<size_t>(stored)];
    std::vector<int> times, shown;
    int first = -1;   // the first record stored stamped after the step
    for (int k = 0; k < kPictures; ++k) {
        const int p = places[static_cast<size_t>(k)];
        shown.push_back(40 * p);
        times.push_back(40 * p + (p >= at ? byMs : 0));
        if (p >= at && first < 0)
            first = k;
    }
    return Layout {{{0, times}}, shown,
                   "The recorder's clock steps " + way + " 1:00:00 at record " + std::to_string(first) + " of "};
}

Layout StepBack(int pictures, int stepMs, int at, int byMs)
{
    return {{{0, Moved(Steps(pictures, stepMs), at, -byMs)}}, Steps(pictures, stepMs)};
}

// One camera's pictures 40 ms apart, their records' times as given, cut into files before the
// pictures `cuts`: shown at the camera's own spacing.
Layout CutInto(const std::vector<int>& times, std::vector<int> cuts)
{
    Layout layout {{}, Steps(static_cast<int>(times.size()), 40)};
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(static_cast<int>(times.size()));
    for (size_t k = 0; k + 1 < cuts.size(); ++k)
        layout.pieces.push_back({cuts[k], std::vector<int>(times.begin() + cuts[k], times.begin() + cuts[k + 1])});
    return layout;
}

// Case 7: records 20 ms to 1 s apart (about 0.2 s on average), the interval before record 40 a
// whole second.
std::vector<int> VariableRate(int pictures)
{
    const int intervals[] = {20, 40, 180, 60, 500, 20, 120, 300, 80, 40, 260, 20, 700, 60, 100};
    std::vector<int> times {0};
    for (int k = 1; k < pictures; ++k)
        times.push_back(times.back() + (k == 40 ? 1000 : intervals[k % 15]));
    return times;
}

const Pattern kPatterns[] = {
    // Case 1: the clock steps back (end of daylight saving, a time correction).
    {"step_back_an_hour", kPictures, 40, [](const auto&, const auto&) { return StepBack(kPictures, 40, 50, kHourMs); }},
    {"step_back_3_6_s", kPictures, 40, [](const auto&, const auto&) { return StepBack(kPictures, 40, 50, 3600); }},
    {"step_back_an_hour_at_one_picture_a_second", 40, 1000,
     [](const auto&, const auto&) { return StepBack(40, 1000, 20, kHourMs); }},
    // Case 2a: a record stamped between the first two.
    {"record_5_stamped_20_ms", kPictures, 40,
     [](const auto&, const auto&) {
         std::vector<int> times = Steps(kPictures, 40);
         times[5] = 20;
         return Layout {{{0, times}}, Steps(kPictures, 40)};
     }},
    // Case 2b: the key picture at 50 stamped with day 0, index and data alike.
    {"key_picture_stamped_day_0", kPictures, 40,
     [](const auto&, const std::string& types) {
         const int key = static_cast<int>(types.find('I', 45));
         return Layout {{{0, Steps(kPictures, 40), {key}}}, Steps(kPictures, 40)};
     }},
    // Case 3: stamped with the pictures' display times, as RTP time stamps give.
    {"display_order_stamps", kPictures, 40,
     [](const std::vector<int>& places, const auto&) {
         std::vector<int> times;
         for (int p : places)
             times.push_back(40 * p);
         return Layout {{{0, times}}, times};
     }},
    // The same stamps, the clock reset to 0 right after the B picture shown last before an
    // anchor stored ahead of it: the records with no date follow the latest picture shown,
    // and no picture takes the time of another.
    {"display_order_stamps_clock_reset_to_0", kPictures, 40,
     [](const std::vector<int>& places, const std::string& types) {
         int reset = 50;
         const auto shownBeforeAnAnchor = [&](int k) {
             return types[static_cast<size_t>(k)] == 'B' &&
                    std::find(places.begin(), places.begin() + k, places[static_cast<size_t>(k)] + 1) != places.begin() + k;
         };
         while (reset < kPictures && !shownBeforeAnAnchor(reset - 1))
             ++reset;
         std::vector<int> times;
         for (int p : places)
             times.push_back(40 * p);
         times.resize(kPictures);
         const int reached = *std::max_element(times.begin(), times.begin() + reset);
         std::vector<int> shown(times.begin(), times.begin() + reset);
         for (int k = reset; k < kPictures; ++k)
             shown.push_back(reached + 40 * (k - reset + 1));
         return Layout {{{0, times, {}, reset}}, shown, {}, "The recorder's clock steps"};
     }},
    // Display-order stamps from a clock that steps back an hour at a B picture near the middle:
    // the records stored around it are stamped on both sides of the step.
    {"display_order_stamps_step_back_an_hour_at_a_b_picture", kPictures, 40,
     [](const std::vector<int>& places, const std::string& types) {
         return DisplayStampsStepped(places, types, -kHourMs, "back");
     }},
    // The same forward (the start of daylight saving): taken out like the step back.
    {"display_order_stamps_step_forward_an_hour_at_a_b_picture", kPictures, 40,
     [](const std::vector<int>& places, const std::string& types) {
         return DisplayStampsStepped(places, types, kHourMs, "forward");
     }},
    // The clock steps forward an hour between records 59 and 60: the pictures after it follow
    // on, no hour of one picture held.
    {"step_forward_an_hour", kLongerPictures, 40,
     [](const auto&, const auto&) {
         return Layout {{{0, Moved(Steps(kLongerPictures, 40), 60, kHourMs)}}, Steps(kLongerPictures, 40),
                        "The recorder's clock steps forward 1:00:00 at record 60 of "};
     }},
    // A camera whose rate changes from 40 to 100 ms, then a clean step back of 1 s: measured at
    // the spacing there, it is named as the clock made it, and no record is out of order.
    {"rate_change_then_step_back_1_s", kLongerPictures, 40,
     [](const auto&, const auto&) {
         std::vector<int> shown = Steps(80, 40);
         for (int k = 80; k < kLongerPictures; ++k)
             shown.push_back(shown.back() + 100);
         return Layout {{{0, Moved(shown, 92, -1000)}}, shown,
                        "The recorder's clock steps back 0:00:01 at record 92 of ", "out of order"};
     }},
    // The same stamps, the recording cut at stored records 35, 74 and 80: each file's earliest
    // picture follows the previous file's latest one, so the pieces convert as the whole.
    {"display_order_stamps_cut_at_35_74_80", kPictures, 40,
     [](const std::vector<int>& places, const auto&) {
         std::vector<int> times;
         for (int p : places)
             times.push_back(40 * p);
         return CutInto(times, {35, 74, 80});
     }},
    // Case 5: the second recording begins 1 s into the 2 s of the first; it is shown after it.
    {"overlapping_recordings", kPictures, 40,
     [](const auto&, const std::string& types) {
         const int cut = static_cast<int>(types.find('I', 45));
         return Layout {{{0, Steps(cut, 40)}, {cut, Steps(kPictures - cut, 40, 1000)}}, Steps(kPictures, 40)};
     }},
    // A camera's files cut across the end of daylight saving: its clock steps back an hour at
    // picture 40; the second file, beginning before the first on the clock, goes on from it.
    {"daylight_saving_then_a_cut", kPictures, 40,
     [](const auto&, const auto&) { return CutInto(Moved(Steps(kPictures, 40), 40, -kHourMs), {70}); }},
    // The same cut right at the step.
    {"daylight_saving_at_a_cut", kPictures, 40,
     [](const auto&, const auto&) { return CutInto(Moved(Steps(kPictures, 40), 40, -kHourMs), {40}); }},
    // The start of daylight saving right at a cut mid-GOP: the next file begins an hour after
    // the first ends, its times go on from it, and the hour is taken out. A file an hour long
    // left out would show the same: short of numbers that prove the stream goes on, the next
    // file starts afresh at its key picture, its pictures before it not shown.
    {"start_of_daylight_saving_at_a_cut", kLongerPictures, 40,
     [](const auto&, const std::string& types) {
         Layout layout = CutInto(Moved(Steps(kLongerPictures, 40), 60, kHourMs), {60});
         layout.says = "The recorder's clock steps forward 1:00:00 at record 0 of ";
         layout.sayer = 1;
         layout.unshownFrom = 60;
         layout.unshownTo = static_cast<int>(types.find('I', 60));
         return layout;
     }},
    // A 10 s step back, the next file cut mid-GOP after it.
    {"ten_second_step_then_a_cut_mid_gop", kPictures, 40,
     [](const auto&, const auto&) { return CutInto(Moved(Steps(kPictures, 40), 55, -10000), {62}); }},
    // Three files, the middle one's last record 1.5 s late, into the third file's span.
    {"late_record_at_a_seam", kPictures, 40,
     [](const auto&, const auto&) {
         std::vector<int> times = Steps(kPictures, 40);
         times[74] += 1500;
         return CutInto(times, {50, 75});
     }},
    // Case 7: one recording of a camera of varying rate cut into four.
    {"variable_rate_cut_into_four", kPictures, 40,
     [](const auto&, const auto&) {
         const std::vector<int> times = VariableRate(kPictures);
         std::vector<Piece> pieces;
         const int cuts[] = {0, 17, 40, 71, kPictures};
         for (int k = 0; k + 1 < 5; ++k)
             pieces.push_back({cuts[k], std::vector<int>(times.begin() + cuts[k], times.begin() + cuts[k + 1])});
         return Layout {pieces, times};
     }},
};

struct Case {
    Codec codec;
    Pattern pattern;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.codec.name << "_" << c.pattern.name; }

class WrongTimes : public ::testing::TestWithParam<Case> {};

TEST_P(WrongTimes, EveryPictureAppearsInOrderAtItsOwnOrInferredTime)
{
    const Case& c = GetParam();
    const int streamPictures = std::max(kPictures, c.pattern.pictures);
    const fs::path stream =
        FfmpegStream("wrong-times-" + c.codec.name + (streamPictures == kPictures ? "" : "-" + std::to_string(streamPictures)),
                     c.codec.extension, streamPictures, c.codec.encode, std::to_string(kWidth) + "x" + std::to_string(kHeight));
    const std::vector<BgrPicture> all = DecodeBgr(stream, kWidth, kHeight, c.codec.input);
    ASSERT_EQ(static_cast<int>(all.size()), streamPictures);
    const std::vector<int> places = DisplayPlaces(stream, c.codec.input);
    const std::string types = TypesInStreamOrder(stream, c.codec.input);
    ASSERT_EQ(static_cast<int>(places.size()), streamPictures);

    const Layout setup = c.pattern.make(places, types);
    const fs::path folder = CaseFolder("wrong-times-" + c.codec.name + "-" + c.pattern.name);
    std::vector<fs::path> indexes;
    int packed = 0;
    for (size_t k = 0; k < setup.pieces.size(); ++k) {
        const Piece& piece = setup.pieces[k];
        const int count = static_cast<int>(piece.timesMs.size());
        ASSERT_EQ(piece.first, packed);
        packed += count;
        // Times from the piece's earliest record on, shifted clear of midnight.
        const int from = *std::min_element(piece.timesMs.begin(), piece.timesMs.end());
        std::vector<int> times;
        for (int t : piece.timesMs)
            times.push_back(t - from);
        const fs::path index = Pack(folder / ("cam" + std::to_string(k)), stream, times,
                                    "-c " + c.codec.pack + " --pictures " + std::to_string(piece.first) + ":" +
                                        std::to_string(count),
                                    StartAt(from + 2 * kHourMs));
        ASSERT_TRUE(fs::exists(index));
        for (int r : piece.day0)
            StampTime(index, r - piece.first, 0.0);
        for (int r = piece.resetFrom; piece.resetFrom >= 0 && r < piece.first + count; ++r)
            StampTime(index, r - piece.first, 40.0 * (r - piece.resetFrom) / 86400000.0);
        indexes.push_back(index);
    }
    ASSERT_EQ(packed, c.pattern.pictures);

    const RunResult run = Convert(indexes);
    ASSERT_EQ(run.status, 0) << run.errors;
    if (!setup.says.empty()) {
        const std::string name = "/cam" + std::to_string(setup.sayer) + ":";
        EXPECT_NE(run.errors.find(setup.says + indexes[0].parent_path().string() + name), std::string::npos)
            << run.errors;
    }
    if (!setup.never.empty()) {
        EXPECT_EQ(run.errors.find(setup.never), std::string::npos) << run.errors;
    }

    // The pictures shown, in display order, and the times they take in ascending order.
    std::vector<int> shownPlaces, shownMs;
    for (int k = 0; k < c.pattern.pictures; ++k)
        if (k < setup.unshownFrom || k >= setup.unshownTo) {
            shownPlaces.push_back(places[static_cast<size_t>(k)]);
            shownMs.push_back(setup.shownMs[static_cast<size_t>(k)]);
        }
    std::sort(shownPlaces.begin(), shownPlaces.end());
    std::vector<BgrPicture> pictures;
    for (int p : shownPlaces)
        pictures.push_back(all[static_cast<size_t>(p)]);
    std::sort(shownMs.begin(), shownMs.end());
    const std::vector<int> expected = GridPictures(shownMs);

    const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam0.avi", kWidth, kHeight);
    ASSERT_EQ(frames.size(), expected.size()) << run.errors;
    EXPECT_EQ(NearestPictures(frames, pictures), expected) << run.errors;
    // Each frame is the picture ffmpeg decodes, not one concealed or built on another's.
    EXPECT_GE(LeastPsnr(frames, pictures, expected), 30.0);
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Codec& codec : kCodecs)
        for (const Pattern& pattern : kPatterns)
            cases.push_back({codec, pattern});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codecs, WrongTimes, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return info.param.codec.name + "_" + info.param.pattern.name;
});

// The clock's step back is named on standard error in a user's words, once.
TEST(WrongTimesLines, AStepBackIsNamedOnce)
{
    const Codec& codec = kCodecs[0];
    const fs::path stream = FfmpegStream("wrong-times-" + codec.name, codec.extension, kPictures, codec.encode,
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight));
    const fs::path folder = CaseFolder("wrong-times-lines");
    const fs::path index = Pack(folder / "cam", stream, Moved(Steps(kPictures, 40, 3600), 50, -3600),
                                "-c " + codec.pack, StartAt(0));
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string line = "The recorder's clock steps back 0:00:03.600 at record 50 of " + (folder / "cam").string();
    const size_t at = run.errors.find(line);
    EXPECT_NE(at, std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("steps back", at + line.size()), std::string::npos) << run.errors;
    EXPECT_EQ(RunLines(run.errors).back(), RunSummary(kPictures, 0)) << run.errors;
}

// A recording chosen twice, or a copy of it in another folder, converts once, with a line for
// the copy.
TEST(WrongTimesLines, ARecordingChosenTwiceOrCopiedConvertsOnce)
{
    const Codec& codec = kCodecs[0];
    const fs::path stream = FfmpegStream("wrong-times-" + codec.name, codec.extension, kPictures, codec.encode,
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight));
    const fs::path folder = CaseFolder("wrong-times-copies");
    fs::create_directories(folder / "copy");
    const fs::path index = Pack(folder / "cam", stream, Steps(kPictures, 40), "-c " + codec.pack, StartAt(0));
    fs::copy_file(index, folder / "copy" / "cam.Video.index");
    fs::copy_file(DataOf(index), folder / "copy" / "cam.Video.data");
    const RunResult run = Convert({index, index, folder / "copy" / "cam.Video.index"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(CountFrames(folder / "cam.avi"), kPictures);
    EXPECT_NE(run.errors.find("Passed over recording " + (folder / "copy" / "cam").string() + ": it holds the same records as"),
              std::string::npos) << run.errors;
    // Chosen twice is said so, not as a copy of itself.
    EXPECT_NE(run.errors.find("Recording " + (folder / "cam").string() + " chosen twice: converted once\n"),
              std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Passed over recording " + (folder / "cam").string() + ":"), std::string::npos)
        << run.errors;
    EXPECT_EQ(RunLines(run.errors).back(), RunSummary(kPictures, 0)) << run.errors;
}

// A recording none of whose times is a date shows its pictures 40 ms apart, each once, and
// says so.
TEST(WrongTimesLines, ARecordingWithoutADateShowsItsPictures40MsApart)
{
    const Codec& codec = kCodecs[0];
    const fs::path stream = FfmpegStream("wrong-times-" + codec.name, codec.extension, kPictures, codec.encode,
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight));
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    const fs::path folder = CaseFolder("wrong-times-no-date");
    const fs::path index = Pack(folder / "cam", stream, Steps(kPictures, 100), "-c " + codec.pack, StartAt(0));
    for (int r = 0; r < kPictures; ++r)
        StampTime(index, r, r % 2 ? std::numeric_limits<double>::quiet_NaN() : -1.0);
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(NearestPictures(DecodeBgr(folder / "cam.avi", kWidth, kHeight), pictures),
              GridPictures(Steps(kPictures, 40)));
    EXPECT_NE(run.errors.find("None of the 100 records of " + (folder / "cam").string() + " has a usable time"),
              std::string::npos) << run.errors;
}

// x264's two-B pyramid (--bframes 2 --b-pyramid normal), stamped with display times by a clock
// that steps back exactly an hour from one stored record on: at the anchor stored before a B
// shown before it, at that B, and at the B after it. The step is named as the clock made it,
// and every picture gets its own frame.
class TwoBPyramidStep : public ::testing::TestWithParam<int> {};

TEST_P(TwoBPyramidStep, IsNamedAsTheClockMadeIt)
{
    const Codec codec {"h264_2b_pyramid", "h264",
                       "-c:v libx264 -pix_fmt yuv420p -profile:v high -x264-params "
                       "keyint=25:min-keyint=25:bframes=2:b-pyramid=normal:scenecut=0 -f h264",
                       "-f h264", "h264"};
    const fs::path stream = FfmpegStream("wrong-times-" + codec.name, codec.extension, kPictures, codec.encode,
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight));
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    const std::vector<int> places = DisplayPlaces(stream, codec.input);
    ASSERT_EQ(static_cast<int>(places.size()), kPictures);
    // The first B from record 50 on stored right after the anchor shown after it.
    int b = 50;
    while (b < kPictures && !(places[static_cast<size_t>(b)] < places[static_cast<size_t>(b - 1)]))
        ++b;
    ASSERT_LT(b + 1, kPictures);
    const int step = b + GetParam();
    std::vector<int> times;
    for (int k = 0; k < kPictures; ++k)
        times.push_back(40 * places[static_cast<size_t>(k)] - (k >= step ? kHourMs : 0));
    const int from = *std::min_element(times.begin(), times.end());
    for (int& t : times)
        t -= from;
    const fs::path folder = CaseFolder("wrong-times-2b-pyramid-step-" + std::to_string(GetParam() + 1));
    const fs::path index = Pack(folder / "cam", stream, times, "-c " + codec.pack, StartAt(from + 2 * kHourMs));
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("The recorder's clock steps back 1:00:00 at record " + std::to_string(step) + " of " +
                              (folder / "cam").string() + ":"),
              std::string::npos) << run.errors;
    EXPECT_EQ(RunLines(run.errors).back(), RunSummary(kPictures, 0)) << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam.avi", kWidth, kHeight);
    const std::vector<int> expected = GridPictures(Steps(kPictures, 40));
    ASSERT_EQ(frames.size(), expected.size()) << run.errors;
    EXPECT_EQ(NearestPictures(frames, pictures), expected);
    EXPECT_GE(LeastPsnr(frames, pictures, expected), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Records, TwoBPyramidStep, ::testing::Values(-1, 0, 1), [](const auto& info) {
    return std::string(info.param < 0 ? "at_the_anchor" : info.param == 0 ? "at_the_first_b" : "at_the_second_b");
});

} // namespace
