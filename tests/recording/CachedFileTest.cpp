// The buffered file and the index reader.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/recording/CachedFile.h"
#include "lib/recording/IndexFile.h"
#include "tests/recording/TestFiles.h"

namespace {

using RecordingTest::FreshDir;
using RecordingTest::PayloadFor;
using RecordingTest::ReadFile;
using RecordingTest::WriteFile;

TEST(CachedFile, ReadsAndSeeks)
{
    const std::string dir = FreshDir("cached_read");
    const auto bytes = PayloadFor(1, 10000);
    WriteFile(dir + "f", bytes);

    // The buffer set below is a tenth of the file, so the reads that follow have to refill it.
    TCachedFile f;
    EXPECT_FALSE(f.Open(dir + "f", TCachedFile::ModeRead));   // no buffer yet
    EXPECT_FALSE(f.IsOpen());
    f.SetBufferSize(1000);
    ASSERT_TRUE(f.Open(dir + "f", TCachedFile::ModeRead));

    std::vector<uint8_t> got(100);
    // 40 bytes are left from 9960 to the end at 10000, so a request for 100 comes back short, and
    // the next one gives 0.
    EXPECT_EQ(f.Seek(9960, 0), 9960);
    EXPECT_EQ(f.Read(got.data(), 100), 40);
    EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 9960, 40), 0);
    EXPECT_EQ(f.Read(got.data(), 100), 0);

    EXPECT_EQ(f.Seek(10000, 0), 10000);
    EXPECT_EQ(f.Read(got.data(), 1), 0);
    // The end itself, 10000, is a valid position; one byte past it is refused with -1, as is a
    // negative one.
    EXPECT_EQ(f.Seek(10001, 0), -1);
    EXPECT_EQ(f.Seek(-1, 0), -1);

    // Backward outside the buffer: the fill starts three quarters of a buffer before the
    // target, so the records just before it are in memory too.
    EXPECT_EQ(f.Seek(5000, 0), 5000);
    EXPECT_EQ(f.Read(got.data(), 10), 10);
    EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 5000, 10), 0);
    EXPECT_EQ(f.Seek(4300, 0), 4300);
    EXPECT_EQ(f.Read(got.data(), 100), 100);
    EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 4300, 100), 0);
    EXPECT_EQ(f.Seek(3600, 0), 3600);   // inside the buffer loaded from 3550
    EXPECT_EQ(f.Read(got.data(), 10), 10);
    EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 3600, 10), 0);

    // A read across several buffer fills.
    std::vector<uint8_t> all(10000);
    EXPECT_EQ(f.Seek(0, 0), 0);
    EXPECT_EQ(f.Read(all.data(), 10000), 10000);
    EXPECT_EQ(all, bytes);
    f.Close();
    // On a closed file Read gives 0, as at the end of the data, while Seek and Write give -1. A
    // Write refused after a failed flush gives 0 instead.
    EXPECT_EQ(f.Read(all.data(), 1), 0);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.Write(all.data(), 1), -1);
}

TEST(CachedFile, AppendsThroughTheBuffer)
{
    const std::string dir = FreshDir("cached_write");
    TCachedFile f;
    f.SetBufferSize(1048576);
    ASSERT_TRUE(f.CreateFile(dir + "w"));
    const auto bytes = PayloadFor(2, 2500000);
    EXPECT_EQ(f.Write(bytes.data(), 2500000), 2500000);
    // Only full buffers have reached the disk: 2 * 1048576 = 2097152 bytes. The other 402848 stay
    // in memory until Close writes them.
    EXPECT_EQ(ReadFile(dir + "w").size(), 2u * 1048576);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(ReadFile(dir + "w"), bytes);
}

