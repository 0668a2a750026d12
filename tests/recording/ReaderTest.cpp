// Reading recordings back: round trips through the writer, ReadNext and the time lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataStorage.h"
#include "tests/recording/TestFiles.h"
#include "tools/pack/RecordingPacker.h"

namespace {

using RecordingTest::AtMs;
using RecordingTest::FreshDir;
using RecordingTest::PayloadFor;

// Writes records whose payload is the int32 record number followed by filler.
std::string WriteNumbered(const std::string& dir, const std::string& stream, const std::vector<double>& ms)
{
    // With no times given the loop is skipped and the recording holds no records; callers use that
    // for their empty cases.
    const std::string base = dir + "rec";
    TDeviceDataOutput out(stream, 1);
    out.SetBaseName(base);
    for (size_t i = 0; i < ms.size(); ++i) {
        auto p = PayloadFor(static_cast<int>(i), 20);
        const int32_t n = static_cast<int32_t>(i);
        // The number overwrites the first four of the 20 filler bytes, so a read can be checked by
        // position even where several records share one time.
        std::memcpy(p.data(), &n, 4);
        EXPECT_TRUE(out.WriteRecord(p.data(), static_cast<int32_t>(p.size()), AtMs(ms[i])));
    }
    EXPECT_TRUE(out.CloseFiles());
    return base;
}

// A buffer under four bytes gives -1, which the tables use for "no record". A step expecting -1
// therefore also checks that a failed read left no old payload behind in the buffer.
int RecordNumber(TVideoDataStream& s)
{
    if (s.GetSize() < 4)
        return -1;
    int32_t n;
    std::memcpy(&n, s.Memory(), 4);
    return n;
}

// The conversion's way of taking a framed payload: the header is parsed, the codec data shows.
void TakeFrame(TVideoDataStream& readBuffer, TVideoDataStream& current)
{
    // Raw mode has to be on while the whole payload is copied in, and off again before the caller
    // looks at GetSize and Memory, which are then compared with the codec data alone.
    current.SetRaw(true);
    current.SetSize(0);
    current.LoadFromStream(&readBuffer);
    current.SetRaw(false);
}

// The type and flags go into the frame header, so they are written and checked only for form 2;
// the size is the length of the codec data without that header.
struct Picture {
    uint8_t type;
    uint16_t flags;
    size_t size;
};

TEST(RecordingRoundTrip, FramedBareAndHeaderless)
{
    // The sizes include an empty payload, a single byte and one over a million bytes, so the same
    // reader buffers have to shrink and grow between records.
    const Picture pictures[] = {{0, 0x08, 5000}, {7, 0x09, 1}, {8, 0x20, 70000}, {3, 0x14, 0}, {11, 0x02, 1300000}};
    for (const int form : {2, 1, 0}) {   // 0: version 1 with a header-less index
        SCOPED_TRACE(form);
        const std::string dir = FreshDir("round_trip_" + std::to_string(form));
        const std::string base = dir + "DVR";
        {
            // Form 2 writes version 2 with a frame header in front of the data; forms 1 and 0 both
            // write bare data as version 1. The inner scope ends the writer before the index is
            // altered or read.
            TDeviceDataOutput out("Video", form == 2 ? 2 : 1);
            out.SetBaseName(base);
            for (size_t i = 0; i < std::size(pictures); ++i) {
                const auto data = PayloadFor(static_cast<int>(i), pictures[i].size);
                const auto payload = form == 2 ? Lumo::Pack::MakeFramePayload(pictures[i].type, pictures[i].flags,
                                                                              AtMs(i * 40.0), data)
                                               : data;
                ASSERT_TRUE(out.WriteRecord(payload.data(), static_cast<int32_t>(payload.size()), AtMs(i * 40.0)));
            }
            EXPECT_TRUE(out.CloseFiles());
        }
        if (form == 0) {
            // Without its header the index cannot state a version, and the reader is expected to
            // report 1 for it, as the check on indexVersion below shows.
            ASSERT_TRUE(Lumo::Pack::StripIndexHeader(base + ".Video.index"));
        }

        TDeviceDataInput in;
        in.streamName = "Video";
        in.SetFileName(base);
        ASSERT_TRUE(in.IsOpen());
        ASSERT_EQ(in.Count(), static_cast<int>(std::size(pictures)));
        TDeviceDataFrame frame;
        TVideoDataStream readBuffer, current;
        // Zero lies before the first record because AtMs(0) is itself greater than zero. That is
        // also why 0.0 can stand for "no neighbour" in previousTime and nextTime.
        double after = 0;
        for (size_t i = 0; i < std::size(pictures); ++i) {
            ASSERT_EQ(in.ReadNext(frame, &readBuffer, after), deNoError) << i;
            EXPECT_EQ(frame.time, AtMs(i * 40.0));
            EXPECT_EQ(frame.previousTime, i == 0 ? 0.0 : AtMs((i - 1) * 40.0));
            EXPECT_EQ(frame.nextTime, i + 1 == std::size(pictures) ? 0.0 : AtMs((i + 1) * 40.0));
            EXPECT_EQ(frame.indexVersion, form == 2 ? 2 : 1);
            const auto data = PayloadFor(static_cast<int>(i), pictures[i].size);
            if (form == 2) {
                TakeFrame(readBuffer, current);
                EXPECT_EQ(current.frameType, pictures[i].type);
                EXPECT_EQ(current.flags, pictures[i].flags);
                EXPECT_EQ(current.time, AtMs(i * 40.0));
                ASSERT_EQ(current.GetSize(), static_cast<int64_t>(data.size()));
                EXPECT_TRUE(data.empty() || std::memcmp(current.Memory(), data.data(), data.size()) == 0);
            } else {
                ASSERT_EQ(readBuffer.GetSize(), static_cast<int64_t>(data.size()));
                EXPECT_TRUE(data.empty() || std::memcmp(readBuffer.Memory(), data.data(), data.size()) == 0);
            }
            // The time just read is the position for the next call, so the loop walks the
            // recording record by record.
            after = frame.time;
        }
        // Running off the end clears the outputs too: the buffer is empty and the frame time is
        // zero, not left at the last record.
        EXPECT_EQ(in.ReadNext(frame, &readBuffer, after), deEndOfFileReached);
        EXPECT_EQ(readBuffer.GetSize(), 0);
        EXPECT_EQ(frame.time, 0.0);
    }
}

TEST(RecordingReader, ReadNextTable)
{
    // Records 1, 2 and 3 share the time 40, so a reader that only looked for a later time would
    // jump from record 1 to record 4.
    const std::string base = WriteNumbered(FreshDir("read_next"), "Video", {0, 40, 40, 40, 80});
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    TDeviceDataFrame f;
    TVideoDataStream s;
    struct Step {
        double afterMs;   // NAN: the time of the record just read
        TDeviceDataResult result;
        int record;
    };
    // Passing 40 gives record 2 after step 39 has read record 1, because the time equals that of
    // the record just read and reading goes on by position. Passing 0 at the end, with no such
    // record current, gives the first time above 0, record 1.
    const Step steps[] = {
        {-10, deNoError, 0}, {NAN, deNoError, 1}, {NAN, deNoError, 2}, {NAN, deNoError, 3}, {NAN, deNoError, 4},
        {NAN, deEndOfFileReached, -1}, {39, deNoError, 1}, {40, deNoError, 2}, {80, deEndOfFileReached, -1},
        {0, deNoError, 1},
    };
    for (const Step& st : steps) {
        // NAN compares unequal to everything, itself included, so it has to be recognised with
        // isnan. It must not follow a step that ends in end of file, since f.time no longer names
        // a record then.
        const double after = std::isnan(st.afterMs) ? f.time : AtMs(st.afterMs);
        EXPECT_EQ(in.ReadNext(f, &s, after), st.result) << st.afterMs;
        EXPECT_EQ(RecordNumber(s), st.record) << st.afterMs;
    }
    // A record-sized buffer that an empty record shrank to nothing still reopens.
    const std::string empties = WriteNumbered(FreshDir("read_next_empty"), "Video", {});
    {
        TDeviceDataOutput out("Video", 1);
        out.SetBaseName(empties);
        // A null pointer is accepted with a length of zero, and the record still counts: the read
        // below succeeds with an empty buffer.
        ASSERT_TRUE(out.WriteRecord(nullptr, 0, AtMs(0)));
        out.CloseFiles();
        TDeviceDataInput sized;
        sized.streamName = "Video";
        sized.useRecordSizedBuffer = true;
        sized.SetFileName(empties);
        EXPECT_EQ(sized.ReadNext(f, &s, -1), deNoError);
        EXPECT_EQ(s.GetSize(), 0);
        // A different base name switches an open reader to the other recording, without a Close in
        // between, and reading starts afresh at record 0.
        sized.SetFileName(base);
        EXPECT_TRUE(sized.IsOpen());
        EXPECT_EQ(sized.ReadNext(f, &s, -1), deNoError);
        EXPECT_EQ(RecordNumber(s), 0);
    }

    // The same base name while open does nothing; while closed it reopens.
    in.SetFileName(base);
    EXPECT_TRUE(in.IsOpen());
    in.Close();
    // A closed reader answers deOpenFileError, which callers can tell from an open one that finds
    // nothing.
    EXPECT_EQ(in.ReadNext(f, &s, 0), deOpenFileError);
    EXPECT_EQ(in.GetDataForDateTime(f, &s, AtMs(0), true), deOpenFileError);
    in.SetFileName(base);
    EXPECT_EQ(in.ReadNext(f, &s, 0), deNoError);
}

TEST(RecordingReader, LookupTable)
{
    const std::string base = WriteNumbered(FreshDir("lookup"), "Video", {0, 40, 80});
    struct Step {
        double ms;
        bool exact;
        TDeviceDataResult result;
        int record;
    };
    // In order: the exact steps depend on the hint left by the ones before.
    const Step steps[] = {
        {10, false, deNoError, 0},  {20, false, deNoError, 1},         {30, false, deNoError, 1},
        {70, false, deFileReadError, -1}, {80, false, deNoError, 2},   {-5, false, deNoError, 0},
        {200, false, deFileReadError, -1}, {60, false, deFileReadError, -1}, {50, false, deNoError, 1},
        {0, true, deNoError, 0},    {40, true, deNoError, 1},          {80, true, deNoError, 2},
        {40, true, deNoError, 1},   {40, true, deNoError, 1},          {20, true, deFileReadError, -1},
        {-1, true, deFileReadError, -1}, {81, true, deFileReadError, -1}, {0, true, deNoError, 0},
    };
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    TDeviceDataFrame f;
    TVideoDataStream s;
    for (const Step& st : steps) {
        EXPECT_EQ(in.GetDataForDateTime(f, &s, AtMs(st.ms), st.exact), st.result) << st.ms << " " << st.exact;
        EXPECT_EQ(RecordNumber(s), st.record) << st.ms << " " << st.exact;
    }

    // An empty index.
    const std::string empty = WriteNumbered(FreshDir("lookup_empty"), "Video", {});
    TDeviceDataOutput out("Video", 1);
    out.SetBaseName(empty);
    // Opening and closing without a write leaves an index with no records, which still opens for
    // reading. The lookups then report nothing found, not an open error.
    out.OpenFiles();
    out.CloseFiles();
    TDeviceDataInput e;
    e.streamName = "Video";
    e.SetFileName(empty);
    ASSERT_TRUE(e.IsOpen());
    EXPECT_EQ(e.ReadNext(f, &s, 0), deEndOfFileReached);
    EXPECT_EQ(e.GetDataForDateTime(f, &s, 0, true), deFileReadError);
    EXPECT_EQ(e.GetDataForDateTime(f, &s, 0, false), deFileReadError);
}

// The neighbour times handed out are not always the stored ones. Here the records are 0.5 ms apart
// and each neighbour is reported 2 ms further away.
TEST(RecordingReader, CloseNeighboursAreMovedApart)
{
    const std::string base = WriteNumbered(FreshDir("neighbours"), "Video", {0, 0.5});
    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(base);
    TDeviceDataFrame f;
    TVideoDataStream s;
    ASSERT_EQ(in.ReadNext(f, &s, 0 - 1.0), deNoError);
    EXPECT_EQ(f.previousTime, 0.0);
    // The stored gap of 0.5 ms plus 2 ms gives 2.5. Times are fractions of days in a double, so
    // the difference is compared with a tolerance.
    EXPECT_NEAR((f.nextTime - f.time) * MSecsPerDay, 2.5, 1e-3);
    ASSERT_EQ(in.ReadNext(f, &s, f.time), deNoError);
    EXPECT_NEAR((f.previousTime - AtMs(0)) * MSecsPerDay, -2.0, 1e-3);
    EXPECT_EQ(f.nextTime, 0.0);
}

// The lookup rules exactly as a scan from the first record states them.
int ReferenceNearest(const std::vector<double>& t, double time)
{
    const int count = static_cast<int>(t.size());
    for (int i = 0; i < count; ++i) {
        const double d = std::fabs(time - t[i]);
        // The last record has no successor, and -1 makes both tests on dn fail for it. It can be
        // returned only by an exact hit, which is why times past the middle of the last gap find
        // nothing.
        const double dn = i < count - 1 ? std::fabs(time - t[i + 1]) : -1;
        if (d == 0)
            return i;
        // The scan stops at the first record nearer than its successor, even if a later one is
        // nearer still. With times 0, 10, 20, 30, 5, 60 and a query of 6, record 1 wins (4 against
        // 14) although record 4 is only 1 away.
        if (dn > d)
            return i;
        if (dn == 0)
            return i + 1;
    }
    return -1;
}

int ReferenceReadNext(const std::vector<double>& t, double after)
{
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] > after)
            return static_cast<int>(i);
    }
    return -1;
}

