// Which file goes on from which where the streams' own picture numbers tell: an H.264 stream as
// x264 writes it (two B pictures between anchors, the first a reference, groups of pictures
// left open, frame_num in 4 bits and pic_order_cnt_lsb in 6), cut into files as a recorder cuts
// it, with what the seam probe reads at each file's ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/RunPlan.h"
#include "tests/support/SeamPictures.h"

using namespace RunPlan;
using StreamSeam::TPicture;
using StreamSeam::TSequence;

namespace {

constexpr double kDay0 = 45292.5;   // noon, 1 January 2024
constexpr double kMsPerDay = 86400000.0;
constexpr int kH264 = 4;
constexpr int kPictures = 150;

TSequence X264Sequence(int log2MaxFrameNum = 4, int log2MaxPocLsb = 6)
{
    TSequence s;
    s.known = true;
    s.log2MaxFrameNum = log2MaxFrameNum;
    s.pocType = 0;
    s.log2MaxPocLsb = log2MaxPocLsb;
    return s;
}

// The stream in stored order: picture 0 an IDR picture, then P, B (a reference), b for each
// three shown; every eighth anchor a key picture that starts no IDR group (open GOP). Or, in
// groups of pictures each opened by an IDR picture (25 shown: I, then P B b up to 24), whose
// numbers count afresh in each.
struct Stream {
    TSequence sequence;
    std::vector<int> shown;       // each stored picture's place in display order
    std::vector<bool> key;
    std::vector<bool> idr;
    std::vector<TPicture> pictures;

