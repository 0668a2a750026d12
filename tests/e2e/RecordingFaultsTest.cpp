// Faults in one recording of several, and recordings that do not continue the one before.
// Every picture is shown at its own record's time: damage in one recording moves no picture of
// another, and a recording that does not take up the stream where the one before left it is
// not decoded against that recording's pictures. Frames are compared with ffmpeg's pictures on
// the 25 per second grid and with the undamaged conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr int kIndexHeader = 8, kEntry = 20;   // "LUMO" + version; time, offset, size
constexpr int kRecordHeader = 12;              // the data record's time and size
constexpr int kFrameHeader = 12;               // the payload's frame header

// Closed GOPs of 25: each recording below holds whole GOPs, so nothing of one recording's
// pictures depends on another's.
const Codec kClosed[] = {
    {"h264", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:min-keyint=25:bframes=2:scenecut=0 -f h264",
     "-f h264", "h264"},
    {"mpeg2_b", "m2v", "-c:v mpeg2video -g 25 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f mpeg2video",
     "-f mpegvideo", "mpeg2"},
    {"mpeg4_b", "m4v", "-c:v mpeg4 -g 25 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f m4v", "-f m4v",
     "mpeg4"},
};

std::string StartAt(int ms)
{
    char text[40];
    std::snprintf(text, sizeof text, "2024-01-01 %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

// Pictures [first, first + count) of the stream (in stream order) as one recording, a record
// every 40 ms on the stream's clock.
fs::path PackPiece(const fs::path& base, const fs::path& stream, const Codec& codec, int first, int count,
                   int stepMs = 40)
{
    std::vector<int> times;
    for (int k = 0; k < count; ++k)
        times.push_back(k * stepMs);
    return Pack(base, stream, times,
                "-c " + codec.pack + " --pictures " + std::to_string(first) + ":" + std::to_string(count),
                StartAt(first * stepMs));
}

template <typename T>
T ReadAt(const fs::path& file, int64_t at)
{
    std::ifstream f(file, std::ios::binary);
    f.seekg(at);
    T value {};
    f.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

template <typename T>
void WriteAt(const fs::path& file, int64_t at, T value)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(&value), sizeof value);
}

fs::path DataOf(const fs::path& index)
{
    std::string data = index.string();
    data.replace(data.size() - std::string("index").size(), std::string::npos, "data");
    return data;
}

int64_t EntryAt(int record) { return kIndexHeader + int64_t {record} * kEntry; }

void SevenBytes(const fs::path& index, int r) { WriteAt<int32_t>(index, EntryAt(r) + 16, 7); }
void OffsetOff(const fs::path& index, int r)
{
    WriteAt<int64_t>(index, EntryAt(r) + 8, ReadAt<int64_t>(index, EntryAt(r) + 8) + 64);
}
void Unreadable(const fs::path& index, int r) { WriteAt<int32_t>(index, EntryAt(r) + 16, -1); }
// The codec data zeroed behind an intact frame header.
void Zeroed(const fs::path& index, int r)
{
    const int64_t offset = ReadAt<int64_t>(index, EntryAt(r) + 8);
    const int32_t size = ReadAt<int32_t>(index, EntryAt(r) + 16);
    std::fstream f(DataOf(index), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset + kRecordHeader + kFrameHeader);
    const std::string zeros(static_cast<size_t>(size - kFrameHeader), '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

struct Damage {
    const char* name;
    void (*apply)(const fs::path& index, int record);
    std::vector<int> records;   // of the middle recording
};

const Damage kDamages[] = {
    {"a_seven_byte_record", SevenBytes, {10}},
    {"an_offset_64_bytes_off", OffsetOff, {10}},
    {"a_zeroed_payload", Zeroed, {10}},
    {"its_first_two_records_unreadable", Unreadable, {0, 1}},
};

class DamageInTheMiddle : public ::testing::TestWithParam<Codec> {};

// Three recordings of 50, 25 and 50 pictures of one stream; the middle one damaged. The
// pictures of the first and the last are the ones the undamaged recordings give, each on its
// own frame: no damaged record moves them.
TEST_P(DamageInTheMiddle, MovesNoPictureOfAnotherRecording)
{
    const Codec& codec = GetParam();
    constexpr int kPictures = 125;
    const fs::path stream = FfmpegStream("faults-" + codec.name, codec.extension, kPictures, codec.encode);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);

    const fs::path whole = CaseFolder("faults-" + codec.name + "-intact");
    const RunResult intact = Convert({PackPiece(whole / "r1", stream, codec, 0, 50),
                                      PackPiece(whole / "r2", stream, codec, 50, 25),
                                      PackPiece(whole / "r3", stream, codec, 75, 50)});
    ASSERT_EQ(intact.status, 0) << intact.errors;
    const std::vector<BgrPicture> intactFrames = DecodeBgr(whole / "r1.avi", kWidth, kHeight);
    std::vector<int> each(kPictures);
    for (int k = 0; k < kPictures; ++k)
        each[static_cast<size_t>(k)] = k;
    ASSERT_EQ(NearestPictures(intactFrames, pictures), each);

    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        const fs::path folder = CaseFolder("faults-" + codec.name + "-" + damage.name);
        const fs::path r2 = PackPiece(folder / "r2", stream, codec, 50, 25);
        for (int r : damage.records)
            damage.apply(r2, r);
        const RunResult run = Convert({PackPiece(folder / "r1", stream, codec, 0, 50), r2,
                                       PackPiece(folder / "r3", stream, codec, 75, 50)});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<BgrPicture> frames = DecodeBgr(folder / "r1.avi", kWidth, kHeight);
        ASSERT_EQ(frames.size(), intactFrames.size());
        for (int f = 0; f < kPictures; ++f) {
            if (f >= 50 && f < 75)
                continue;   // the damaged recording's own
            EXPECT_TRUE(frames[static_cast<size_t>(f)] == intactFrames[static_cast<size_t>(f)]) << "frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamageInTheMiddle, ::testing::ValuesIn(kClosed),
                         [](const auto& info) { return info.param.name; });

// A record of a frame type without a codec only fails: the stream's decoder keeps what it holds
// and every other picture is shown at its own time.
TEST(RecordingFaults, AFrameTypeWithoutACodecLosesOnlyItsOwnPicture)
{
    struct Case {
        Codec codec;
        int record;      // the record (stream order) given frame type 12
        int pictures;
    } cases[] = {
        // A B picture no other refers to.
        {{"h264_b", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:bframes=2:b-pyramid=none:scenecut=0 -f h264",
          "-f h264", "h264"}, 3, 60},
        // The last P picture before a key picture: no other refers to it.
        {{"mpeg4_p_g6", "m4v", "-c:v mpeg4 -g 6 -bf 0 -q:v 4 -f m4v", "-f m4v", "mpeg4"}, 5, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec.name);
        const fs::path stream = FfmpegStream("faults-type-" + c.codec.name, c.codec.extension, c.pictures, c.codec.encode);
        const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, c.codec.input);
        ASSERT_EQ(static_cast<int>(pictures.size()), c.pictures);
        const fs::path folder = CaseFolder("faults-type-" + c.codec.name);
        const fs::path index = PackPiece(folder / "cam", stream, c.codec, 0, c.pictures);
        // The frame header's type, at the start of the record's payload.
        WriteAt<int16_t>(DataOf(index), ReadAt<int64_t>(index, EntryAt(c.record) + 8) + kRecordHeader, 12);
        const RunResult run = Convert({index});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam.avi", kWidth, kHeight);
        ASSERT_EQ(static_cast<int>(frames.size()), c.pictures);
        const std::vector<int> shown = NearestPictures(frames, pictures);
        int wrong = 0;
        for (int f = 0; f < c.pictures; ++f)
            wrong += shown[static_cast<size_t>(f)] != f;
        // Only the lost picture's frame shows another (the one before it).
        EXPECT_LE(wrong, 1) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown.front(), 0);
        EXPECT_EQ(shown.back(), c.pictures - 1);
    }
}

} // namespace
