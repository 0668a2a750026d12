// H.264 records whose access unit carries parameter sets besides the payload's prefix: the
// packer (like a recorder) takes an access unit's last sequence and picture parameter sets into
// the prefix, and earlier sets of the same ids stay in the access unit. The picture is coded with
// the sets that came last in the stream, whichever way the record lays them out: both programs,
// on one processor and on all, show the pictures ffmpeg decodes from the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 176, kHeight = 144;

// The NAL unit type of a unit that begins with its start code.
int TypeOf(const std::vector<uint8_t>& unit)
{
    for (size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1)
            return unit[i + 3] & 0x1F;
    return -1;
}

// A stream's leading parameter sets (the units of types 7 and 8 before anything else).
std::vector<uint8_t> LeadingSets(const fs::path& stream)
{
    std::vector<uint8_t> sets;
    for (const auto& [unit, slice] : h264_test::UnitsWithSliceIndex(lumo_test::ReadFile(stream.string()))) {
        const int type = TypeOf(unit);
        if (type != 7 && type != 8)
            break;
        sets.insert(sets.end(), unit.begin(), unit.end());
    }
    return sets;
}

// A run's lines besides its progress lines, the recording `base` named "cam".
std::vector<std::string> LinesOf(const RunResult& run, const fs::path& base)
{
    std::vector<std::string> lines;
    for (std::string line : RunLines(run.errors)) {
        if (line.rfind("Converted frames : ", 0) == 0)
            continue;
        for (size_t at; (at = line.find(base.string())) != std::string::npos;)
            line.replace(at, base.string().size(), "cam");
        lines.push_back(line);
    }
    return lines;
}

struct Converted {
    std::vector<std::string> lines;
    std::vector<BgrPicture> frames;
};

// The stream packed a record every 40 ms and converted on one processor and on all: both runs
// alike (lines and frames), the one on all processors returned.
Converted ConvertOnOneAndAll(const std::string& name, const fs::path& stream, int records)
{
    Converted runs[2];
    for (const int all : {0, 1}) {
        SCOPED_TRACE(all ? "every processor" : "one processor");
        const fs::path folder = CaseFolder(name + (all ? "-all" : "-one"));
        const fs::path index = Pack(folder / "cam", stream, Steps(records, 40));
        const RunResult run = Convert({index}, "uncompressed", all ? "" : "taskset -c 0");
        EXPECT_EQ(run.status, 0) << run.errors;
        runs[all] = {LinesOf(run, folder / "cam"), DecodeBgr(folder / "cam.avi", kWidth, kHeight)};
    }
    EXPECT_EQ(runs[0].lines, runs[1].lines);
    EXPECT_TRUE(runs[0].frames == runs[1].frames) << "other frames on one processor than on all";
    return runs[1];
}

// A 96x64 stream's sequence and picture parameter sets ahead of a 176x144 stream (both of id
// 0): ffmpeg decodes the 176x144 pictures, with the sets that came last. The packer puts those
// into the first record's prefix; the first set stays in its access unit. Each frame shows its
// record's picture.
TEST(RecordParameterSets, EarlierSetsInARecordLeaveItsPictureToTheSetsItIsCodedWith)
{
    constexpr int kPictures = 30;
    const fs::path folder = CaseFolder("record-sets-stream");
    const fs::path other = H264Stream("record-sets-other", 2, "keyint=1", "96x64");
    const fs::path own = H264Stream("record-sets-own", kPictures, "keyint=15:min-keyint=15:scenecut=0", "176x144");
    std::vector<uint8_t> stream = LeadingSets(other);
    ASSERT_FALSE(stream.empty());
    const std::vector<uint8_t> rest = lumo_test::ReadFile(own.string());
    stream.insert(stream.end(), rest.begin(), rest.end());
    const fs::path both = folder / "both.h264";
    lumo_test::WriteFile(both, stream);
    const std::vector<BgrPicture> pictures = DecodeBgr(both, kWidth, kHeight, "-f h264");
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);

    const Converted run = ConvertOnOneAndAll("record-sets-stream", both, kPictures);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), RunSummary(kPictures, 0));
    ASSERT_EQ(run.frames.size(), static_cast<size_t>(kPictures));
    std::vector<int> each(kPictures);
    for (int f = 0; f < kPictures; ++f)
        each[static_cast<size_t>(f)] = f;
    EXPECT_EQ(NearestPictures(run.frames, pictures), each);
    EXPECT_GE(LeastPsnr(run.frames, pictures, each), 35.0);
}

// A damaged 176x144 stream (89 records, key pictures at 0, 30, 60 and 86, a 640x320 sequence
// from record 86 on) whose first access unit carries a damaged 48x48 sequence parameter set and
// a picture parameter set ffmpeg refuses ahead of the 176x144 sets. ffmpeg conceals parts of
// the pictures of records 37, 56 and 69 on; every other picture before 69 is its record's,
// whole, and so is each frame: the damage costs the damaged pictures alone. Both programs name
// records 37 and 56 and show a frame for each record up to 86's picture, the last.
TEST(RecordParameterSets, ADamagedStreamLosesOnlyItsDamagedPictures)
{
    constexpr int kRecords = 89, kFrames = 87, kDamagedFrom = 69;
    const std::string name = lumo_test::SourceFile("tests/h264/threads/data/", "output-order-0e7281.264");
    const fs::path stream(name);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-f h264");
    ASSERT_GE(static_cast<int>(pictures.size()), kDamagedFrom);

    const Converted run = ConvertOnOneAndAll("record-sets-damaged", stream, kRecords);
    ASSERT_FALSE(run.lines.empty());
    for (const int record : {37, 56})
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(),
                            "Record " + std::to_string(record) +
                                " of cam: its picture is damaged; what could not be decoded is concealed"),
                  run.lines.end())
            << record;
    EXPECT_EQ(run.lines.back().rfind("Converting ended: 87 frames written, 0 damaged records skipped, ", 0), 0u)
        << run.lines.back();
    ASSERT_EQ(run.frames.size(), static_cast<size_t>(kFrames));
    std::vector<BgrPicture> frames, expected;
    std::vector<int> each;
    for (int f = 0; f < kDamagedFrom; ++f) {
        if (f == 37 || f == 56)
            continue;
        each.push_back(static_cast<int>(frames.size()));
        frames.push_back(run.frames[static_cast<size_t>(f)]);
        expected.push_back(pictures[static_cast<size_t>(f)]);
    }
    EXPECT_EQ(NearestPictures(frames, expected), each);
    EXPECT_GE(LeastPsnr(frames, expected, each), 35.0);
}

}  // namespace
