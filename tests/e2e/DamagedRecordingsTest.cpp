// Damaged recordings: a record that cannot be read is skipped, and the run converts everything
// else; a record whose time alone is damaged (no number, far ahead or behind, in its index or
// alike in its data) keeps its picture, shown between its neighbours (here, records 100 ms
// apart, at its own undamaged time). Each AVI frame is compared with ffmpeg's decode of the
// records with readable payloads placed on the 25 per second grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 96, kHeight = 64;
constexpr int kIndexHeader = 8, kEntry = 20;   // "LUMO" + version; time, offset, size

enum class Field { Time = 0, Offset = 8, Size = 16 };

template <typename T>
void Patch(const fs::path& index, int record, Field field, T value)
{
    std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kIndexHeader + record * kEntry + static_cast<int>(field));
    f.write(reinterpret_cast<const char*>(&value), sizeof value);
}

double TimeOf(const fs::path& index, int record)
{
    std::ifstream f(index, std::ios::binary);
    f.seekg(kIndexHeader + record * kEntry);
    double t = 0;
    f.read(reinterpret_cast<char*>(&t), sizeof t);
    return t;
}

// One damage done to record `record` of recording `recording`.
struct Damage {
    int recording;
    int record;
    void (*apply)(const fs::path& index, int record);
};

void BadSize(const fs::path& index, int r) { Patch<int32_t>(index, r, Field::Size, -1); }
void HugeSize(const fs::path& index, int r) { Patch<int32_t>(index, r, Field::Size, 0x7fffffff); }
void OffsetPastTheData(const fs::path& index, int r) { Patch<int64_t>(index, r, Field::Offset, int64_t{1} << 40); }
void TimeNotANumber(const fs::path& index, int r)
{
    Patch<double>(index, r, Field::Time, std::numeric_limits<double>::quiet_NaN());
}
void TimeFarAhead(const fs::path& index, int r) { Patch<double>(index, r, Field::Time, TimeOf(index, r) + 1603.0 / 86400); }
void TimeADayBehind(const fs::path& index, int r) { Patch<double>(index, r, Field::Time, TimeOf(index, r) - 1.0); }

void TimeADayAhead(const fs::path& index, int r) { Patch<double>(index, r, Field::Time, TimeOf(index, r) + 1.0); }

fs::path DataFileOf(const fs::path& index)
{
    std::string data = index.string();
    data.replace(data.size() - std::string("index").size(), std::string::npos, "data");
    return data;
}

int64_t OffsetOf(const fs::path& index, int record)
{
    std::ifstream in(index, std::ios::binary);
    in.seekg(kIndexHeader + record * kEntry + static_cast<int>(Field::Offset));
    int64_t offset = 0;
    in.read(reinterpret_cast<char*>(&offset), sizeof offset);
    return offset;
}

// Moves a time in record r's data record, `at` bytes after the record's start.
void ShiftDataTimeAt(const fs::path& index, int r, int64_t at, double days)
{
    const int64_t offset = OffsetOf(index, r) + at;
    std::fstream f(DataFileOf(index), std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(offset);
    double t = 0;
    f.read(reinterpret_cast<char*>(&t), sizeof t);
    t += days;
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(&t), sizeof t);
}

// Moves the time the data record carries itself (at the entry's offset in the data file).
void ShiftDataTime(const fs::path& index, int r, double days) { ShiftDataTimeAt(index, r, 0, days); }

void DataTimeFarAhead(const fs::path& index, int r) { ShiftDataTime(index, r, 1603.0 / 86400); }

// A clock glitch: the index, the data record and the frame header (its time follows the
// frame type and flags) all carry the moved time.
void MoveTimeAlike(const fs::path& index, int r, double days)
{
    const double time = TimeOf(index, r);
    Patch<double>(index, r, Field::Time, time + days);
    ShiftDataTime(index, r, days);
    ShiftDataTimeAt(index, r, 12 + 4, days);
}

void GlitchedAThousandSecondsEarly(const fs::path& index, int r) { MoveTimeAlike(index, r, -1000.0 / 86400); }
void GlitchedAThousandSecondsLate(const fs::path& index, int r) { MoveTimeAlike(index, r, 1000.0 / 86400); }
void GlitchedTenThousandSecondsLate(const fs::path& index, int r) { MoveTimeAlike(index, r, 10000.0 / 86400); }
// 1 June 2173 and 1 January 1970 as days since 30 December 1899.
void GlitchedTo2173(const fs::path& index, int r) { MoveTimeAlike(index, r, 99865.0 - TimeOf(index, r)); }
void GlitchedTo1970(const fs::path& index, int r) { MoveTimeAlike(index, r, 25569.0 - TimeOf(index, r)); }

// Damage to a record's time alone: the record keeps its picture.
bool TimeOnly(void (*apply)(const fs::path&, int))
{
    for (auto* time : {TimeNotANumber, TimeFarAhead, TimeADayBehind, TimeADayAhead, DataTimeFarAhead,
                       GlitchedAThousandSecondsEarly, GlitchedAThousandSecondsLate, GlitchedTenThousandSecondsLate,
                       GlitchedTo2173, GlitchedTo1970})
        if (apply == time)
            return true;
    return false;
}

