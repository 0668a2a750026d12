// lumo-pack on a disk that really fills (README: "A full disk or a file size limit: exit status 2,
// a line, the records written whole kept"): a kept stream packed onto a tmpfs of one page, two,
// and so on until it fits, so that the disk fills at every place the data file's pages reach,
// from its first record on. Each time the packer exits with 2 and names the records kept, the index
// lists exactly the records that lie whole in the data file, which ends with the last of them,
// and the program converts the pair: its frames are ffmpeg's decode of those first pictures on
// the 25 per second grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/ShownPictures.h"
#include "tests/references/Corpus.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;
using lumo_test::PagesOf;
using lumo_test::SmallDisk;

namespace {

constexpr int kWidth = 176, kHeight = 144;
constexpr int kIndexHeader = 8, kEntry = 20, kDataHeader = 8;
constexpr int kRecordPrefix = 12, kFrameHeader = 12;   // before each payload, and at its start

struct FullDiskCase {
    std::string name;   // a sweep stream's
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t at)
{
    T value {};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The largest picture of the stream as ffprobe splits it.
int64_t LargestPicture(const fs::path& stream, const std::string& input)
{
    std::istringstream sizes(Shell("ffprobe -v error " + input + " -show_entries packet=size -of csv=p=0 " +
                                   Quote(stream.string())).output);
    int64_t largest = 0;
    for (int64_t size = 0; sizes >> size;)
        largest = std::max(largest, size);
    return largest;
}

// The line the README's rule asks for: the first record not kept, and the records kept.
std::string LostLine(const fs::path& base, int kept)
{
    std::string what = kept == 0   ? "the recording keeps no record"
                       : kept == 1 ? "the recording keeps 1 record written whole, record 0"
                                   : "the recording keeps " + std::to_string(kept) +
                                         " records written whole, records 0 to " + std::to_string(kept - 1);
    return "lumo-pack: could not write record " + std::to_string(kept) + " to " + base.string() +
           " (the disk is full or the file size limit is reached): " + what;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, KeepsTheRecordsWrittenWholeAndTheyConvert)
{
    refs::SweepSource source;
    for (const refs::SweepSource& s : refs::SweepSources())
        if (s.name == GetParam().name)
            source = s;
    ASSERT_FALSE(source.name.empty()) << GetParam().name;
    const fs::path stream = source.stream();
    const std::vector<StoredPicture> stored = PicturesInStreamOrder(stream, source.input);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, source.input);
    const int count = static_cast<int>(stored.size());
    ASSERT_GT(count, 0);
    ASSERT_EQ(pictures.size(), stored.size());
    // A record cut short is at most the largest picture with its headers and the parameter sets
    // an H.264 record carries before it.
    const int64_t largestRecord = kRecordPrefix + kFrameHeader + LargestPicture(stream, source.input) + 256;
    const std::string packer = (fs::path(LUMO_BINARY_DIR) / "bin" / "lumo-pack").string();

    const fs::path folder = CaseFolder("full-disk-" + source.name);
    bool fitted = false;
    for (int pages = 1; pages <= 256 && !fitted && !HasFailure(); ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages");
        const fs::path base = folder / "disk" / "cam";
        const fs::path index = folder / "cam.Video.index";
        int kept = 0;
        {
            const SmallDisk disk(folder / "disk", pages * SmallDisk::PageBytes);
            if (!disk.Mounted())
                GTEST_SKIP() << disk.Refusal();
            const RunResult pack = Shell(Quote(packer) + " -c " + source.codec + " -o " + Quote(base.string()) + " " +
                                         Quote(stream.string()) + " 2>&1");
            const std::vector<uint8_t> indexBytes = lumo_test::ReadFile(base.string() + ".Video.index");
            const std::vector<uint8_t> data = lumo_test::ReadFile(base.string() + ".Video.data");
            ASSERT_GE(indexBytes.size(), static_cast<size_t>(kIndexHeader)) << pack.output;
            ASSERT_EQ((indexBytes.size() - kIndexHeader) % kEntry, 0u) << pack.output;
            kept = static_cast<int>((indexBytes.size() - kIndexHeader) / kEntry);
            // Each entry's record follows the one before, and the data file ends with the last.
            int64_t end = kDataHeader;
            for (int r = 0; r < kept; ++r) {
                const size_t entry = kIndexHeader + static_cast<size_t>(r) * kEntry;
                ASSERT_EQ(At<int64_t>(indexBytes, entry + 8), end) << r;
                end += kRecordPrefix + At<int32_t>(indexBytes, entry + 16);
            }
            EXPECT_EQ(static_cast<int64_t>(data.size()), kept > 0 ? end : std::min<int64_t>(data.size(), kDataHeader));
            if (pack.status == 0) {
                fitted = true;
                ASSERT_EQ(kept, count) << pack.output;
            } else {
                EXPECT_EQ(pack.status, 2) << pack.output;
                EXPECT_EQ(pack.output, LostLine(base, kept) + "\n");
                ASSERT_LT(kept, count);
                // The disk is full: all that is free is what the cuts gave back, the index's pages
                // of the entries dropped and less than a record of the data file.
                const int64_t given = (PagesOf(kIndexHeader + int64_t {kEntry} * count) - PagesOf(indexBytes.size())) *
                                      SmallDisk::PageBytes;
                EXPECT_LT(disk.FreeBytes(), given + largestRecord);
            }
            fs::copy_file(base.string() + ".Video.index", index, fs::copy_options::overwrite_existing);
            fs::copy_file(base.string() + ".Video.data", folder / "cam.Video.data", fs::copy_options::overwrite_existing);
        }
        // The two programs take turns: between them they convert the pair of every size.
        if (pages % 2 != (ProgramName() == "lumo2avi" ? 0 : 1) && !fitted)
            continue;
        const RunResult run = Convert({index});
        if (kept == 0) {
            EXPECT_NE(run.status, 0) << run.errors;
            EXPECT_NE(run.errors.find("no readable recording"), std::string::npos) << run.errors;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<int> expected = ShownFrames({stored}, {{0, 0, kept, 0}});
        EXPECT_EQ(RunLines(run.errors).back(), RunSummary(static_cast<int>(expected.size()), 0)) << run.errors;
        ExpectShownFrames(folder / "cam.avi", kWidth, kHeight, pictures, expected, run.errors);
    }
    EXPECT_TRUE(fitted);
    if (!HasFailure())
        fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Streams, FullDisk,
                         ::testing::Values(FullDiskCase {"sweep_h264_b8_none"}, FullDiskCase {"sweep_mpeg4_bf2"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