int ReferenceExact(const std::vector<double>& t, double time, int& lastMatch)
{
    const int count = static_cast<int>(t.size());
    int found = -1;
    // No exact match yet: halving finds the first time not below the query. With no records lo
    // stays 0 and the check against count prevents the access.
    if (lastMatch == -1) {
        int lo = 0, hi = count - 1;
        while (hi > lo) {
            const int probe = (lo + hi) / 2;
            if (t[probe] >= time)
                hi = probe;
            else
                lo = probe + 1;
        }
        if (lo < count && t[lo] == time)
            found = lo;
    } else if (t[lastMatch] < time) {
        // Going forward takes the first of a run of equal times and stops at the first later time,
        // so an out-of-order late record hides what follows it.
        for (int i = lastMatch + 1; i < count && !(t[i] > time); ++i) {
            if (t[i] == time) {
                found = i;
                break;
            }
        }
    } else {
        // Going back starts at the last match itself, so repeating a query returns the same
        // record. From beyond a run of equal times it meets the last of them first.
        for (int i = lastMatch; i >= 0 && !(t[i] < time); --i) {
            if (t[i] == time) {
                found = i;
                break;
            }
        }
    }
    // A miss leaves the hint where it was, so the next lookup still starts from the last real
    // match.
    if (found != -1)
        lastMatch = found;
    return found;
}