TEST(CachedFile, NothingIsLostSilently)
{
    const std::string dir = FreshDir("cached_loss");
    const auto bytes = PayloadFor(3, 300);

    // A resize with pending bytes writes them first.
    {
        TCachedFile f;
        f.SetBufferSize(1024);
        ASSERT_TRUE(f.CreateFile(dir + "resize"));
        // 300 bytes do not fill the 1024-byte buffer, so they exist only in memory when the buffer
        // is replaced.
        f.Write(bytes.data(), 300);
        f.SetBufferSize(4096);
        EXPECT_TRUE(f.Close());
        EXPECT_EQ(ReadFile(dir + "resize"), bytes);
    }
    // Re-creating closes (and flushes) the file before.
    {
        TCachedFile f;
        f.SetBufferSize(1024);
        ASSERT_TRUE(f.CreateFile(dir + "first"));
        f.Write(bytes.data(), 300);
        ASSERT_TRUE(f.CreateFile(dir + "second"));
        // Checked before the Close below, so it must have been the second CreateFile that wrote
        // the 300 bytes out.
        EXPECT_EQ(ReadFile(dir + "first"), bytes);
        EXPECT_TRUE(f.Close());
    }
    // A device that takes nothing: the failure sticks and every later write refuses.
    {
        TCachedFile f;
        f.SetBufferSize(256);
        // On Linux this device opens normally but fails every write with "no space left", so
        // errors appear only when the buffer is flushed.
        ASSERT_TRUE(f.CreateFile("/dev/full"));
        EXPECT_EQ(f.Write(bytes.data(), 100), 100);   // still in the buffer
        // 100 bytes are pending, so 156 of these 200 fill the 256-byte buffer and force the flush.
        EXPECT_EQ(f.Write(bytes.data(), 200), 0);     // the buffer filled and the flush failed
        EXPECT_TRUE(f.WriteError());
        EXPECT_EQ(f.Write(bytes.data(), 10), 0);
        EXPECT_FALSE(f.Close());
    }
    {
        TCachedFile f;
        f.SetBufferSize(256);
        ASSERT_TRUE(f.CreateFile("/dev/full"));
        EXPECT_EQ(f.Write(bytes.data(), 10), 10);
        EXPECT_FALSE(f.Flush());
        // Close reports the failure again, even though Flush has already returned it to the
        // caller.
        EXPECT_FALSE(f.Close());
    }
    {
        TCachedFile f;
        f.SetBufferSize(256);
        ASSERT_TRUE(f.CreateFile("/dev/full"));
        f.Write(bytes.data(), 10);
        EXPECT_FALSE(f.Close());   // the flush inside Close failed
    }
}

// Builds an index file image: an optional 8-byte header (four magic bytes and the version), then
// 20-byte entries, then extra bytes of filler. Entry i holds the time 1000 + i, the offset 8 + 100
// * i and the size 88, so a test can work out the expected value of any entry.
std::vector<uint8_t> IndexBytes(bool headed, int version, int entries, int extra)
{
    std::vector<uint8_t> b;
    if (headed) {
        b = {'L', 'U', 'M', 'O', 0, 0, 0, 0};
        std::memcpy(b.data() + 4, &version, 4);
    }
    for (int i = 0; i < entries; ++i) {
        // Filled field by field at offsets 0, 8 and 16: a struct with these members would usually
        // be padded to 24 bytes.
        uint8_t e[20];
        const double t = 1000.0 + i;
        const int64_t off = 8 + int64_t{i} * 100;
        const int32_t size = 88;
        std::memcpy(e, &t, 8);
        std::memcpy(e + 8, &off, 8);
        std::memcpy(e + 16, &size, 4);
        b.insert(b.end(), e, e + 20);
    }
    b.resize(b.size() + extra, 0xAB);
    return b;
}