// Damage done to a whole recording of `records` records: which of them it leaves unreadable,
// and how many index entries whose data is missing it adds.
struct Loss {
    std::vector<int> records;
    int entries = 0;
};

struct WholeDamage {
    int recording;
    Loss (*apply)(const fs::path& index, int records);
};

constexpr double kMs = 1.0 / 86400000;
constexpr int kManyMissing = 10000;   // more than any run of damaged records a reader may give up at

// Index entries of records 100 ms apart from `time` on, whose data lies past the data file's end.
std::string EntriesPastTheData(int n, double time, int64_t offset, int32_t size)
{
    std::string entries;
    for (int k = 0; k < n; ++k) {
        const double t = time + 100 * k * kMs;
        const int64_t o = offset + k * (12 + int64_t{size});
        entries.append(reinterpret_cast<const char*>(&t), sizeof t);
        entries.append(reinterpret_cast<const char*>(&o), sizeof o);
        entries.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    return entries;
}

// An interrupted copy: the data file ends inside record `records - 5`, and the index lists
// many more records after the last one, all missing from the data.
Loss DataCutShort(const fs::path& index, int records)
{
    const int firstLost = records - 5;
    const fs::path data = DataFileOf(index);
    const int64_t end = static_cast<int64_t>(fs::file_size(data));
    std::string text = ReadText(index);
    text += EntriesPastTheData(kManyMissing, TimeOf(index, records - 1) + 100 * kMs, end, 1500);
    std::ofstream(index, std::ios::binary | std::ios::trunc) << text;
    fs::resize_file(data, static_cast<uintmax_t>(OffsetOf(index, firstLost) + 20));
    Loss loss;
    for (int r = firstLost; r < records; ++r)
        loss.records.push_back(r);
    loss.entries = kManyMissing;
    return loss;
}

// Many records before the first one whose data offsets point past the data file's end.
Loss OffsetsPastTheDataFirst(const fs::path& index, int)
{
    const std::string text = ReadText(index);
    const double first = TimeOf(index, 0) - kManyMissing * 100 * kMs;
    const std::string entries =
        EntriesPastTheData(kManyMissing, first, static_cast<int64_t>(fs::file_size(DataFileOf(index))) + 4096, 1500);
    std::ofstream(index, std::ios::binary | std::ios::trunc)
        << text.substr(0, kIndexHeader) << entries << text.substr(kIndexHeader);
    return {{}, kManyMissing};
}

// Data records stamped 1 ms after their index times: every record reads well.
Loss DataTimesOneMsLate(const fs::path& index, int records)
{
    for (int r = 0; r < records; ++r)
        ShiftDataTime(index, r, kMs);
    return {};
}

struct DamageCase {
    std::string name;
    std::vector<int> records;   // records per recording, 100 ms apart; recordings 5 s apart
    std::vector<Damage> damage;
    std::vector<WholeDamage> whole = {};   // done after the damage to single records
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Each recording's pictures differ from the others', so that a frame shows which it is.
const char* const kFilters[] = {"", "negate", "vflip,negate"};

class DamagedRecordings : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecordings, AreConvertedWithoutTheDamagedRecords)
{
    const DamageCase& c = GetParam();
    const fs::path folder = CaseFolder("damaged-" + c.name);
    std::vector<fs::path> indexes;
    std::vector<BgrPicture> pictures;   // of the records that stay, in time order
    std::vector<int> timesMs;
    int skipped = 0;
    for (size_t r = 0; r < c.records.size(); ++r) {
        const int n = c.records[r];
        // Named by its filter: the streams are kept between runs.
        const fs::path stream = FfmpegStream("damage-" + std::to_string(n) + "-look" + std::to_string(r % 3), "mjpeg", n,
                                             "-c:v mjpeg -pix_fmt yuvj420p -q:v 3 -f mjpeg", "96x64",
                                             kFilters[r % 3]);
        const std::vector<BgrPicture> all = DecodeBgr(stream, kWidth, kHeight, "-f mjpeg");
        ASSERT_EQ(static_cast<int>(all.size()), n);
        const std::vector<int> times = Steps(n, 100);
        char start[32];
        std::snprintf(start, sizeof start, "2024-01-01 10:00:%02d", 5 * static_cast<int>(r));
        const fs::path index = Pack(folder / ("rec" + std::to_string(r)), stream, times, "-c mjpeg", start);
        ASSERT_TRUE(fs::exists(index));
        std::vector<bool> damaged(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            for (const Damage& d : c.damage) {
                if (d.recording == static_cast<int>(r) && d.record == k) {
                    d.apply(index, k);
                    damaged[static_cast<size_t>(k)] = !TimeOnly(d.apply);
                }
            }
        }
        for (const WholeDamage& d : c.whole) {
            if (d.recording != static_cast<int>(r))
                continue;
            const Loss loss = d.apply(index, n);
            for (int k : loss.records)
                damaged[static_cast<size_t>(k)] = true;
            skipped += loss.entries;
        }
        for (int k = 0; k < n; ++k) {
            if (damaged[static_cast<size_t>(k)]) {
                ++skipped;
                continue;
            }
            pictures.push_back(all[static_cast<size_t>(k)]);
            timesMs.push_back(5000 * static_cast<int>(r) + times[static_cast<size_t>(k)]);
        }
        indexes.push_back(index);
    }

    // A damaged time that stretched the run would fill the disk: 256 MiB is far more than any
    // case writes.
    const RunResult run = Convert(indexes, "uncompressed", "prlimit --fsize=268435456");
    EXPECT_EQ(run.output, "Converting finished.\n");
    EXPECT_EQ(run.status, 0);
    const fs::path avi = folder / "rec0.avi";
    ASSERT_TRUE(fs::exists(avi));
    const std::vector<int> expected = GridPictures(timesMs);
    // The run's last line says how many records were skipped.
    const std::vector<std::string> lines = RunLines(run.errors);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), RunSummary(static_cast<int>(expected.size()), skipped)) << run.errors;
    EXPECT_EQ(CountFrames(avi), static_cast<int>(expected.size()));
    EXPECT_EQ(NearestPictures(DecodeBgr(avi, kWidth, kHeight), pictures), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRecordings,
    ::testing::Values(
        DamageCase {"bad_size", {30}, {{0, 15, BadSize}}},
        DamageCase {"size_past_the_data", {30}, {{0, 15, HugeSize}}},
        DamageCase {"offset_past_the_data", {30}, {{0, 15, OffsetPastTheData}}},
        DamageCase {"time_not_a_number", {30}, {{0, 15, TimeNotANumber}}},
        DamageCase {"time_far_ahead", {30}, {{0, 15, TimeFarAhead}}},
        DamageCase {"several_in_a_row", {30}, {{0, 10, BadSize}, {0, 11, TimeNotANumber}, {0, 12, TimeFarAhead}}},
        // End records out of order with their neighbours have no say over the recording's span.
        DamageCase {"first_record_far_ahead", {30}, {{0, 0, TimeFarAhead}}},
        DamageCase {"last_record_a_day_behind", {30}, {{0, 29, TimeADayBehind}}},
        DamageCase {"last_record_not_a_number", {30}, {{0, 29, TimeNotANumber}}},
        // A time damaged far ahead or behind at an end of the index, or in the data record alone
        // (the index time is the record's time).
        DamageCase {"first_record_a_day_behind", {30}, {{0, 0, TimeADayBehind}}},
        DamageCase {"last_record_a_day_ahead", {30}, {{0, 29, TimeADayAhead}}},
        DamageCase {"last_record_far_ahead_in_the_data", {30}, {{0, 29, DataTimeFarAhead}}},
        DamageCase {"damage_in_the_first_of_two_recordings", {15, 15}, {{0, 7, BadSize}}},
        DamageCase {"time_not_a_number_in_the_first_of_two_recordings", {15, 15}, {{0, 7, TimeNotANumber}}},
        // Every record that can be read is converted, however many are missing at either end.
        DamageCase {"data_cut_short", {30}, {}, {{0, DataCutShort}}},
        DamageCase {"data_cut_short_in_the_first_of_two_recordings", {15, 15}, {}, {{0, DataCutShort}}},
        DamageCase {"offsets_past_the_data_first", {30}, {}, {{0, OffsetsPastTheDataFirst}}},
        DamageCase {"offsets_past_the_data_first_and_data_cut_short", {30}, {},
                    {{0, DataCutShort}, {0, OffsetsPastTheDataFirst}}},
        // A record's time is its index time: data records stamped a little apart from it read
        // well.
        DamageCase {"data_times_1_ms_after_the_index_times", {30}, {}, {{0, DataTimesOneMsLate}}},
        DamageCase {"last_record_a_day_ahead_with_data_times_1_ms_late", {30}, {{0, 29, TimeADayAhead}},
                    {{0, DataTimesOneMsLate}}},
        // A clock glitch in one record, in its index entry, data record and frame header alike:
        // wherever it stands, its picture is shown between its neighbours, and it neither
        // stretches its recording nor decides the order of the recordings and the AVI's name.
        DamageCase {"glitch_second_last_record_in_2173", {10}, {{0, 8, GlitchedTo2173}}},
        DamageCase {"glitch_second_record_in_1970", {10}, {{0, 1, GlitchedTo1970}}},
        DamageCase {"glitch_middle_recording_first_record_1000_s_early", {50, 25, 50},
                    {{1, 0, GlitchedAThousandSecondsEarly}}},
        DamageCase {"glitch_middle_recording_last_record_1000_s_late", {50, 25, 50},
                    {{1, 24, GlitchedAThousandSecondsLate}}},
        DamageCase {"glitch_middle_recording_last_record_10000_s_late", {50, 25, 50},
                    {{1, 24, GlitchedTenThousandSecondsLate}}}),
    [](const auto& info) { return info.param.name; });

} // namespace
