// Faults in one recording of several, and recordings that do not continue the one before.
// Every picture is shown at its own record's time: damage in one recording moves no picture of
// another, and a recording that does not take up the stream where the one before left it is
// not decoded against that recording's pictures. Frames are compared with ffmpeg's pictures on
// the 25 per second grid and with the undamaged conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/TestFiles.h"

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

// Open GOPs: a recording that starts at a key picture whose following B pictures refer to
// pictures before it. Where it does not continue the recording before (a gap in time while the
// camera's encoder kept running; another camera's recording, kept in that camera's folder),
// those B pictures are not shown: no frame shows a picture built on another recording's.
const Codec kOpen[] = {
    {"h264_open", "h264",
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=12:min-keyint=12:bframes=2:b-adapt=0:open-gop=1:scenecut=0 "
     "-f h264", "-f h264", "h264"},
    {"mpeg2_open", "m2v", "-c:v mpeg2video -g 12 -bf 2 -sc_threshold 1000000000 -q:v 4 -f mpeg2video", "-f mpegvideo",
     "mpeg2"},
    {"mpeg4_open", "m4v", "-c:v mpeg4 -g 12 -bf 2 -sc_threshold 1000000000 -q:v 4 -f m4v", "-f m4v", "mpeg4"},
};

// Stream positions of key pictures that B pictures follow in the stream, from `from` on.
std::vector<int> OpenKeys(const std::string& types, int from)
{
    std::vector<int> keys;
    for (int p = std::max(from, 1); p + 1 < static_cast<int>(types.size()); ++p)
        if (types[static_cast<size_t>(p)] == 'I' && types[static_cast<size_t>(p) + 1] == 'B')
            keys.push_back(p);
    return keys;
}

// Each frame against the nearest of the pictures: the least PSNR over the frames.
double LeastPsnr(const std::vector<BgrPicture>& frames, const std::vector<BgrPicture>& pictures)
{
    const std::vector<int> nearest = NearestPictures(frames, pictures);
    double least = 1000;
    for (size_t f = 0; f < frames.size(); ++f) {
        const BgrPicture& p = pictures[static_cast<size_t>(nearest[f])];
        least = std::min(least, lumo_test::Psnr(frames[f].data(), p.data(), p.size()));
    }
    return least;
}

class OpenGop : public ::testing::TestWithParam<Codec> {};

TEST_P(OpenGop, ARecordingThatDoesNotContinueTheOneBeforeStartsAfresh)
{
    const Codec& codec = GetParam();
    constexpr int kPictures = 72;
    const fs::path a = FfmpegStream("faults-open-a-" + codec.name, codec.extension, kPictures, codec.encode);
    const fs::path b = FfmpegStream("faults-open-b-" + codec.name, codec.extension, kPictures, codec.encode, "128x96",
                                    "negate");
    std::vector<BgrPicture> pictures = DecodeBgr(a, kWidth, kHeight, codec.input);
    const std::vector<BgrPicture> negated = DecodeBgr(b, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    ASSERT_EQ(static_cast<int>(negated.size()), kPictures);
    const std::string types = TypesInStreamOrder(a, codec.input);
    ASSERT_EQ(types, TypesInStreamOrder(b, codec.input));
    const std::vector<int> keys = OpenKeys(types, 20);
    ASSERT_GE(keys.size(), 3u) << types;
    // Frames that show a picture of either stream: the nearest one.
    pictures.insert(pictures.end(), negated.begin(), negated.end());

    // The gap: the stream from the second key picture on, a GOP after the first recording ends.
    {
        const fs::path folder = CaseFolder("faults-open-gap-" + codec.name);
        const RunResult run = Convert({PackPiece(folder / "cam0", a, codec, 0, keys[0], 40),
                                       PackPiece(folder / "cam1", a, codec, keys[1], kPictures - keys[1], 40)});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam0.avi", kWidth, kHeight);
        ASSERT_FALSE(frames.empty());
        EXPECT_GE(LeastPsnr(frames, pictures), 30.0) << types;
    }
    // Two cameras of one kind, their recordings alternating without a gap, each in its own folder.
    {
        const fs::path folder = CaseFolder("faults-open-cameras-" + codec.name);
        fs::create_directories(folder / "front");
        fs::create_directories(folder / "back");
        const RunResult run = Convert({PackPiece(folder / "front" / "rec0", a, codec, 0, keys[0], 40),
                                       PackPiece(folder / "back" / "rec1", b, codec, keys[0], keys[1] - keys[0], 40),
                                       PackPiece(folder / "front" / "rec2", a, codec, keys[1], kPictures - keys[1], 40)});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<BgrPicture> frames = DecodeBgr(folder / "front" / "rec0.avi", kWidth, kHeight);
        ASSERT_FALSE(frames.empty());
        EXPECT_GE(LeastPsnr(frames, pictures), 30.0) << types;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, OpenGop, ::testing::ValuesIn(kOpen),
                         [](const auto& info) { return info.param.name; });

// Recordings that overlap: an H.264 recording of 4 s and an MPEG-4 one from its second second.
// No picture is hidden for its time: the MPEG-4 recording's pictures all follow the H.264 one's,
// at their own spacing, each on its own frame.
TEST(RecordingFaults, AnOverlappingRecordingIsShownAfterTheTimeReached)
{
    const Codec h264 {"h264", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:bframes=2:scenecut=0 -f h264",
                      "-f h264", "h264"};
    const Codec mpeg4 {"mpeg4", "m4v", "-c:v mpeg4 -g 30 -bf 2 -q:v 4 -f m4v", "-f m4v", "mpeg4"};
    const fs::path first = FfmpegStream("faults-overlap-h264", h264.extension, 100, h264.encode);
    const fs::path second = FfmpegStream("faults-overlap-mpeg4", mpeg4.extension, 100, mpeg4.encode, "128x96", "negate");
    const std::vector<BgrPicture> firstPictures = DecodeBgr(first, kWidth, kHeight, h264.input);
    const std::vector<BgrPicture> secondPictures = DecodeBgr(second, kWidth, kHeight, mpeg4.input);
    ASSERT_EQ(firstPictures.size(), 100u);
    ASSERT_EQ(secondPictures.size(), 100u);
    const fs::path folder = CaseFolder("faults-overlap");
    std::vector<int> times;
    for (int k = 0; k < 100; ++k)
        times.push_back(40 * k);
    const RunResult run = Convert({Pack(folder / "a", first, times, "-c h264", StartAt(0)),
                                   Pack(folder / "b", second, times, "-c mpeg4", StartAt(2000))});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "a.avi", kWidth, kHeight);
    ASSERT_EQ(frames.size(), 200u);
    const std::vector<BgrPicture> firstFrames(frames.begin(), frames.begin() + 100);
    const std::vector<BgrPicture> secondFrames(frames.begin() + 100, frames.end());
    std::vector<int> expected(100);
    for (int k = 0; k < 100; ++k)
        expected[static_cast<size_t>(k)] = k;
    EXPECT_EQ(NearestPictures(firstFrames, firstPictures), expected);
    // 4 s on: every picture of the second recording.
    EXPECT_EQ(NearestPictures(secondFrames, secondPictures), expected);
    EXPECT_NE(run.errors.find("Recording " + (folder / "b").string() + " begins 0:00:01.960 before the time already converted"),
              std::string::npos) << run.errors;
}

} // namespace
