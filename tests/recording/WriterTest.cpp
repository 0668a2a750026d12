// The recording writer: blocks, outputs, failures and concurrent writers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataStorage.h"
#include "platform/vcl/SysUtils.h"
#include "tests/recording/TestFiles.h"

namespace {

using RecordingTest::AtMs;
using RecordingTest::FreshDir;
using RecordingTest::PayloadFor;
using RecordingTest::ReadFile;

std::vector<uint8_t> Numbered(int n, size_t size)
{
    auto p = PayloadFor(n, size);
    std::memcpy(p.data(), &n, 4);
    return p;
}

int Number(TVideoDataStream& s)
{
    int32_t n = -1;
    if (s.GetSize() >= 4)
        std::memcpy(&n, s.Memory(), 4);
    return n;
}

TEST(RecordingWriter, OutputFilesAndDiskUsage)
{
    const std::string dir = FreshDir("output");
    TDeviceDataOutput out("Video", 2);
    out.SetBaseName(dir + "b");
    const auto p = PayloadFor(1, 70000 - 8 - 12);
    ASSERT_TRUE(out.WriteRecord(p.data(), static_cast<int32_t>(p.size()), AtMs(0)));
    EXPECT_EQ(out.DataSize(), 70000);
    EXPECT_EQ(out.IndexSize(), 28);
    ASSERT_TRUE(out.WriteRecord(p.data(), 0, AtMs(1)));
    EXPECT_EQ(out.IndexSize(), 48);
    EXPECT_EQ(out.DiskUsage(), 131072 + 65536);
    EXPECT_EQ(out.LastWriteTime(), AtMs(1));
    ASSERT_TRUE(out.CloseFiles());
    const auto data = ReadFile(dir + "b.Video.data");
    const auto index = ReadFile(dir + "b.Video.index");
    ASSERT_EQ(data.size(), 70012u);
    EXPECT_EQ(std::memcmp(data.data(), "LUMO\x02\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(index.data(), "LUMO\x02\0\0\0", 8), 0);
    int64_t offset = 0;
    std::memcpy(&offset, index.data() + 16, 8);
    EXPECT_EQ(offset, 8);

    // An existing block is never reopened: a second writer of the same name stores nothing.
    TDeviceDataOutput second("Video", 2);
    second.SetBaseName(dir + "b");
    EXPECT_FALSE(second.WriteRecord(p.data(), 10, AtMs(2)));
    EXPECT_FALSE(second.WriteOk());
    EXPECT_EQ(ReadFile(dir + "b.Video.data").size(), 70012u);
}

TEST(RecordingWriter, StorageBlocksAndStreams)
{
    const std::string dir = FreshDir("storage");
    TDeviceDataStorage storage;
    storage.rootFolder = dir;
    int newBlocks = 0, errors = 0;
    storage.OnNewBlock = [&](TObject*) { ++newBlocks; };
    storage.OnWriteError = [&](TObject*) { ++errors; };

    const auto p = Numbered(0, 100);
    // Nothing but a picture can start a block.
    EXPECT_FALSE(storage.SaveData("Mivex", 1, AtMs(0), p.data(), 100, true));
    EXPECT_EQ(errors, 0);

    const double t0 = EncodeDate(2024, 1, 31).Val + EncodeTime(23, 59, 59, 123).Val;
    EXPECT_TRUE(storage.SaveData("Video", 2, t0, p.data(), 100, true));
    EXPECT_EQ(storage.currentBlock, dir + "2024-01-31/DVR20240131-235959123");
    EXPECT_TRUE(std::filesystem::exists(storage.currentBlock + ".Video.index"));
    for (int i = 1; i < 4; ++i) {
        const auto q = Numbered(i, 50);
        EXPECT_TRUE(storage.SaveData("Mivex", 1, t0 + i / MSecsPerDay, q.data(), 50, true));
        EXPECT_TRUE(storage.SaveData("VIDEO", 2, t0 + i / MSecsPerDay, q.data(), 50, true));
    }
    EXPECT_EQ(newBlocks, 1);
    EXPECT_EQ(storage.blocks->Count, 1);
    EXPECT_EQ(storage.outputs->Count, 2);

    // The block is read back stream by stream.
    EXPECT_TRUE(storage.CloseFiles());
    for (const char* stream : {"Video", "Mivex"}) {
        TDeviceDataInput in;
        in.streamName = stream;
        in.SetFileName(storage.currentBlock);
        ASSERT_TRUE(in.IsOpen()) << stream;
        EXPECT_EQ(in.Count(), std::string(stream) == "Video" ? 4 : 3);
        TDeviceDataFrame f;
        TVideoDataStream s;
        EXPECT_EQ(in.ReadNext(f, &s, 0), deNoError);
        EXPECT_EQ(Number(s), std::string(stream) == "Video" ? 0 : 1);
        EXPECT_EQ(f.indexVersion, std::string(stream) == "Video" ? 2 : 1);
    }
    EXPECT_EQ(errors, 0);
}

TEST(RecordingWriter, SizeAndAgeLimitsAndTags)
{
    const std::string dir = FreshDir("limits");
    TVideoTagList tags(true);
    for (int i = 0; i < 2; ++i) {
        auto* tag = new TVideoTag;
        tag->startTime = AtMs(i * 1000.0);
        tag->endTime = AtMs(i * 1000.0 + 500);
        tags.Add(tag);
    }
    TDeviceDataStorage storage;
    storage.rootFolder = dir;
    storage.maxBlockSize = 0;
    storage.taggingEnabled = true;
    storage.tags = &tags;
    const auto p = Numbered(0, 10);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(storage.SaveData("Video", 2, AtMs(i * 1000.0), p.data(), 10, true));
    EXPECT_EQ(storage.blocks->Count, 3);   // every record after a written one starts a block
    TDeviceDataBlock* last = storage.blocks->Last();
    EXPECT_EQ(last->lockCount, 2);
    EXPECT_TRUE(last->locked);
    const auto lockInfo = ReadFile(last->LockInfoFileName());
    const std::string text(lockInfo.begin(), lockInfo.end());
    EXPECT_EQ(text,
              "Version: 1\r\n"
              "2024-01-01 00:00:00.000, 2024-01-01 00:00:00.500, TaggingEnabled\r\n"
              "2024-01-01 00:00:01.000, 2024-01-01 00:00:01.500, TaggingEnabled\r\n");

    // Age limit: the age is measured on records already written.
    TDeviceDataStorage aged;
    aged.rootFolder = FreshDir("age");
    aged.maxBlockMinutes = 10;
    ASSERT_TRUE(aged.SaveData("Video", 2, AtMs(0), p.data(), 10, true));
    ASSERT_TRUE(aged.SaveData("Quorvin", 1, AtMs(11 * 60000.0), p.data(), 10, true));
    EXPECT_EQ(aged.blocks->Count, 1);
    ASSERT_TRUE(aged.SaveData("Video", 2, AtMs(11 * 60000.0 + 1), p.data(), 10, true));
    EXPECT_EQ(aged.blocks->Count, 2);
    // A record older than the new block goes into the block its output already writes.
    const std::string firstBlock = aged.blocks->Get(0)->name;
    ASSERT_TRUE(aged.SaveData("Quorvin", 1, AtMs(5), p.data(), 10, true));
    EXPECT_EQ(aged.outputs->FindByStream("quorvin")->BaseName(), firstBlock);
}

// A data file that hits the file-size limit in the middle of a record: every index entry
// that is left must still describe its own record.
TEST(RecordingWriter, AFailureInsideARecordShiftsNothing)
{
    const std::string dir = FreshDir("mid_record");
    const std::string base = dir + "full";
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlimit unlimited = limit;
            limit.rlim_cur = 3 * 1048576 + 5000;
            setrlimit(RLIMIT_FSIZE, &limit);
            TDeviceDataOutput out("Video", 1);
            out.SetBaseName(base);
            int failures = 0;
            int firstFailure = -1;
            for (int i = 0; i < 60; ++i) {
                const auto p = Numbered(i, 100000 + 37 * i);
                if (!out.WriteRecord(p.data(), static_cast<int32_t>(p.size()), AtMs(i * 40.0))) {
                    ++failures;
                    if (firstFailure < 0)
                        firstFailure = i;
                    setrlimit(RLIMIT_FSIZE, &unlimited);   // the disk has room again
                }
            }
            const bool closed = out.CloseFiles();
            // After the first failure every record of the block is refused, and reported.
            _exit(firstFailure > 0 && failures == 60 - firstFailure && !closed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_GT(in.Count(), 20);
    EXPECT_LT(in.Count(), 60);
    TDeviceDataFrame f;
    TVideoDataStream s;
    int good = 0;
    for (int i = 0; i < in.Count(); ++i) {
        const auto r = in.GetDataForDateTime(f, &s, AtMs(i * 40.0), true);
        if (r != deNoError) {
            EXPECT_EQ(r, deFileReadError);
            continue;
        }
        const auto expected = Numbered(i, 100000 + 37 * i);
        ASSERT_EQ(s.GetSize(), static_cast<int64_t>(expected.size()));
        EXPECT_EQ(std::memcmp(s.Memory(), expected.data(), expected.size()), 0) << i;
        ++good;
    }
    EXPECT_GT(good, 20);
}

// A file size limit met by a flush of the data buffer (at the end, or in the middle of the
// block) while the index entries of the lost records reach the disk: the index is cut back to
// the records that lie whole in the data file, so every entry left reads its own record.
TEST(RecordingWriter, AFileSizeLimitLeavesOnlyEntriesOfWholeRecords)
{
    struct Case {
        const char* name;
        int records;
        int size;        // payload bytes of each record
        int64_t limit;   // file size limit in bytes
    };
    const Case cases[] = {
        {"at_the_last_flush", 50, 2000, 40 * 1024},   // everything waits in the buffers until the end
        {"in_the_middle", 30, 60000, 512 * 1024},     // the first flush of the data buffer fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = FreshDir(std::string("limit_") + c.name) + "cam";
        EXPECT_EXIT(
            {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(c.limit);
                setrlimit(RLIMIT_FSIZE, &limit);
                TDeviceDataOutput out("Video", 1);
                out.SetBaseName(base);
                for (int i = 0; i < c.records; ++i) {
                    const auto p = Numbered(i, static_cast<size_t>(c.size));
                    out.WriteRecord(p.data(), static_cast<int32_t>(p.size()), AtMs(i * 40.0));
                }
                _exit(out.CloseFiles() ? 1 : 0);   // the loss is reported
            },
            ::testing::ExitedWithCode(0), "");

        // Records follow the 8-byte header, each its 12-byte time and size and its payload.
        const int whole = static_cast<int>((c.limit - 8) / (12 + c.size));
        ASSERT_LT(whole, c.records);
        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(base);
        ASSERT_TRUE(in.IsOpen());
        EXPECT_EQ(in.Count(), whole);
        EXPECT_EQ(std::filesystem::file_size(base + ".Video.index"), 8u + 20u * static_cast<unsigned>(whole));
        TDeviceDataFrame f;
        TVideoDataStream s;
        for (int i = 0; i < in.Count(); ++i) {
            ASSERT_EQ(in.GetDataForDateTime(f, &s, AtMs(i * 40.0), true), deNoError) << i;
            const auto expected = Numbered(i, static_cast<size_t>(c.size));
            ASSERT_EQ(s.GetSize(), static_cast<int64_t>(expected.size()));
            EXPECT_EQ(std::memcmp(s.Memory(), expected.data(), expected.size()), 0) << i;
        }
    }
}

TEST(RecordingWriter, ConcurrentStreamsAcrossNewBlocks)
{
    const std::string dir = FreshDir("concurrent");
    TDeviceDataStorage storage;
    storage.rootFolder = dir;
    storage.maxBlockSize = 200000;
    std::atomic<int> errors{0};
    storage.OnWriteError = [&](TObject*) { ++errors; };
    const auto first = Numbered(0, 1000);
    ASSERT_TRUE(storage.SaveData("Video", 2, AtMs(0), first.data(), 1000, true));
    std::vector<std::thread> threads;
    for (const char* stream : {"Mivex", "Quorvin"}) {
        threads.emplace_back([&, stream] {
            for (int i = 0; i < 300; ++i) {
                const auto p = Numbered(i, 300);
                // Never older than the current block, so each record follows the block switches.
                storage.SaveData(stream, 1, AtMs(100000.0 + i), p.data(), 300, true);
            }
        });
    }
    for (int i = 1; i < 300; ++i) {
        const auto p = Numbered(i, 5000);
        storage.SaveData("Video", 2, AtMs(i * 10.0), p.data(), 5000, true);
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(storage.blocks->Count, 3);
    EXPECT_TRUE(storage.CloseFiles());

    // Every block reads back in order, every payload where its entry says.
    int records = 0;
    for (int b = 0; b < storage.blocks->Count; ++b) {
        for (const char* stream : {"Video", "Mivex", "Quorvin"}) {
            TDeviceDataInput in;
            in.streamName = stream;
            in.SetFileName(storage.blocks->Get(b)->name);
            if (!in.IsOpen())
                continue;
            TDeviceDataFrame f;
            TVideoDataStream s;
            double after = -1;
            while (in.ReadNext(f, &s, after) == deNoError) {
                const int n = Number(s);
                const auto expected = Numbered(n, static_cast<size_t>(s.GetSize()));
                EXPECT_EQ(std::memcmp(s.Memory(), expected.data(), expected.size()), 0);
                after = f.time;
                ++records;
            }
        }
    }
    EXPECT_EQ(records, 900);
}

}  // namespace
