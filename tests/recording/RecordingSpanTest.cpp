// The span of a recording: from the first to the last record that can be read with a sound
// time, however many records beyond them cannot be read; the times the data records carry
// show a damaged index time at an end, and never refuse records that read well.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lib/recording/DeviceDataStorage.h"
#include "lib/recording/RecordingSpan.h"
#include "platform/vcl/DateTime.h"
#include "tests/recording/TestFiles.h"

namespace {

using namespace RecordingTest;

constexpr int kRecords = 30;
constexpr size_t kHeader = 8, kEntry = 20;
constexpr int kPayload = 100;
constexpr double kDay = 1.0;
constexpr double kMs = 1.0 / 86400000;
// More entries than the index reader's cache holds at once.
constexpr int kManyMissing = 120000;

size_t TimeAt(int record) { return kHeader + static_cast<size_t>(record) * kEntry; }
size_t OffsetAt(int record) { return TimeAt(record) + 8; }

// The index and data files of one recording, as bytes.
struct Files {
    Bytes index;
    Bytes data;

    int Count() const { return static_cast<int>((index.size() - kHeader) / kEntry); }
    void ShiftDataTime(int record, double days)
    {
        const auto at = static_cast<size_t>(Get<int64_t>(index, OffsetAt(record)));
        Put<double>(data, at, Get<double>(data, at) + days);
    }
    void ShiftTime(int record, double days) { Put<double>(index, TimeAt(record), Get<double>(index, TimeAt(record)) + days); }
    void SetTime(int record, double time) { ShiftTime(record, time - Get<double>(index, TimeAt(record))); }
    void SetDataTime(int record, double time)
    {
        const auto at = static_cast<size_t>(Get<int64_t>(index, OffsetAt(record)));
        Put<double>(data, at, time);
    }
};

// A recording of `n` records 40 ms apart, as written.
Files Written(const std::string& dir, int n)
{
    TDeviceDataOutput out("Video", 2);
    out.SetBaseName(dir + "good");
    for (int r = 0; r < n; ++r)
        EXPECT_TRUE(out.WriteRecord(PayloadFor(r, kPayload).data(), kPayload, AtMs(40 * r)));
    EXPECT_TRUE(out.CloseFiles());
    return {ReadAll(dir + "good.Video.index"), ReadAll(dir + "good.Video.data")};
}

TRecordingSpan SpanOfFiles(const std::string& dir, const Files& f)
{
    WriteAll(dir + "rec.Video.index", f.index);
    WriteAll(dir + "rec.Video.data", f.data);
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(dir + "rec");
    EXPECT_TRUE(in.IsOpen());
    return SpanOf(in);
}

// Index entries 40 ms apart from `time` on, whose data lies past the data file's end.
Bytes EntriesPastTheData(int n, double time, int64_t offset)
{
    Bytes entries(static_cast<size_t>(n) * kEntry);
    for (int k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>(k) * kEntry;
        Put<double>(entries, at, time + 40 * k * kMs);
        Put<int64_t>(entries, at + 8, offset + k * (12 + kPayload));
        Put<int32_t>(entries, at + 16, kPayload);
    }
    return entries;
}

void DataCutShort(Files& f)
{
    const Bytes more = EntriesPastTheData(kManyMissing, AtMs(40 * kRecords), static_cast<int64_t>(f.data.size()));
    f.data.resize(static_cast<size_t>(Get<int64_t>(f.index, OffsetAt(25))) + 20);   // inside record 25
    f.index.insert(f.index.end(), more.begin(), more.end());
}

void OffsetsPastTheDataFirst(Files& f)
{
    const Bytes before =
        EntriesPastTheData(kManyMissing, AtMs(-40.0 * kManyMissing), static_cast<int64_t>(f.data.size()) + 4096);
    f.index.insert(f.index.begin() + kHeader, before.begin(), before.end());
}

void DataTimesOneMsLate(Files& f)
{
    for (int r = 0; r < f.Count(); ++r)
        f.ShiftDataTime(r, kMs);
}

struct SpanCase {
    const char* name;
    std::function<void(Files&)> damage;
    bool valid;
    int firstRecord;
    int lastRecord;
    double firstMs;   // times of the end records
    double lastMs;
};

TEST(RecordingSpan, EndsAtTheOutermostRecordsThatReadWithSoundTimes)
{
    const SpanCase cases[] = {
        {"intact", [](Files&) {}, true, 0, 29, 0, 1160},
        {"data cut short", DataCutShort, true, 0, 24, 0, 960},
        {"offsets past the data first", OffsetsPastTheDataFirst, true, kManyMissing, kManyMissing + 29, 0, 1160},
        {"both", [](Files& f) { DataCutShort(f); OffsetsPastTheDataFirst(f); }, true, kManyMissing,
         kManyMissing + 24, 0, 960},
        {"nothing in the data", [](Files& f) { f.data.resize(8); }, false, 0, -1, 0, 0},
        {"data times 1 ms after the index times", DataTimesOneMsLate, true, 0, 29, 0, 1160},
        {"data times unrelated to the index times",
         [](Files& f) {
             for (int r = 0; r < kRecords; ++r)
                 f.ShiftDataTime(r, -AtMs(0) + r * r * kMs);
         },
         true, 0, 29, 0, 1160},
        // Damaged times at the ends, in the index or in the data.
        {"last time a day ahead", [](Files& f) { f.ShiftTime(29, kDay); }, true, 0, 28, 0, 1120},
        {"last two times a day ahead", [](Files& f) { f.ShiftTime(28, kDay); f.ShiftTime(29, kDay); }, true, 0, 27, 0,
         1080},
        {"first time a day behind", [](Files& f) { f.ShiftTime(0, -kDay); }, true, 1, 29, 40, 1160},
        {"first data time far ahead", [](Files& f) { f.ShiftDataTime(0, 0.02); }, true, 1, 29, 40, 1160},
        {"last time a day ahead, data times 1 ms late",
         [](Files& f) {
             DataTimesOneMsLate(f);
             f.ShiftTime(29, kDay);
         },
         true, 0, 28, 0, 1120},
        {"last readable time a day ahead, data cut short",
         [](Files& f) {
             f.ShiftTime(24, kDay);
             DataCutShort(f);
         },
         true, 0, 23, 0, 920},
    };
    const std::string dir = FreshDir("span");
    const Files good = Written(dir, kRecords);
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        Files f = good;
        c.damage(f);
        const TRecordingSpan span = SpanOfFiles(dir, f);
        EXPECT_EQ(span.valid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(span.firstRecord, c.firstRecord);
        EXPECT_EQ(span.lastRecord, c.lastRecord);
        EXPECT_EQ(span.first, AtMs(c.firstMs));
        EXPECT_EQ(span.last, AtMs(c.lastMs));
    }
}

// One record whose time a clock glitch moved, wherever it stands in a recording of ten records
// 40 ms apart, is left out of the span, which is the true recording's: 0 to 360 ms, or 40 ms
// on without the first record, or up to 320 ms without the last.
TEST(RecordingSpan, ARecordOutOfOrderWithTheRestIsLeftOutWhereverItStands)
{
    constexpr int n = 10;
    constexpr double kSecond = 1000 * kMs;
    const struct {
        const char* name;
        std::function<double(double)> glitch;   // the damaged time from the true one
    } glitches[] = {
        {"in 2173", [](double) { return EncodeDate(2173, 6, 1).Val; }},
        {"1000 s late", [](double t) { return t + 1000 * kSecond; }},
        {"10000 s late", [](double t) { return t + 10000 * kSecond; }},
        {"in 1970", [](double) { return EncodeDate(1970, 1, 1).Val; }},
        {"1000 s early", [](double t) { return t - 1000 * kSecond; }},
    };
    const struct {
        const char* name;
        int record;
    } places[] = {{"first", 0}, {"second", 1}, {"middle", 5}, {"second-last", n - 2}, {"last", n - 1}};
    const std::string dir = FreshDir("span_glitch");
    const Files good = Written(dir, n);
    for (const auto& glitch : glitches) {
        for (const auto& place : places) {
            for (const bool inData : {true, false}) {
                SCOPED_TRACE(std::string(glitch.name) + ", " + place.name + (inData ? ", index and data" : ", index only"));
                Files f = good;
                const double time = glitch.glitch(AtMs(40 * place.record));
                f.SetTime(place.record, time);
                if (inData)
                    f.SetDataTime(place.record, time);
                const TRecordingSpan span = SpanOfFiles(dir, f);
                ASSERT_TRUE(span.valid);
                const int first = place.record == 0 ? 1 : 0;
                const int last = place.record == n - 1 ? n - 2 : n - 1;
                EXPECT_EQ(span.firstRecord, first);
                EXPECT_EQ(span.lastRecord, last);
                EXPECT_EQ(span.first, AtMs(40 * first));
                EXPECT_EQ(span.last, AtMs(40 * last));
            }
        }
    }
}

// The records the conversion feeds: inside the span, with a time the span holds, continuing
// the bulk after the one fed before. They are the recording's records but the glitched one,
// in ascending time order, also where the glitch is too small to leave the span.
TEST(RecordingSpan, RecordsThatContinueTheBulkComeInAscendingOrder)
{
    constexpr int n = 10;
    const struct {
        const char* name;
        int record;
        double ms;   // its damaged time
        int left;    // the record left out
    } cases[] = {
        {"100 ms late", 5, 300, 5}, {"100 ms early", 5, 100, 5}, {"in 2173", 8, -1, 8}, {"in 1970", 1, -2, 1},
        {"first in 1970", 0, -2, 0}, {"last 100 ms early", 9, 250, 9},
        // Where one record alone follows, a small step back leaves out the later record, as the
        // index's order has it.
        {"second-last 80 ms late", 8, 400, 9},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshDir("span_feed_" + std::to_string(k++));
        Files f = Written(dir, n);
        const double time = c.ms == -1 ? EncodeDate(2173, 6, 1).Val : c.ms == -2 ? EncodeDate(1970, 1, 1).Val : AtMs(c.ms);
        f.SetTime(c.record, time);
        f.SetDataTime(c.record, time);
        WriteAll(dir + "rec.Video.index", f.index);
        WriteAll(dir + "rec.Video.data", f.data);
        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(dir + "rec");
        const TRecordingSpan span = SpanOf(in);
        ASSERT_TRUE(span.valid);
        std::vector<int> fed;
        double reached = -std::numeric_limits<double>::infinity();
        for (int i = span.firstRecord; i <= span.lastRecord; ++i) {
            if (span.Holds(in.TimeAt(i)) && ContinuesBulk(in, span, i, reached)) {
                fed.push_back(i);
                reached = in.TimeAt(i);
            }
        }
        std::vector<int> expected;
        for (int i = 0; i < n; ++i) {
            if (i != c.left)
                expected.push_back(i);
        }
        EXPECT_EQ(fed, expected);
    }
}

// What makes an end record lone: a gap of more than ten minutes and more than a thousand
// times the recording's spacing, before one or two records at an end; a recording with such
// a gap in the middle, or with its ends that far apart from many records, is whole.
TEST(RecordingSpan, LoneEndRecordsBeyondAGapNoRecordingHas)
{
    constexpr double kSecond = 1000 * kMs;
    const struct {
        const char* name;
        int n;
        std::vector<std::pair<int, double>> shifts;   // records from this one on move later
        int firstRecord;
        int lastRecord;
    } cases[] = {
        {"last record 601 s late", 10, {{9, 601 * kSecond}}, 0, 8},
        {"last record 599 s late", 10, {{9, 599 * kSecond}}, 0, 9},
        {"last two records an hour late", 10, {{8, 3600 * kSecond}}, 0, 7},
        {"last three records an hour late", 10, {{7, 3600 * kSecond}}, 0, 9},
        {"first record an hour before the rest", 10, {{1, 3600 * kSecond}}, 1, 9},
        {"an hour's pause in the middle", 10, {{5, 3600 * kSecond}}, 0, 9},
        {"two records an hour apart", 2, {{1, 3600 * kSecond}}, 0, 1},
        {"three records, the last an hour late", 3, {{2, 3600 * kSecond}}, 0, 1},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshDir("span_lone_" + std::to_string(k++));
        Files f = Written(dir, c.n);
        for (const auto& [from, days] : c.shifts) {
            for (int r = from; r < c.n; ++r) {
                f.ShiftTime(r, days);
                f.ShiftDataTime(r, days);
            }
        }
        const TRecordingSpan span = SpanOfFiles(dir, f);
        ASSERT_TRUE(span.valid);
        EXPECT_EQ(span.firstRecord, c.firstRecord);
        EXPECT_EQ(span.lastRecord, c.lastRecord);
    }
}

// Two records: the writer stamps both times alike, so one whose index time disagrees with its
// data's is the damaged one.
TEST(RecordingSpan, TwoRecordsWhoseLastTimeIsDamaged)
{
    const std::string dir = FreshDir("span_two");
    TDeviceDataOutput out("Video", 2);
    out.SetBaseName(dir + "rec");
    for (int r = 0; r < 2; ++r)
        ASSERT_TRUE(out.WriteRecord(PayloadFor(r, kPayload).data(), kPayload, AtMs(40 * r)));
    ASSERT_TRUE(out.CloseFiles());
    Files f {ReadAll(dir + "rec.Video.index"), ReadAll(dir + "rec.Video.data")};
    f.ShiftTime(1, kDay);
    WriteAll(dir + "rec.Video.index", f.index);
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(dir + "rec");
    const TRecordingSpan span = SpanOf(in);
    ASSERT_TRUE(span.valid);
    EXPECT_EQ(span.lastRecord, 0);
    EXPECT_EQ(span.last, AtMs(0));
}

} // namespace
