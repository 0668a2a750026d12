// Damaged and hostile recordings: the reader answers with its result codes and reads nothing
// outside the files.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataStorage.h"
#include "tests/recording/TestFiles.h"
#include "tools/pack/RecordingPacker.h"

// gcc names the address sanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define LUMO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef LUMO_ADDRESS_SANITIZER
#define LUMO_ADDRESS_SANITIZER 0
#endif

namespace {

using RecordingTest::AtMs;
using RecordingTest::Bytes;
using RecordingTest::FreshDir;
using RecordingTest::PayloadFor;
using RecordingTest::Put;
using RecordingTest::ReadFile;
using RecordingTest::WriteFile;

// Three framed records at 0, 40 and 80 ms.
std::string WriteGood(const std::string& dir)
{
    const std::string base = dir + "rec";
    TDeviceDataOutput out("Video", 2);
    out.SetBaseName(base);
    for (int i = 0; i < 3; ++i) {
        const auto payload = Lumo::Pack::MakeFramePayload(7, 8, AtMs(i * 40.0), PayloadFor(i, 1000));
        out.WriteRecord(payload.data(), static_cast<int32_t>(payload.size()), AtMs(i * 40.0));
    }
    out.CloseFiles();
    return base;
}

constexpr size_t kEntry1 = 8 + 20;   // the second entry of a headed index

struct Damage {
    const char* name;
    std::function<void(Bytes& index, Bytes& data)> apply;
    TDeviceDataResult second;   // result of reading entry 1 exactly by its time
};

TEST(DamagedRecording, ResultTable)
{
    const Damage cases[] = {
        {"intact", [](Bytes&, Bytes&) {}, deNoError},
        {"index cut inside entry 1", [](Bytes& i, Bytes&) { i.resize(kEntry1 + 13); }, deFileReadError},
        {"size huge", [](Bytes& i, Bytes&) { Put<int32_t>(i, kEntry1 + 16, std::numeric_limits<int32_t>::max()); },
         deFileReadError},
        {"size negative", [](Bytes& i, Bytes&) { Put<int32_t>(i, kEntry1 + 16, -12); }, deFileReadError},
        {"size one past the data", [](Bytes& i, Bytes&) { Put<int32_t>(i, kEntry1 + 16, 3080 - 1044 + 1); },
         deFileReadError},
        {"size up to the end of the data", [](Bytes& i, Bytes&) { Put<int32_t>(i, kEntry1 + 16, 3080 - 1044); },
         deNoError},
        {"offset overflows", [](Bytes& i, Bytes&) { Put<int64_t>(i, kEntry1 + 8, std::numeric_limits<int64_t>::max() - 5); },
         deFileReadError},
        {"offset negative", [](Bytes& i, Bytes&) { Put<int64_t>(i, kEntry1 + 8, -100); }, deFileReadError},
        {"offset beyond the data", [](Bytes& i, Bytes&) { Put<int64_t>(i, kEntry1 + 8, 1 << 20); }, deFileReadError},
        {"data cut inside record 1", [](Bytes&, Bytes& d) { d.resize(8 + 1024 + 500); }, deFileReadError},
        {"data empty", [](Bytes&, Bytes& d) { d.clear(); }, deFileReadError},
        {"data zero-filled", [](Bytes&, Bytes& d) { std::fill(d.begin(), d.end(), 0); }, deNoError},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = WriteGood(FreshDir("damage"));
        Bytes index = ReadFile(base + ".Video.index"), data = ReadFile(base + ".Video.data");
        c.apply(index, data);
        WriteFile(base + ".Video.index", index);
        WriteFile(base + ".Video.data", data);

        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(base);
        ASSERT_TRUE(in.IsOpen());
        TDeviceDataFrame f;
        TVideoDataStream s;
        EXPECT_EQ(in.GetDataForDateTime(f, &s, AtMs(40), true), c.second);
        if (c.second != deNoError) {
            EXPECT_EQ(s.GetSize(), 0);
            EXPECT_EQ(f.time, 0.0);
        } else {
            EXPECT_GE(s.GetSize(), 1012);
        }
        // Reading in order gives each record or 3, and ends with 4, whatever the damage.
        for (int i = 0; i < 4; ++i) {
            const auto r = in.ReadNext(f, &s, i == 0 ? -1.0 : AtMs((i - 1) * 40.0));
            if (i >= in.Count())
                EXPECT_EQ(r, deEndOfFileReached);
            else
                EXPECT_TRUE(r == deNoError || r == deFileReadError) << i;
        }
    }
}

// A size field that claims gigabytes must be refused before anything is allocated for it.
TEST(DamagedRecording, HugeSizesAllocateNothing)
{
#if LUMO_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#endif
    const std::string base = WriteGood(FreshDir("huge_size"));
    Bytes index = ReadFile(base + ".Video.index");
    Put<int32_t>(index, kEntry1 + 16, std::numeric_limits<int32_t>::max());
    WriteFile(base + ".Video.index", index);
    EXPECT_EXIT(
        {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 1024ull << 20;   // far below the 2 GiB asked for
            setrlimit(RLIMIT_AS, &limit);
            TDeviceDataInput in;
            in.streamName = "Video";
            in.SetFileName(base);
            TDeviceDataFrame f;
            TVideoDataStream s;
            _exit(in.GetDataForDateTime(f, &s, AtMs(40), true) == deFileReadError ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DamagedRecording, ZeroFilledIndexAndMissingFiles)
{
    const std::string base = WriteGood(FreshDir("zero_index"));
    Bytes index = ReadFile(base + ".Video.index");
    std::fill(index.begin(), index.end(), 0);
    WriteFile(base + ".Video.index", index);
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Count(), 3);          // 68 bytes / 20
    TDeviceDataFrame f;
    TVideoDataStream s, current;
    EXPECT_EQ(in.ReadNext(f, &s, 0), deEndOfFileReached);   // every time is 0
    // An all-zero entry is an empty record at offset 0: no payload, and as a frame it is bad.
    EXPECT_EQ(in.GetDataForDateTime(f, &s, 0, true), deNoError);
    EXPECT_EQ(s.GetSize(), 0);
    current.SetRaw(true);
    current.SetSize(0);
    current.LoadFromStream(&s);
    current.SetRaw(false);
    EXPECT_EQ(current.frameType, TVideoDataStream::InvalidFrameType);
    // Read as the conversion reads, by place: the record of an index without magic is a
    // header-less one.
    ASSERT_EQ(in.ReadAt(f, &s, 0), deNoError);
    EXPECT_EQ(f.indexVersion, 1);

    TDeviceDataInput none;
    none.streamName = "Mivex";
    none.SetFileName(base);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.ReadNext(f, &s, 0), deOpenFileError);
    EXPECT_EQ(none.Count(), 0);
}

// A FIFO, a device or a folder in place of either file is a recording that cannot be opened,
// found at once (the test's time limit is the guard against an open that waits for a writer).
TEST(DamagedRecording, OnlyRegularFilesOpen)
{
    const struct {
        const char* name;
        const char* file;   // which file is replaced
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"data_fifo", ".Video.data", [](const std::string& n) { ASSERT_EQ(::mkfifo(n.c_str(), 0600), 0); }},
        {"index_fifo", ".Video.index", [](const std::string& n) { ASSERT_EQ(::mkfifo(n.c_str(), 0600), 0); }},
        {"data_folder", ".Video.data", [](const std::string& n) { std::filesystem::create_directory(n); }},
        {"index_device", ".Video.index", [](const std::string& n) { std::filesystem::create_symlink("/dev/zero", n); }},
        {"data_device", ".Video.data", [](const std::string& n) { std::filesystem::create_symlink("/dev/zero", n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = WriteGood(FreshDir(std::string("nonregular_") + c.name));
        const std::string replaced = base + c.file;
        std::filesystem::remove(replaced);
        c.make(replaced);
        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(base);
        EXPECT_FALSE(in.IsOpen());
        EXPECT_EQ(in.Count(), 0);
        TDeviceDataFrame f;
        TVideoDataStream s;
        EXPECT_EQ(in.ReadNext(f, &s, 0), deOpenFileError);
        EXPECT_EQ(in.GetDataForDateTime(f, &s, AtMs(40.0), true), deOpenFileError);
    }
}

TEST(DamagedRecording, ShortFramedPayloadIsABadFrame)
{
    const std::string base = FreshDir("short_payload") + "rec";
    {
        TDeviceDataOutput out("Video", 2);
        out.SetBaseName(base);
        const auto good = Lumo::Pack::MakeFramePayload(7, 8, AtMs(0), PayloadFor(0, 100));
        ASSERT_TRUE(out.WriteRecord(good.data(), static_cast<int32_t>(good.size()), AtMs(0)));
        ASSERT_TRUE(out.WriteRecord(good.data(), 11, AtMs(40)));
        out.CloseFiles();
    }
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    TDeviceDataFrame f;
    TVideoDataStream s, current;
    ASSERT_EQ(in.ReadNext(f, &s, -1), deNoError);
    current.SetRaw(true);
    current.SetSize(0);
    current.LoadFromStream(&s);
    current.SetRaw(false);
    EXPECT_EQ(current.frameType, 7);
    ASSERT_EQ(in.ReadNext(f, &s, f.time), deNoError);
    current.SetRaw(true);
    current.SetSize(0);
    current.LoadFromStream(&s);
    current.SetRaw(false);
    EXPECT_EQ(current.frameType, TVideoDataStream::InvalidFrameType);
    EXPECT_FALSE(current.HeaderValid());
}

// Reading on from the record just read walks the index once and ends, also when the recorded
// times do not rise: a time that goes back must not send the reader round in a circle.
TEST(DamagedRecording, ReadingOnEndsWhateverTheOrderOfTimes)
{
    const std::vector<double> orders[] = {{0, 80, 40}, {80, 40, 0}, {0, 40, 40, 0}, {40, 0}, {0, 40, 80}};
    for (const auto& ms : orders) {
        const std::string base = FreshDir("time_order") + "rec";
        {
            TDeviceDataOutput out("Video", 2);
            out.SetBaseName(base);
            for (size_t i = 0; i < ms.size(); ++i) {
                const auto payload = Lumo::Pack::MakeFramePayload(7, 8, AtMs(ms[i]), PayloadFor(static_cast<int>(i), 16));
                ASSERT_TRUE(out.WriteRecord(payload.data(), static_cast<int32_t>(payload.size()), AtMs(ms[i])));
            }
            ASSERT_TRUE(out.CloseFiles());
        }
        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(base);
        ASSERT_TRUE(in.IsOpen());
        TDeviceDataFrame f;
        TVideoDataStream s;
        double after = AtMs(-1);
        std::vector<double> read;
        for (size_t step = 0; step < 3 * ms.size(); ++step) {
            const auto r = in.ReadNext(f, &s, after);
            if (r != deNoError) {
                EXPECT_EQ(r, deEndOfFileReached);
                break;
            }
            read.push_back((f.time - AtMs(0)) * MSecsPerDay);
            after = f.time;
        }
        ASSERT_EQ(read.size(), ms.size());
        for (size_t i = 0; i < ms.size(); ++i)
            EXPECT_NEAR(read[i], ms[i], 1e-3) << i;
    }
}

// A record whose time is damaged to NaN does not end the reading: reading on from it gives the
// next record, and the rest of the recording follows.
TEST(DamagedRecording, ReadingOnPassesARecordWhoseTimeIsNotANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> times = {AtMs(0), nan, AtMs(80), AtMs(120)};
    const std::string base = FreshDir("nan_time") + "rec";
    {
        TDeviceDataOutput out("Video", 2);
        out.SetBaseName(base);
        for (size_t i = 0; i < times.size(); ++i) {
            const auto payload = Lumo::Pack::MakeFramePayload(7, 8, AtMs(0), PayloadFor(static_cast<int>(i), 16));
            ASSERT_TRUE(out.WriteRecord(payload.data(), static_cast<int32_t>(payload.size()), times[i]));
        }
        ASSERT_TRUE(out.CloseFiles());
    }
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    TDeviceDataFrame f;
    TVideoDataStream s;
    double after = AtMs(-1);
    int read = 0;
    while (read < 10 && in.ReadNext(f, &s, after) == deNoError) {
        ++read;
        after = f.time;
    }
    EXPECT_EQ(read, 4);
}

// Reading by place in the index: any record, whatever its time; a record that cannot be read
// leaves the next one readable.
TEST(DamagedRecording, ReadingByPlaceGoesOnPastAnUnreadableRecord)
{
    const std::string dir = FreshDir("read_at");
    const std::string base = WriteGood(dir);
    Bytes index = ReadFile(base + ".Video.index");
    Put<int32_t>(index, kEntry1 + 16, -1);   // the second record's size
    WriteFile(base + ".Video.index", index);
    TDeviceDataInput in;
    in.streamName = "Video";
    TDeviceDataFrame f;
    TVideoDataStream s;
    EXPECT_EQ(in.ReadAt(f, &s, 0), deOpenFileError);
    EXPECT_TRUE(std::isnan(in.TimeAt(0)));
    in.SetFileName(base);
    const struct {
        int record;
        TDeviceDataResult result;
        double ms;
    } cases[] = {{1, deFileReadError, 0}, {2, deNoError, 80}, {0, deNoError, 0}, {-1, deFileReadError, 0},
                 {3, deFileReadError, 0}, {1, deFileReadError, 0}, {2, deNoError, 80}};
    for (const auto& c : cases) {
        EXPECT_EQ(in.ReadAt(f, &s, c.record), c.result) << c.record;
        if (c.result == deNoError) {
            EXPECT_EQ(f.time, AtMs(c.ms)) << c.record;
            EXPECT_GT(s.GetSize(), 0) << c.record;
        } else {
            EXPECT_EQ(f.time, 0.0) << c.record;
            EXPECT_EQ(s.GetSize(), 0) << c.record;
        }
    }
    EXPECT_EQ(in.TimeAt(1), AtMs(40));
    EXPECT_TRUE(std::isnan(in.TimeAt(3)));
    EXPECT_TRUE(std::isnan(in.TimeAt(-1)));
    // The data records carry their times too.
    EXPECT_EQ(in.DataTimeAt(0), AtMs(0));
    EXPECT_EQ(in.DataTimeAt(1), AtMs(40));
    EXPECT_EQ(in.DataTimeAt(2), AtMs(80));
    EXPECT_TRUE(std::isnan(in.DataTimeAt(3)));
    Put<int64_t>(index, kEntry1 + 8, int64_t{1} << 40);   // the second record's offset
    WriteFile(base + ".Video.index", index);
    in.Close();
    in.SetFileName(base);
    EXPECT_TRUE(std::isnan(in.DataTimeAt(1)));
    EXPECT_EQ(in.DataTimeAt(2), AtMs(80));
}

// A record's head alone: its payload's first bytes as a whole read gives them; a payload shorter
// than asked comes whole; one that does not fit its data file is not read at all.
TEST(DamagedRecording, ReadingARecordsHeadGivesItsFirstBytes)
{
    const std::string dir = FreshDir("read_head");
    const std::string base = WriteGood(dir);
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    TDeviceDataFrame f;
    TVideoDataStream whole, head;
    whole.SetRaw(true);
    head.SetRaw(true);
    for (int record = 0; record < 3; ++record) {
        ASSERT_EQ(in.ReadAt(f, &whole, record), deNoError);
        ASSERT_EQ(in.ReadAt(f, &head, record, 100), deNoError);
        EXPECT_EQ(f.time, AtMs(record * 40.0));
        ASSERT_EQ(head.GetSize(), 100);
        EXPECT_TRUE(std::equal(head.Memory(), head.Memory() + 100, whole.Memory())) << record;
        ASSERT_EQ(in.ReadAt(f, &head, record, 1 << 20), deNoError);
        EXPECT_EQ(head.GetSize(), whole.GetSize());
    }
    Bytes index = ReadFile(base + ".Video.index");
    Put<int32_t>(index, kEntry1 + 16, 1 << 30);   // the second record's size, beyond the file
    WriteFile(base + ".Video.index", index);
    in.Close();
    in.SetFileName(base);
    EXPECT_EQ(in.ReadAt(f, &head, 1, 100), deFileReadError);
    EXPECT_EQ(head.GetSize(), 0);
    EXPECT_EQ(in.ReadAt(f, &head, 2, 100), deNoError);
}

TEST(DamagedRecording, RandomBitFlipsNeverEscape)
{
    const std::string dir = FreshDir("bit_flips");
    const std::string good = WriteGood(dir);
    const Bytes index0 = ReadFile(good + ".Video.index"), data0 = ReadFile(good + ".Video.data");
    std::mt19937 rng(11);
    for (int round = 0; round < 150; ++round) {
        Bytes index = index0, data = data0;
        for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) {
            Bytes& b = rng() % 3 ? index : data;
            b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        if (rng() % 4 == 0)
            index.resize(rng() % index.size());
        WriteFile(dir + "x.Video.index", index);
        WriteFile(dir + "x.Video.data", data);
        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(dir + "x");
        ASSERT_TRUE(in.IsOpen());
        TDeviceDataFrame f;
        TVideoDataStream s;
        for (int i = 0; i < 4; ++i) {
            const auto r = in.GetDataForDateTime(f, &s, AtMs(i * 40.0), i % 2);
            EXPECT_TRUE(r == deNoError || r == deFileReadError);
            EXPECT_LE(s.GetSize(), static_cast<int64_t>(data.size()));
        }
    }
}

}  // namespace