    explicit Stream(const TSequence& s = X264Sequence(), bool idrGroups = false, int count = kPictures) : sequence(s)
    {
        constexpr int kGroup = 25;
        int references = 0;
        for (int k = 0; k < count; ++k) {
            const int at = idrGroups ? k % kGroup : k;
            const int group = (at - 1) / 3, in = (at - 1) % 3;
            const int d = at == 0 ? 0 : in == 0 ? 3 * group + 3 : 3 * group + in;
            const bool reference = at == 0 || in != 2;
            if (at == 0)
                references = 0;
            shown.push_back(d + (idrGroups ? k - at : 0));
            key.push_back(at == 0 || (!idrGroups && in == 0 && d % 24 == 0));
            idr.push_back(at == 0);
            const uint32_t frameNum = static_cast<uint32_t>(references) & ((1u << sequence.log2MaxFrameNum) - 1);
            const uint32_t poc = static_cast<uint32_t>(2 * d) & ((1u << sequence.log2MaxPocLsb) - 1u);
            pictures.push_back(seam_test::H264Picture(frameNum, sequence, reference, at == 0, poc));
            references += reference;
        }
    }
};

// Stored pictures [first, first + count) as one file in `folder`, each stamped at its place in
// stored (or display) order x stepMs, plus clockMs (the recorder's clock set so for the file).
TRecordingIndex File(const Stream& stream, int first, int count, double stepMs, bool display = false,
                     double clockMs = 0, const std::string& folder = "/rec")
{
    TRecordingIndex index;
    index.folder = folder;
    index.family = kH264;
    index.count = count;
    for (int k = 0; k < count; ++k) {
        const int at = first + k;
        index.records.push_back(k);
        index.times.push_back(kDay0 + ((display ? stream.shown[static_cast<size_t>(at)] : at) * stepMs + clockMs) / kMsPerDay);
    }
    // What the probe reads: the first picture (and the sequence header where the file starts
    // with a key picture), the last 16 pictures with the header of the file's last key picture;
    // and from its first picture to its first key picture, and from its last key picture to its
    // end, whether an IDR picture is among them.
    StreamSeam::TEnds& seam = index.seam;
    seam.codec = StreamSeam::TCodec::H264;
    seam.head.pictures.push_back(stream.pictures[static_cast<size_t>(first)]);
    if (stream.key[static_cast<size_t>(first)])
        seam.head.sequence = stream.sequence;
    const int last = first + count - 1;
    for (int k = std::max(first, last - 15); k <= last; ++k)
        seam.tail.pictures.push_back(stream.pictures[static_cast<size_t>(k)]);
    int firstKey = -1, lastKey = -1;
    for (int k = first; k <= last; ++k)
        if (stream.key[static_cast<size_t>(k)]) {
            seam.tail.sequence = stream.sequence;
            firstKey = firstKey < 0 ? k : firstKey;
            lastKey = k;
        }
    seam.head.keyRead = seam.tail.keyRead = firstKey >= 0;
    for (int k = first; firstKey >= 0 && k <= last; ++k) {
        seam.head.restart = seam.head.restart || (k <= firstKey && stream.idr[static_cast<size_t>(k)]);
        seam.tail.restart = seam.tail.restart || (k >= lastKey && stream.idr[static_cast<size_t>(k)]);
    }
    // Where the key pictures lie, as far as the two nearest each end.
    if (firstKey >= 0) {
        seam.head.toKey = firstKey - first;
        seam.tail.toKey = last - lastKey + 1;
        for (int k = firstKey + 1; k <= last && seam.head.keyDistance == 0; ++k)
            if (stream.key[static_cast<size_t>(k)])
                seam.head.keyDistance = k - firstKey;
        for (int k = lastKey - 1; k >= first && seam.tail.keyDistance == 0; --k)
            if (stream.key[static_cast<size_t>(k)])
                seam.tail.keyDistance = lastKey - k;
    }
    return index;
}

// A stream without B pictures as x264 writes it (pic_order_cnt_type 2, frame_num alone in 4
// bits), in groups of 50 each opened by an IDR picture: its numbers count afresh in each.
Stream GroupsOfFifty(int count)
{
    TSequence s;
    s.known = true;
    s.log2MaxFrameNum = 4;
    s.pocType = 2;
    Stream stream(s, false, 0);
    for (int k = 0; k < count; ++k) {
        const int at = k % 50;
        stream.shown.push_back(k);
        stream.key.push_back(at == 0);
        stream.idr.push_back(at == 0);
        stream.pictures.push_back(seam_test::H264Picture(static_cast<uint32_t>(at % 16), s, true, at == 0));
    }
    return stream;
}

// The plan's rows as the inputs' places, each row's files in order.
std::vector<std::vector<int>> Rows(const TPlan& plan)
{
    std::vector<std::vector<int>> rows;
    for (const TPlannedRecording& r : plan.recordings) {
        if (!r.continues || rows.empty())
            rows.emplace_back();
        rows.back().push_back(r.input);
    }
    return rows;
}

// Files of two or three pictures stamped in display order: a file's pictures are not
// neighbours on screen, and its times alone do not say which file comes next. The numbers do,
// read with the sequence header the files with a key picture carry.
TEST(RunLinks, ShortFilesInDisplayOrderGoOnByTheirNumbers)
{
    const Stream stream;
    for (const int per : {2, 3})
        for (const double stepMs : {40.0, 1000.0}) {
            SCOPED_TRACE(std::to_string(per) + " pictures a file, " + std::to_string(stepMs) + " ms");
            std::vector<TRecordingIndex> inputs;
            std::vector<int> order;
            for (int first = 0; first < kPictures; first += per) {
                inputs.push_back(File(stream, first, std::min(per, kPictures - first), stepMs, true));
                order.push_back(static_cast<int>(order.size()));
            }
            std::vector<int> chosen = order;
            std::shuffle(chosen.begin(), chosen.end(), std::mt19937(per));
            std::vector<TRecordingIndex> shuffled;
            for (const int k : chosen)
                shuffled.push_back(inputs[static_cast<size_t>(k)]);
            const std::vector<std::vector<int>> rows = Rows(Plan(shuffled));
            ASSERT_EQ(rows.size(), 1u);
            std::vector<int> files;
            for (const int input : rows[0])
                files.push_back(chosen[static_cast<size_t>(input)]);
            EXPECT_EQ(files, order);
        }
}

// x264's numbers (frame_num in 4 bits, pic_order_cnt_lsb in 6) and a camera's (16 bits each).
TSequence CameraSequence() { return X264Sequence(16, 16); }

// A camera's stream cut into two files, the recorder setting its clock as it started the second
// (back 5 s, 5.8 s, 6.4 s, 10 min, a day, 24 years; forward 10 minutes, an hour, 24 years). Where its
// numbers prove that the second goes on from the first (a camera's 16 bits, no IDR picture in
// either file), it does wherever the clock stepped back; where they only go on (x264's, which
// come round every 96 pictures here), only where the two files overlap on the clock (the second
// set back by less than the two files: 5 s into the first's 5.5, or 5.8 s, beginning before the
// first and ending inside it; 6.4 s ends the second 0.44 s before the first begins): files left
// out, or another day's, could give them as well. A step back is taken out as inside one file
// and said of the second file's first record. A step forward is a gap the clock shows, which
// another camera started later gives with numbers as wide: the second file goes on from none,
// but an hour forward, whose times go on (the hour taken out) with its stream afresh. Cut
// mid-group, between an anchor and its B pictures, and at a key picture.
TEST(RunLinks, AFileGoesOnWhereItsNumbersSayAndTheClockSteppedBack)
{
    constexpr double kYearsMs = 24 * 365.25 * kMsPerDay;
    constexpr double kHourMs = 3600000;
    struct Numbers {
        std::string name;
        Stream stream;
        int first;                 // the first file's first picture: after the stream's IDR picture
        std::vector<int> cuts;
    };
    const Numbers numbers[] = {
        {"a camera's numbers", Stream(CameraSequence()), 22, {61, 62, 70}},
        {"x264's numbers", Stream(), 0, {137, 138, 142}},
    };
    for (const Numbers& n : numbers)
        for (const int cut : n.cuts)
            for (const double clockMs : {-5000.0, -5800.0, -6400.0, -600000.0, -kMsPerDay, -kYearsMs, kYearsMs, 600000.0,
                                         kHourMs}) {
                SCOPED_TRACE(n.name + ", cut at " + std::to_string(cut) + ", clock " + std::to_string(clockMs) + " ms");
                const TPlan plan = Plan({File(n.stream, cut, kPictures - cut, 40, false, clockMs),
                                         File(n.stream, n.first, cut - n.first, 40)});
                ASSERT_EQ(plan.recordings.size(), 2u);
                const bool proven = n.first > 0;
                const bool overlap = clockMs == -5000.0 || clockMs == -5800.0;
                const bool joined = proven ? clockMs < 0 : overlap;
                for (const TPlannedRecording& r : plan.recordings)
                    EXPECT_EQ(r.continues, r.input == 0 && joined);
                if (!joined && clockMs != kHourMs)
                    continue;
                EXPECT_EQ(plan.recordings[0].input, 1);
                EXPECT_EQ(plan.recordings[1].input, 0);
                // The times go on from the first file's: a step back or the hour taken out.
                const std::vector<double>& shown = plan.recordings[1].shown;
                for (size_t k = 0; k < shown.size(); ++k)
                    ASSERT_NEAR((shown[k] - kDay0) * kMsPerDay, (cut + static_cast<int>(k)) * 40.0, 0.01) << k;
                ASSERT_EQ(plan.recordings[1].steps.size(), 1u);
                EXPECT_EQ(plan.recordings[1].steps[0].record, 0);
                EXPECT_NEAR(plan.recordings[1].steps[0].size * kMsPerDay, -clockMs, 0.01);
            }
}

// frame_num alone in 4 bits, an IDR picture every 50 (x264 without B pictures): files cut at
// picture 60, the second set back at the cut. Where the two overlap on the clock and the second
// file's pictures before its first key picture make up the group with the first's after its
// last, it goes on, the step taken out as inside one file: set back by one interval up to just
// under the second file's end lying on the first's beginning (5.96 s). Not where it does not
// overlap: set back by that much or more, or a whole group (50 pictures) left out, which gives
// the same numbers and phase, its clock as it stood or set back to just after the first file's
// end; nor another camera's file of the same settings over the first, whose frame_num follows
// but whose key picture lies 16 pictures later in its file; nor the second camera's file at
// the same phase a minute later (a step forward).
TEST(RunLinks, NarrowFrameNumbersJoinAFileSetBackWhereTheKeyPicturesLieAsTheGroupsPutThem)
{
    const Stream stream = GroupsOfFifty(200);
    const TRecordingIndex first = File(stream, 0, 60, 40);
    for (double backMs = 40; backMs <= 6040; backMs += 40) {
        SCOPED_TRACE("set back " + std::to_string(backMs) + " ms");
        const TPlan plan = Plan({first, File(stream, 60, 90, 40, false, -backMs)});
        ASSERT_EQ(plan.recordings.size(), 2u);
        // Further back the first file may follow the second on the clock (its IDR picture
        // loses nothing); the second goes on from none.
        const bool joined = backMs < 5960;
        for (const TPlannedRecording& r : plan.recordings)
            EXPECT_TRUE(r.input != 1 || r.continues == joined);
        if (!joined)
            continue;
        EXPECT_EQ(plan.recordings[1].input, 1);
        // A step taken out (not one of a few pictures, which B pictures could reach: those are
        // shown between their neighbours, in order).
        const std::vector<double>& shown = plan.recordings[1].shown;
        const std::vector<PictureTimes::TClockStep>& steps = plan.recordings[1].steps;
        ASSERT_LE(steps.size(), 1u);
        for (size_t k = 0; k < shown.size(); ++k) {
            if (steps.empty()) {
                ASSERT_GE((shown[k] - kDay0) * kMsPerDay, k == 0 ? 59 * 40 : (shown[k - 1] - kDay0) * kMsPerDay) << k;
            } else {
                ASSERT_NEAR((shown[k] - kDay0) * kMsPerDay, (60 + static_cast<int>(k)) * 40.0, 0.01) << k;
            }
        }
        if (!steps.empty()) {
            EXPECT_EQ(steps[0].record, 0);
            EXPECT_NEAR(steps[0].size * kMsPerDay, backMs, 0.01);
        }
    }
    const TRecordingIndex afterAGroup = File(stream, 110, 90, 40);
    const TRecordingIndex afterAGroupSetBack = File(stream, 110, 90, 40, false, -1000);
    // Another camera's file: frame_num 10 follows the first's 9, its key picture 24 on.
    const TRecordingIndex otherCamera = File(stream, 76, 74, 40, false, -1000);
    const TRecordingIndex otherCameraLater = File(stream, 60, 90, 40, false, 60000);
    for (const auto& [name, second] : {std::pair {"a group left out", afterAGroup},
                                       std::pair {"a group left out, set back 1 s", afterAGroupSetBack},
                                       std::pair {"another camera's file over the first", otherCamera},
                                       std::pair {"the other camera's a minute later", otherCameraLater}}) {
        SCOPED_TRACE(name);
        const TPlan plan = Plan({first, second});
        ASSERT_EQ(plan.recordings.size(), 2u);
        for (const TPlannedRecording& r : plan.recordings)
            EXPECT_FALSE(r.continues) << r.input;
    }
}

// Two cameras of the same settings in one folder, their numbers a camera's 16 bits with no IDR
// picture after the first, the second started a minute or an hour after the first: the second's
// file 2 begins with the number after the first's file 1 ends. Chosen the first's files 0 and 1
// and the second's 2 and 3, the second's file 2 goes on from none (an hour later, its times go
// on, the hour taken out, but its stream starts afresh); chosen all eight, each camera's files
// make a row of their own.
TEST(RunLinks, AnotherCamerasNumbersThatGoOnAcrossAGapJoinNothing)
{
    const Stream stream(CameraSequence(), false, 400);
    constexpr int kLength = 100;
    for (const double laterMs : {60000.0, 3600000.0})
        for (const bool all : {false, true}) {
            SCOPED_TRACE(std::to_string(laterMs) + " ms later" + (all ? ", every file" : ""));
            std::vector<TRecordingIndex> inputs;
            std::vector<std::vector<int>> expected(2);
            for (int camera = 0; camera < 2; ++camera)
                for (int f = 0; f < 4; ++f) {
                    if (!all && (camera == 0) != (f < 2))
                        continue;
                    expected[static_cast<size_t>(camera)].push_back(static_cast<int>(inputs.size()));
                    inputs.push_back(File(stream, f * kLength, kLength, 40, false, camera * laterMs, "/rec"));
                }
            const TPlan plan = Plan(inputs);
            EXPECT_EQ(Rows(plan), expected);
            // The hour taken out: the second camera's file follows the first's on.
            const TPlannedRecording& second = plan.recordings[expected[0].size()];
            EXPECT_NEAR((second.shown.front() - kDay0) * kMsPerDay,
                        !all && laterMs == 3600000.0 ? 200 * 40.0 : (all ? 0 : 200) * 40.0 + laterMs, 0.01);
        }
}

// The recorder's clock reset to 0 as it started a file (its records have no date) and set right
// as it started the next, or reset to 2000: where the numbers prove the file goes on from the one
// before, both convert alike, as one stream at the camera's own times; the clock set right is a
// step forward, which the numbers do not bridge: the next file goes on from none, at its own
// times. Where the numbers do not prove it, no file goes on from another.
TEST(RunLinks, AClockResetAcrossACutGoesOnAsTheNumbersProve)
{
    constexpr double kYear2000 = 36526;   // 1 January 2000
    for (const bool proven : {true, false}) {
        SCOPED_TRACE(proven ? "a camera's numbers" : "x264's numbers");
        const Stream stream = proven ? Stream(CameraSequence()) : Stream();
        const int first = proven ? 22 : 0;
        std::vector<std::vector<double>> shown;
        for (const double reset : {0.0, kYear2000}) {
            TRecordingIndex reset_ = File(stream, 80, 40, 40);
            for (size_t k = 0; k < reset_.times.size(); ++k)
                reset_.times[k] = reset + static_cast<double>(k) * 40 / kMsPerDay;
            const TPlan plan = Plan({File(stream, first, 80 - first, 40), reset_, File(stream, 120, kPictures - 120, 40)});
            ASSERT_EQ(plan.recordings.size(), 3u);
            if (!proven) {
                for (const TPlannedRecording& r : plan.recordings)
                    EXPECT_FALSE(r.continues);
                continue;
            }
            EXPECT_EQ(Rows(plan), (std::vector<std::vector<int>> {{0, 1}, {2}}));
            shown.emplace_back();
            for (const TPlannedRecording& r : plan.recordings)
                for (const double t : r.shown)
                    shown.back().push_back(t);
        }
        if (!proven)
            continue;
        ASSERT_EQ(shown.size(), 2u);
        ASSERT_EQ(shown[0].size(), static_cast<size_t>(kPictures - first));
        for (size_t k = 0; k < shown[0].size(); ++k) {
            EXPECT_NEAR((shown[0][k] - kDay0) * kMsPerDay, (first + static_cast<int>(k)) * 40.0, 0.01) << k;
            EXPECT_NEAR(shown[0][k], shown[1][k], 1e-9) << k;
        }
    }
}

// Where the numbers may go on by chance, or do not tell one file, the clock orders the files
// as before: each from its own key picture.
TEST(RunLinks, NumbersThatCouldGoOnByChanceLinkNothing)
{
    const Stream stream;
    constexpr int kCut = 37;
    constexpr double kBackMs = -600000;
    const TRecordingIndex first = File(stream, 0, kCut, 40);
    const TRecordingIndex second = File(stream, kCut, kPictures - kCut, 40, false, kBackMs);
    // frame_num alone, even in 8 bits: a camera that closes its groups of pictures repeats it
    // with every group.
    const Stream frameNumbers(X264Sequence(8, 0));
    TRecordingIndex lost = second;   // its first record lies outside its data file
    lost.records.erase(lost.records.begin());
    lost.times.erase(lost.times.begin());
    // A camera's groups of pictures each opened by an IDR picture, its files 100 pictures long
    // from picture 10 on; x264's numbers, and a camera's.
    const Stream groups(X264Sequence(), true, 410);
    const Stream wideGroups(CameraSequence(), true, 410);
    const auto fileOf = [](const Stream& s, int n) { return File(s, 10 + 100 * n, 100, 40); };
    constexpr double kTwoHoursMs = 7200000;
    struct Case {
        std::string name;
        std::vector<TRecordingIndex> inputs;
    };
    const std::vector<Case> cases {
        {"frame_num alone", {File(frameNumbers, kCut, kPictures - kCut, 40, false, kBackMs), File(frameNumbers, 0, kCut, 40)}},
        {"three pictures left out", {File(stream, kCut + 3, kPictures - kCut - 3, 40, false, kBackMs), first}},
        // 32 reference pictures on, frame_num wraps to the next number; the order count does not.
        {"48 pictures left out", {File(stream, kCut + 48, kPictures - kCut - 48, 40, false, kBackMs), first}},
        // 64 reference pictures, 192 of order count: both come round.
        {"96 pictures left out, the clock set back", {File(stream, kCut + 96, kPictures - kCut - 96, 40, false, kBackMs), first}},
        {"96 pictures left out", {File(stream, kCut + 96, kPictures - kCut - 96, 40), first}},
        {"another folder", {File(stream, kCut, kPictures - kCut, 40, false, kBackMs, "/other"), first}},
        {"a record lost at the seam", {lost, first}},
        // The second file and a copy under another name: both go on from the first alike.
        {"two files go on alike", {second, File(stream, kCut, kPictures - kCut, 40, false, kBackMs + 1000), first}},
        {"a file of IDR groups left out", {fileOf(groups, 2), fileOf(groups, 0)}},
        {"a file of IDR groups left out, listed first", {fileOf(groups, 0), fileOf(groups, 2)}},
        {"two files of IDR groups left out", {fileOf(groups, 3), fileOf(groups, 1)}},
        {"a file of wide IDR groups left out", {fileOf(wideGroups, 2), fileOf(wideGroups, 0)}},
        // Another camera of the same settings, its file beginning two hours after the first's
        // ends, cut at the same place in its group.
        {"another camera's file", {File(groups, 110, 100, 40, false, kTwoHoursMs), fileOf(groups, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPlan plan = Plan(c.inputs);
        ASSERT_EQ(plan.recordings.size(), c.inputs.size());
        for (const TPlannedRecording& r : plan.recordings)
            EXPECT_FALSE(r.continues) << r.input;
    }
}

// Copies of both files made two hours later, linked on their clock: the first file's numbers go
// on into the second and into the copy of it alike, and nothing tells which goes on. The files
// already linked count: the second file is not forced after the first.
TEST(RunLinks, ALinkedCopyThatGoesOnAsWellLeavesTheFileAlone)
{
    const Stream stream;
    constexpr int kCut = 37;
    constexpr double kTwoHoursMs = 7200000;
    const TPlan plan = Plan({File(stream, kCut, kPictures - kCut, 40, false, -600000), File(stream, 0, kCut, 40),
                             File(stream, kCut, kPictures - kCut, 40, false, kTwoHoursMs),
                             File(stream, 0, kCut, 40, false, kTwoHoursMs)});
    std::vector<std::vector<int>> rows = Rows(plan);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::vector<int>> {{0}, {1}, {3, 2}}));
}

// A camera's files of 35 stamped in display order, runs of 16 B pictures as x264's normal
// pyramid stores them (the anchor, the B picture in the middle, the others in display order),
// its clock set back at a B picture of the first run by a few seconds, swept: the next file's
// first pictures fill the places a file's last ones leave below its last anchor, though the
// anchors it stores first lie ahead of their runs, and one of a file's anchors lies before its
// last 17 records. No file of the row fits as well anywhere else.
TEST(RunLinks, DisplayStampedFilesCutInLongRunsGoOnInARowAfterAStepBack)
{
    std::vector<int> shown;
    for (int start = 0; start < 150; start += 50) {
        const int end = std::min(start + 50, 150);
        shown.push_back(start);
        for (int anchor = start; anchor < end - 1;) {
            const int next = std::min(anchor + 17, end - 1);
            const int middle = (anchor + next) / 2;
            shown.push_back(next);
            if (middle > anchor)
                shown.push_back(middle);
            for (int b = anchor + 1; b < next; ++b)
                if (b != middle)
                    shown.push_back(b);
            anchor = next;
        }
    }
    for (double stepMs = 2720; stepMs <= 4000; stepMs += 13.25) {
        std::vector<TRecordingIndex> files;
        for (int first = 0; first < 140; first += 35) {
            TRecordingIndex index;
            index.folder = "/rec";
            index.family = kH264;
            index.count = 35;
            for (int k = 0; k < 35; ++k) {
                const int place = shown[static_cast<size_t>(first + k)];
                index.records.push_back(k);
                index.times.push_back(kDay0 + (place * 40.0 - (place >= 16 ? stepMs : 0)) / kMsPerDay);
            }
            files.push_back(index);
        }
        EXPECT_EQ(Rows(Plan(files)), (std::vector<std::vector<int>> {{0, 1, 2, 3}})) << "a step back of " << stepMs << " ms";
    }
}

} // namespace