// Rising times with runs of equal ones; with `glitches`, that many records take a time far
// from their neighbours', as a damaged index has.
std::vector<double> RandomTimes(std::mt19937& rng, int glitches)
{
    std::vector<double> ms;
    double t = 0;
    const int n = 1 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
        // About a quarter of the steps are zero and the rest are 10 to 50 ms, in tens.
        t += (rng() % 4 == 0) ? 0 : 10 * (1 + rng() % 5);   // runs of equal times
        ms.push_back(t);
    }
    // The same record may be hit twice. The random value becomes a double before 50 is taken off,
    // since the unsigned result would wrap instead of going negative.
    for (int g = 0; g < glitches; ++g)
        ms[rng() % n] = static_cast<double>(rng() % static_cast<unsigned>(t + 100)) - 50;
    return ms;
}

TEST(RecordingReader, LookupsAgreeWithTheScanRules)
{
    // The fixed seed repeats the same recordings and queries on each run.
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
        // From the seventh round on the index is out of order.
        const std::vector<double> ms = RandomTimes(rng, round < 6 ? 0 : 1 + round % 4);
        const int n = static_cast<int>(ms.size());
        // The last time need not be the largest once glitches are in, so the query range is taken
        // from the maximum.
        const double t = *std::max_element(ms.begin(), ms.end());
        const std::string base = WriteNumbered(FreshDir("scan_rules"), "Mivex", ms);
        // The reference functions work on the converted times, so that equality and distance are
        // decided on the same rounded doubles as in the recording.
        std::vector<double> times;
        for (double m : ms)
            times.push_back(AtMs(m));
        TDeviceDataInput in;
        in.streamName = "Mivex";
        // The options change how the reader buffers and traces, never what it finds.
        in.useRecordSizedBuffer = round % 2;
        in.traceSearch = round % 3 == 0;
        in.SetFileName(base);
        TDeviceDataFrame f;
        TVideoDataStream s;
        // This mirrors the hint inside the reader and is advanced by exact lookups only; nearest
        // and next reads leave it alone.
        int lastMatch = -1;
        int current = -1;   // the record last read, for reading on without looking at times
        for (int q = 0; q < 400; ++q) {
            // Mostly rising, sometimes back: the hint is exercised in both directions.
            const double qms = (rng() % 3 == 0) ? ms[rng() % n] : static_cast<double>(rng() % static_cast<int>(t + 60)) - 20;
            const int kind = static_cast<int>(rng() % 3);   // exact, nearest, next
            const double time = AtMs(qms);
            int expected = -1;
            TDeviceDataResult r = deNoError;
            if (kind == 2) {
                // Passing the time of the record just read reads on to the next one; after
                // the last one nothing follows.
                if (current != -1 && time == times[static_cast<size_t>(current)])
                    expected = current < n - 1 ? current + 1 : -1;
                else
                    expected = ReferenceReadNext(times, time);
                r = in.ReadNext(f, &s, time);
                // Both sides carry state from query to query, so the test stops at the first
                // difference; later results would no longer be comparable.
                ASSERT_EQ(r, expected == -1 ? deEndOfFileReached : deNoError) << qms << " next";
            } else {
                expected = kind == 0 ? ReferenceExact(times, time, lastMatch) : ReferenceNearest(times, time);
                r = in.GetDataForDateTime(f, &s, time, kind == 0);
                ASSERT_EQ(r, expected == -1 ? deFileReadError : deNoError) << qms << " " << kind;
            }
            ASSERT_EQ(RecordNumber(s), expected) << qms << " " << kind;
            // Lookups move the read position as well as ReadNext does, and a failed call of either
            // sort clears it.
            current = expected;
            if (expected != -1) {
                auto whole = PayloadFor(expected, 20);
                std::memcpy(whole.data(), &expected, 4);
                ASSERT_EQ(std::memcmp(s.Memory(), whole.data(), 20), 0);
            }
        }
    }
}

