// The recording writer on a disk that really fills (a small tmpfs): whichever file takes the
// last free page, and wherever in a record or an index entry that falls, the pair left is the
// records written whole, the index listing exactly those, the data file ending with the last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataStorage.h"
#include "tests/recording/TestFiles.h"
#include "tests/support/SmallDisk.h"

namespace {

using lumo_test::PagesOf;
using lumo_test::SmallDisk;
using RecordingTest::AtMs;
using RecordingTest::PayloadFor;
using RecordingTest::ReadFile;

constexpr int kHeader = 8, kEntry = 20, kPrefix = 12;   // as the files hold them

struct FullDiskCase {
    std::string name;
    int64_t diskBytes;
    int records;
    int size;             // payload bytes of each record after the first
    int firstSize;        // the first record's
    bool closeFlushes;    // all of it waits in the buffers until the files close

    int SizeOf(int record) const { return record == 0 ? firstSize : size; }
};

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t at)
{
    T value {};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::vector<FullDiskCase> Cases()
{
    std::vector<FullDiskCase> cases;
    // Records of 512 bytes on 16 pages, all flushed as the files close, the index (one page)
    // first: the data fills the disk. The first record's size moves the place where it does
    // over a whole record: inside a record's time and size, inside its payload, at its last
    // byte (where the disk is full exactly at the end of a record).
    for (int shift = 0; shift < kPrefix + 500; ++shift)
        cases.push_back({"data_fills_" + std::to_string(shift), 16 * SmallDisk::PageBytes, 140, 500, 100 + shift, true});
    // Records of no payload, whose 20-byte entries outweigh their 12 data bytes, flushed
    // whenever the index buffer is full: the index fills the disk, inside an entry or at the
    // end of one (at 12,288 bytes: 614 entries after the header), or the data after it does.
    for (int pages = 1; pages <= 16; ++pages)
        cases.push_back({"index_fills_" + std::to_string(pages), pages * SmallDisk::PageBytes, 3000, 0, 0, false});
    return cases;
}

TEST(RecordingWriterFullDisk, LeavesTheRecordsWrittenWholeAndNothingElse)
{
    const std::string root = RecordingTest::FreshDir("full_disk");
    for (const FullDiskCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const SmallDisk disk(root + "disk", c.diskBytes);
        if (!disk.Mounted())
            GTEST_SKIP() << disk.Refusal();
        const std::string base = (disk.Folder() / "cam").string();
        int refusedFrom = c.records;
        bool refusedAfter = true;   // every record after the first refused is refused too
        {
            TDeviceDataOutput out("Video", 2);
            out.SetBaseName(base);
            for (int i = 0; i < c.records; ++i) {
                const auto payload = PayloadFor(i, static_cast<size_t>(c.SizeOf(i)));
                const bool written = out.WriteRecord(payload.data(), c.SizeOf(i), AtMs(i * 40.0));
                if (!written && refusedFrom == c.records)
                    refusedFrom = i;
                else if (written && refusedFrom < i)
                    refusedAfter = false;
            }
            EXPECT_FALSE(out.CloseFiles());   // the loss is reported
        }
        EXPECT_TRUE(refusedAfter);

        const std::vector<uint8_t> index = ReadFile(base + ".Video.index");
        const std::vector<uint8_t> data = ReadFile(base + ".Video.data");
        ASSERT_GE(index.size(), static_cast<size_t>(kHeader));
        ASSERT_EQ((index.size() - kHeader) % kEntry, 0u) << index.size();
        EXPECT_EQ(std::memcmp(index.data(), "LUMO\x02\0\0\0", kHeader), 0);
        const int kept = static_cast<int>((index.size() - kHeader) / kEntry);
        ASSERT_LT(kept, c.records);
        EXPECT_LE(kept, refusedFrom);
        // Each entry its own record, one after the other from the data file's header on, and
        // the data file ending with the last: no byte of a record cut short is left.
        int64_t offset = kHeader;
        for (int i = 0; i < kept; ++i) {
            const size_t entry = kHeader + static_cast<size_t>(i) * kEntry;
            ASSERT_EQ(At<double>(index, entry), AtMs(i * 40.0)) << i;
            ASSERT_EQ(At<int64_t>(index, entry + 8), offset) << i;
            ASSERT_EQ(At<int32_t>(index, entry + 16), c.SizeOf(i)) << i;
            ASSERT_LE(offset + kPrefix + c.SizeOf(i), static_cast<int64_t>(data.size())) << i;
            const size_t at = static_cast<size_t>(offset);
            ASSERT_EQ(At<double>(data, at), AtMs(i * 40.0)) << i;
            ASSERT_EQ(At<int32_t>(data, at + 8), c.SizeOf(i)) << i;
            const auto payload = PayloadFor(i, static_cast<size_t>(c.SizeOf(i)));
            ASSERT_TRUE(std::equal(payload.begin(), payload.end(), data.begin() + static_cast<std::ptrdiff_t>(at + kPrefix)))
                << i;
            offset += kPrefix + c.SizeOf(i);
        }
        if (kept > 0)
            EXPECT_EQ(static_cast<int64_t>(data.size()), offset);
        else
            EXPECT_LE(data.size(), static_cast<size_t>(kHeader));
        if (c.closeFlushes) {
            // The index went first, whole, and the data filled what was left: what the cuts gave
            // back (the index's pages of the entries dropped, less than the record cut short of
            // the data) is all that is free; the next record would not have fitted.
            const int64_t given = (PagesOf(kHeader + int64_t {kEntry} * c.records) - PagesOf(index.size())) *
                                  SmallDisk::PageBytes;
            EXPECT_LT(disk.FreeBytes(), given + kPrefix + c.SizeOf(kept));
        } else {
            // Flushed a page of entries at a time with their records: where the index took the
            // last page, the records lost with it were no more than a page holds.
            EXPECT_LE(disk.FreeBytes(), SmallDisk::PageBytes);
        }
        // The reader takes the pair as it stands.
        if (kept > 0) {
            TDeviceDataInput in;
            in.streamName = "Video";
            in.SetFileName(base);
            ASSERT_TRUE(in.IsOpen());
            EXPECT_EQ(in.Count(), kept);
        }
        if (HasFailure())
            break;   // one case's failures say enough
    }
}

} // namespace
