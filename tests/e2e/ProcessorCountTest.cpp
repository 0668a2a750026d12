// The same records named, the same lines in the same order and the same frames at one
// processor, at two, at four and at every one: the framework decoder's threads (as many as
// there are processors, up to four) give pictures out some records later, and that must change
// nothing. Damaged recordings (fuzzed streams) whose payloads bring other parameter sets, on
// which the framework decoder starts again, or run on into pictures begun in records before
// them; and a stream of runs of 16 B pictures without the reorder hint whose key picture at
// record 30 is lost: the pictures the decoder still held before it come out behind pictures of
// later records, after their slots.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 176, kHeight = 144;

struct CountRun {
    std::vector<std::string> lines;   // without the progress lines, the folder taken out
    std::vector<BgrPicture> frames;
};

// The recording `cam` of `folder` converted on the processors listed ("" for all).
CountRun ConvertOn(const fs::path& folder, const std::string& processors)
{
    const RunResult run = Convert({folder / "cam.Video.index"}, "uncompressed",
                                  processors.empty() ? "" : "taskset -c " + processors);
    EXPECT_EQ(run.status, 0) << run.errors;
    CountRun result;
    for (std::string line : RunLines(run.errors)) {
        if (line.rfind("Converted frames : ", 0) == 0)
            continue;
        for (size_t at; (at = line.find(folder.string())) != std::string::npos;)
            line.replace(at, folder.string().size(), ".");
        result.lines.push_back(line);
    }
    result.frames = DecodeBgr(folder / "cam.avi", kWidth, kHeight);
    return result;
}

// One processor, two, four where the machine has more, and every one ("").
std::vector<std::string> ProcessorSets()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    std::vector<std::string> sets {"0"};
    if (processors >= 2)
        sets.push_back("0,1");
    if (processors > 4)
        sets.push_back("0-3");
    sets.push_back("");
    return sets;
}

// Converts the recording made by `make` (into the folder it is given) at each count of
// ProcessorSets, each in a folder of its own; expects the same lines and frames from each, and
// returns the run at one processor.
template <typename Make>
CountRun ExpectAlikeAtEveryCount(const std::string& name, Make make)
{
    std::vector<CountRun> runs;
    for (const std::string& processors : ProcessorSets()) {
        SCOPED_TRACE("processors " + (processors.empty() ? std::string("all") : processors));
        const fs::path folder = CaseFolder("processor-count-" + name + "-" + std::to_string(runs.size()));
        make(folder);
        runs.push_back(ConvertOn(folder, processors));
        EXPECT_FALSE(runs.back().frames.empty());
        EXPECT_EQ(runs.back().lines, runs.front().lines);
        EXPECT_TRUE(runs.back().frames == runs.front().frames) << "other frames than at one processor";
    }
    return runs.front();
}

TEST(ProcessorCount, ADamagedRecordingOfChangingParameterSetsGivesTheSameFramesAtEveryCount)
{
    // The kept recording: 32 records, each a frame; record 5 brings other parameter sets.
    const fs::path kept = lumo_test::SourceFile("tests/references/data/h264-two-units-in-a-record/processors-vary/");
    const CountRun one = ExpectAlikeAtEveryCount("fuzzed", [&](const fs::path& folder) {
        for (const char* file : {"cam.Video.index", "cam.Video.data"})
            fs::copy_file(kept / file, folder / file, fs::copy_options::overwrite_existing);
    });
    EXPECT_EQ(one.frames.size(), 32u);
    ASSERT_FALSE(one.lines.empty());
    // Record 0's picture is shown, and named, at every count.
    EXPECT_EQ(one.lines.front(), "Record 0 of ./cam: its picture is damaged; what could not be decoded is concealed");
}

// Records that run on into the slices of pictures begun in records before them (a fuzzed
// stream: slices that do not start at macroblock 0, so no record is parted into access units).
// The framework decoder, giving a picture out, may return before it has read the rest of the
// record, the sooner the more threads it runs; the rest goes in all the same, so every count
// decodes the same bytes.
TEST(ProcessorCount, RecordsThatRunOnIntoOtherPicturesGiveTheSameFramesAtEveryCount)
{
    const fs::path kept = lumo_test::SourceFile("tests/references/data/h264-two-units-in-a-record/pictures-across-records/");
    const CountRun one = ExpectAlikeAtEveryCount("across-records", [&](const fs::path& folder) {
        for (const char* file : {"cam.Video.index", "cam.Video.data"})
            fs::copy_file(kept / file, folder / file, fs::copy_options::overwrite_existing);
    });
    ASSERT_FALSE(one.lines.empty());
    EXPECT_EQ(one.lines.back().rfind("Converting ended: ", 0), 0u) << one.lines.back();
}

constexpr int kPictures = 90, kLost = 30, kNextKey = 60;