// An index out of order is read as the scans from the first record find it; lookups in order
// after it are served as before.
TEST(RecordingReader, LookupsOnAnIndexOutOfOrder)
{
    struct Step {
        char kind;   // 'n' ReadNext after ms, 'e' exact, 'a' nearest
        double ms;
        int record;   // -1: none
    };
    // In the late case, 500 after record 2 reads on to record 3 although its time is only 30. The
    // exact 40 fails there because the forward scan from record 1 stops at 500.
    const struct {
        const char* name;
        std::vector<double> ms;
        std::vector<Step> steps;
    } cases[] = {
        {"in order",
         {0, 10, 20, 30, 40, 60},
         {{'n', -1, 0}, {'n', 25, 3}, {'n', 30, 4}, {'n', 60, -1}, {'a', 26, 3}, {'a', 49, 4}, {'a', 14, 1},
          {'e', 20, 2}, {'e', 40, 4}, {'e', 10, 1}, {'e', 25, -1}, {'e', 60, 5}}},
        {"one time early",
         {0, 10, 20, 30, 5, 60},
         {{'n', -1, 0}, {'n', 25, 3}, {'n', 4, 1}, {'n', 30, 5}, {'n', 59, 5}, {'n', 60, -1},
          {'a', 6, 1}, {'a', 26, 3}, {'a', 40, 3}, {'a', 50, 3}, {'a', 4, 0},
          // The first exact lookup searches by halves, the later ones scan from the last hit.
          {'e', 20, 2}, {'e', 5, -1}, {'e', 30, 3}, {'e', 60, 5}, {'e', 5, 4}, {'e', 10, -1}}},
        {"one time late",
         {0, 10, 500, 30, 40, 60},
         {{'n', 20, 2}, {'n', 500, 3}, {'n', 501, -1}, {'n', 499, 2}, {'a', 35, 1}, {'a', 30, 1}, {'a', 200, 1},
          {'e', 10, 1}, {'e', 40, -1}, {'e', 500, 2}, {'e', 30, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = WriteNumbered(FreshDir("out_of_order"), "Mivex", c.ms);
        // Each case gets a new reader, so its first exact lookup has no hint; within a case the
        // steps depend on their order.
        TDeviceDataInput in;
        in.streamName = "Mivex";
        in.SetFileName(base);
        TDeviceDataFrame f;
        TVideoDataStream s;
        for (const Step& st : c.steps) {
            TDeviceDataResult r;
            if (st.kind == 'n')
                r = in.ReadNext(f, &s, AtMs(st.ms));
            else
                r = in.GetDataForDateTime(f, &s, AtMs(st.ms), st.kind == 'e');
            const TDeviceDataResult none = st.kind == 'n' ? deEndOfFileReached : deFileReadError;
            EXPECT_EQ(r, st.record == -1 ? none : deNoError) << st.kind << " " << st.ms;
            EXPECT_EQ(RecordNumber(s), st.record) << st.kind << " " << st.ms;
        }
    }
}

TEST(RecordingReader, SparseStreamExactLookupsAtPictureTimes)
{
    std::vector<double> ms;
    for (int i = 0; i < 100; ++i)
        ms.push_back(i * 1000.0);
    const std::string base = WriteNumbered(FreshDir("sparse"), "Quorvin", ms);
    TDeviceDataInput in;
    in.streamName = "Quorvin";
    in.SetFileName(base);
    TDeviceDataFrame f;
    TVideoDataStream s;
    int hits = 0;
    for (int k = 0; k < 2500; ++k) {
        if (in.GetDataForDateTime(f, &s, AtMs(k * 40.0), true) == deNoError) {
            // Records lie 1000 ms apart and queries 40 ms, so each 25th query hits: k = 50 asks
            // for 2000 ms, record 2. The 24 misses between hits must not disturb the hint.
            EXPECT_EQ(RecordNumber(s), k / 25);
            ++hits;
        }
    }
    // The total catches matches that were missed, which the check inside the loop would pass over:
    // 2500 / 25 = 100.
    EXPECT_EQ(hits, 100);
}

}  // namespace