TEST(IndexFile, HeaderAndCountTable)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int version, headerSize, count;
    };
    std::vector<uint8_t> seven = {'L', 'U', 'M', 'O', 2, 0, 0};
    // The count is the number of whole 20-byte entries after the header; a remainder is ignored.
    // With 19 trailing bytes the file has 8 + 3 * 20 + 19 = 87 bytes, and (87 - 8) / 20 gives 3.
    // Seven bytes are too few for a header even though they start with the magic, so they count as
    // version 1 without a header and hold no entry.
    const Case cases[] = {
        {"seven bytes", seven, 1, 0, 0},
        {"headed, one entry", IndexBytes(true, 2, 1, 0), 2, 8, 1},
        {"header-less, 48 bytes", IndexBytes(false, 0, 2, 8), 1, 0, 2},
        {"headed, trailing bytes", IndexBytes(true, 7, 3, 19), 7, 8, 3},
        {"empty", {}, 1, 0, 0},
    };
    const std::string dir = FreshDir("index_table");
    for (const Case& c : cases) {
        WriteFile(dir + "i", c.bytes);
        TIndexFile index;
        index.Open(dir + "i");
        ASSERT_TRUE(index.isOpen) << c.name;
        EXPECT_EQ(index.version, c.version) << c.name;
        EXPECT_EQ(index.headerSize, c.headerSize) << c.name;
        EXPECT_EQ(index.count, c.count) << c.name;
        // Out of range, Time answers 0.0 but DataPos and Size answer -1, because 0 could be a real
        // offset or size.
        EXPECT_EQ(index.Time(-1), 0.0);
        EXPECT_EQ(index.Time(index.count), 0.0);
        EXPECT_EQ(index.DataPos(index.count), -1);
        EXPECT_EQ(index.Size(index.count), -1);
        if (index.count > 0) {
            EXPECT_EQ(index.Time(0), 1000.0);
            // DataPos is the stored offset plus 12: 8 + 12 = 20, with or without an index header.
            EXPECT_EQ(index.DataPos(0), 20);
            EXPECT_EQ(index.Size(0), 88);
        }
    }
    TIndexFile missing;
    missing.Open(dir + "nothing");
    EXPECT_FALSE(missing.isOpen);
    EXPECT_EQ(missing.count, 0);
}

TEST(IndexFile, BlocksOf50000Entries)
{
    const std::string dir = FreshDir("index_blocks");
    WriteFile(dir + "i", IndexBytes(true, 2, 60000, 0));
    TIndexFile index;
    index.Open(dir + "i");
    ASSERT_EQ(index.count, 60000);
    EXPECT_EQ(index.LoadBlock(50000), 0);
    // These lookups cross the block boundary at entry 50000 back and forth. Each expected value
    // follows from the entry number, so an answer from the wrong block would show.
    EXPECT_EQ(index.Time(59999), 1000.0 + 59999);
    EXPECT_EQ(index.Time(49999), 1000.0 + 49999);
    EXPECT_EQ(index.DataPos(50001), 8 + 50001 * 100 + 12);

    // Another file on the same reader drops the first one's block.
    WriteFile(dir + "j", IndexBytes(false, 0, 3, 0));
    // This file has no header, so entry 2 starts at byte 40 and not at 48; the header size of the
    // first file must not carry over.
    index.Open(dir + "j");
    EXPECT_EQ(index.count, 3);
    EXPECT_EQ(index.Time(2), 1002.0);
}

TEST(IndexFile, AShortBlockReadGivesNoStaleEntries)
{
    const std::string dir = FreshDir("index_short");
    WriteFile(dir + "i", IndexBytes(true, 2, 10, 0));
    TIndexFile index;
    index.Open(dir + "i");
    ASSERT_EQ(index.count, 10);
    // The file shrinks after it was opened (a recorder rewrote it).
    WriteFile(dir + "i", IndexBytes(true, 2, 4, 0));
    // The count is still 10 from Open, but only 88 bytes are left. Entry 3 lies wholly within them
    // (bytes 68 to 87) and is refused all the same: a block that cannot be read in full gives no
    // entries.
    EXPECT_EQ(index.Time(3), 0.0);
    EXPECT_EQ(index.Size(3), -1);
    EXPECT_EQ(index.DataPos(9), -1);
}

}  // namespace