// Runs of 16 B pictures with an IDR picture every 30, without the reorder hint, and the key
// picture at record 30 taken out.
std::vector<uint8_t> LostKeyStream(fs::path& whole)
{
    whole = H264Stream("b16-keyint30", kPictures, "bframes=16:b-adapt=0:keyint=30:min-keyint=30",
                       std::to_string(kWidth) + "x" + std::to_string(kHeight));
    EXPECT_EQ(TypesInStreamOrder(whole, "-f h264")[kLost], 'I');
    std::vector<uint8_t> lost;
    int picture = -1;
    for (const auto& [unit, slice] : h264_test::UnitsWithSliceIndex(
             h264_test::WithoutReorderHint(lumo_test::ReadFile(whole.string())))) {
        picture += slice == 0 ? 1 : 0;
        if (picture != kLost || slice < 0)
            lost.insert(lost.end(), unit.begin(), unit.end());
    }
    return lost;
}

TEST(ProcessorCount, PicturesHeldBeforeALostKeyPictureAreNotShownAfterTheirSlots)
{
    fs::path stream;
    const std::vector<uint8_t> lost = LostKeyStream(stream);
    const CountRun one = ExpectAlikeAtEveryCount("lost-key", [&](const fs::path& folder) {
        lumo_test::WriteFile(folder / "lost.h264", lost);
        Pack(folder / "cam", folder / "lost.h264", Steps(kPictures - 1, 40));
    });
    ASSERT_EQ(one.frames.size(), static_cast<size_t>(kPictures - 1));
    // Where the rule is plain the frames show ffmpeg's decode of the whole stream: the pictures
    // before the anchor whose picture is held back (picture 29, record 18, given up: its time
    // goes with it) at their own frames, those after it up to picture 22 at most a frame late,
    // and from the next key picture on at their own frames (a record fewer).
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-f h264");
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
    const std::vector<int> nearest = NearestPictures(one.frames, pictures);
    std::vector<int> expected;
    for (int f = 0; f < kPictures - 1; ++f) {
        const int k = nearest[static_cast<size_t>(f)];
        if (f < 18)
            EXPECT_EQ(k, f) << "frame " << f;
        else if (f < 24)
            EXPECT_TRUE(k == f || k == f - 1) << "frame " << f << " shows picture " << k;
        else if (f >= kNextKey - 1)
            EXPECT_EQ(k, f + 1) << "frame " << f;
        if (f < 24 || f >= kNextKey - 1)
            expected.push_back(k);
    }
    std::vector<BgrPicture> plain(one.frames.begin(), one.frames.begin() + 24);
    plain.insert(plain.end(), one.frames.begin() + kNextKey - 1, one.frames.end());
    EXPECT_GT(LeastPsnr(plain, pictures, expected), 30.0);
    // The pictures the decoder held before the lost key picture (25 to 29, which come out behind
    // pictures of later records) are shown at their slots or a frame after, or not at all.
    if (ProgramName() != "lumo2avi-switched")
        return;
    for (int f = 0; f < kPictures - 1; ++f) {
        const int k = nearest[static_cast<size_t>(f)];
        if (k < 25 || k > 29 || LeastPsnr({one.frames[static_cast<size_t>(f)]}, pictures, {k}) < 30.0)
            continue;
        EXPECT_TRUE(f == k || f == k + 1) << "picture " << k << " at frame " << f;
    }
}

// The same with record 60 skipped (its data outside the data file), a few records after the
// damaged pictures (records 47 to 58, named by the framework decoder as they come out, up to 32
// records after their own, its threads later still): the skipped record's line comes once the
// records fed before it gave their pictures, after their damage lines, at every count.
TEST(ProcessorCount, ASkippedRecordsLineStandsInTheSamePlaceAmongDamageLinesAtEveryCount)
{
    constexpr int kSkipped = 60;
    fs::path stream;
    const std::vector<uint8_t> lost = LostKeyStream(stream);
    const CountRun one = ExpectAlikeAtEveryCount("lost-key-skipped", [&](const fs::path& folder) {
        lumo_test::WriteFile(folder / "lost.h264", lost);
        const fs::path index = Pack(folder / "cam", folder / "lost.h264", Steps(kPictures - 1, 40));
        const int64_t outside = static_cast<int64_t>(fs::file_size(DataOf(index))) + 1000;
        std::fstream i(index, std::ios::in | std::ios::out | std::ios::binary);
        // The index: an 8-byte header, then 20 bytes a record (time, offset, size).
        i.seekp(8 + kSkipped * 20 + 8);
        i.write(reinterpret_cast<const char*>(&outside), sizeof outside);
    });
    const auto skipped = std::find(one.lines.begin(), one.lines.end(),
                                   "Skipped record " + std::to_string(kSkipped) +
                                       " of ./cam: its data lies outside its data file");
    EXPECT_NE(skipped, one.lines.end()) << testing::PrintToString(one.lines);
}

} // namespace
