// Faults in one recording of several, and recordings that do not continue the one before.
// Every picture is shown at its own record's time: damage in one recording moves no picture of
// another, and a recording that does not take up the stream where the one before left it is
// not decoded against that recording's pictures. Frames are compared with ffmpeg's pictures on
// the 25 per second grid and with the undamaged conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "tests/support/TestFiles.h"
#include "tools/pack/RecordingPacker.h"

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/ShownPictures.h"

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

// The frame header's type, at the start of the record's payload.
void SetFrameType(const fs::path& index, int r, int16_t type)
{
    WriteAt<int16_t>(DataOf(index), ReadAt<int64_t>(index, EntryAt(r) + 8) + kRecordHeader, type);
}
void TypeWithoutACodec(const fs::path& index, int r) { SetFrameType(index, r, 247); }
// A JPEG frame type over the stream's own data: another decoder takes it, and fails.
void TypeOfAnotherCodec(const fs::path& index, int r) { SetFrameType(index, r, 0); }
void OutsideTheData(const fs::path& index, int r)
{
    WriteAt<int64_t>(index, EntryAt(r) + 8, ReadAt<int64_t>(index, EntryAt(r) + 8) + (int64_t {1} << 40));
}
void TimeFarLate(const fs::path& index, int r)
{
    WriteAt<double>(index, EntryAt(r), ReadAt<double>(index, EntryAt(r)) + 84.375 / 86400);
}
// A time that is no date: billions of days on.
void TimeNoDate(const fs::path& index, int r) { WriteAt<double>(index, EntryAt(r), 3.0e9); }
// A size grown by a flipped bit: the payload runs over the next record and half into the one
// after it, so it holds their pictures too.
void SizeOverTheNextRecords(const fs::path& index, int r)
{
    const int64_t from = ReadAt<int64_t>(index, EntryAt(r) + 8) + kRecordHeader;
    const int64_t to = ReadAt<int64_t>(index, EntryAt(r + 2) + 8) + kRecordHeader +
                       ReadAt<int32_t>(index, EntryAt(r + 2) + 16) / 2;
    WriteAt<int32_t>(index, EntryAt(r) + 16, static_cast<int32_t>(to - from));
}

struct Hit {
    void (*apply)(const fs::path& index, int record);
    int record;   // of the middle recording
};

struct Damage {
    const char* name;
    std::vector<Hit> hits;
};

const Damage kDamages[] = {
    {"a_seven_byte_record", {{SevenBytes, 10}}},
    {"an_offset_64_bytes_off", {{OffsetOff, 10}}},
    {"a_zeroed_payload", {{Zeroed, 10}}},
    {"its_first_two_records_unreadable", {{Unreadable, 0}, {Unreadable, 1}}},
    // The stream's decoder gives way to another codec's mid-GOP and takes up the stream again
    // at a delta picture.
    {"a_record_of_another_codec", {{TypeOfAnotherCodec, 3}}},
    // An index with a few flipped bits, as found.
    {"bits_flipped_in_its_index",
     {{TypeWithoutACodec, 2}, {TypeOfAnotherCodec, 3}, {OutsideTheData, 6}, {OutsideTheData, 12}, {TimeFarLate, 20}}},
    // Another index as found: records pointing beyond the data file, a time that is no date, and
    // a record that holds the pictures of the next two as well as its own (the size is damaged
    // before the record after next is moved away).
    {"an_index_damaged_as_found",
     {{SizeOverTheNextRecords, 19}, {OutsideTheData, 15}, {OutsideTheData, 16}, {OutsideTheData, 18},
      {TimeNoDate, 20}, {OutsideTheData, 21}}},
};

class DamageInTheMiddle : public ::testing::TestWithParam<Codec> {};

// Three recordings of 50, 25 and 50 pictures of one stream; the middle one damaged. The run
// writes the plan's frames, no more. The pictures of the first and the last, and those of the
// middle one shown before any picture coded at or after its first damaged record, are the ones
// the undamaged recordings give, each on its own frame, ffmpeg's: no damaged record moves them,
// and no decoder state the damage left reaches past the last recording's first key picture.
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
    for (int f = 0; f < kPictures; ++f) {
        const BgrPicture& p = pictures[static_cast<size_t>(f)];
        ASSERT_GE(lumo_test::Psnr(intactFrames[static_cast<size_t>(f)].data(), p.data(), p.size()), 30.0) << "frame " << f;
    }

    const std::vector<StoredPicture> stored = PicturesInStreamOrder(stream, codec.input);
    ASSERT_EQ(static_cast<int>(stored.size()), kPictures);
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        const fs::path folder = CaseFolder("faults-" + codec.name + "-" + damage.name);
        const fs::path r2 = PackPiece(folder / "r2", stream, codec, 50, 25);
        for (const Hit& hit : damage.hits)
            hit.apply(r2, hit.record);
        const RunResult run = Convert({PackPiece(folder / "r1", stream, codec, 0, 50), r2,
                                       PackPiece(folder / "r3", stream, codec, 75, 50)});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::vector<BgrPicture> frames = DecodeBgr(folder / "r1.avi", kWidth, kHeight);
        ASSERT_EQ(frames.size(), intactFrames.size());
        // The middle recording's pictures shown before the first picture coded at or after its
        // first damaged record, and before the last anchor coded ahead of it (a decoder may give
        // that one out only at the next anchor, which may be lost).
        int firstHit = 25;
        for (const Hit& hit : damage.hits)
            firstHit = std::min(firstHit, hit.record);
        int whole = 75;
        for (int p = 50 + firstHit; p < 75; ++p)
            whole = std::min(whole, stored[static_cast<size_t>(p)].shown);
        for (int p = 50 + firstHit - 1; p >= 50; --p) {
            if (stored[static_cast<size_t>(p)].type != 'B') {
                whole = std::min(whole, stored[static_cast<size_t>(p)].shown);
                break;
            }
        }
        for (int f = 0; f < kPictures; ++f) {
            if (f >= whole && f < 75)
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
        SetFrameType(index, c.record, 12);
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

// A payload too short to hold its frame header is named as such, not by the frame type it
// could not hold; the rest converts.
TEST(RecordingFaults, APayloadShorterThanItsFrameHeaderIsNamedSo)
{
    const Codec codec {"h264_b", "h264",
                       "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=50:bframes=2:b-pyramid=none:scenecut=0 -f h264",
                       "-f h264", "h264"};
    constexpr int kPictures = 60, kRecord = 3;   // a B picture no other refers to
    const fs::path stream = FfmpegStream("faults-type-" + codec.name, codec.extension, kPictures, codec.encode);
    for (const int32_t size : {0, 7, kFrameHeader - 1}) {
        SCOPED_TRACE(size);
        const fs::path folder = CaseFolder("faults-short-" + std::to_string(size));
        const fs::path index = PackPiece(folder / "cam", stream, codec, 0, kPictures);
        WriteAt<int32_t>(index, EntryAt(kRecord) + 16, size);
        const RunResult run = Convert({index});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string line = "Skipped record " + std::to_string(kRecord) + " of " + (folder / "cam").string() +
                                 ": its payload of " + std::to_string(size) +
                                 " bytes is shorter than its frame header (12 bytes)";
        const std::vector<std::string> lines = RunLines(run.errors);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << run.errors;
        EXPECT_EQ(run.errors.find("frame type"), std::string::npos) << run.errors;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), RunSummary(kPictures, 1));
    }
}

// A record of another codec's frame type mid-GOP: that codec's decoder takes it and fails,
// and the stream's decoder, started again, takes up the stream at a delta picture. The GOP
// before it and every picture from the next key picture on (an IDR picture, or an I picture
// that is none) are shown each at its own time, ffmpeg's.
const Codec kKeyPictures[] = {
    kClosed[0],
    {"h264_i_not_idr", "h264",
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:min-keyint=25:bframes=2:b-adapt=0:open-gop=1:scenecut=0 "
     "-f h264", "-f h264", "h264"},
    kClosed[1],
    kClosed[2],
};

class AnotherCodecMidGop : public ::testing::TestWithParam<Codec> {};

TEST_P(AnotherCodecMidGop, CostsNoPictureFromTheNextKeyPictureOn)
{
    const Codec& codec = GetParam();
    constexpr int kPictures = 100, kGop = 25;
    const fs::path stream = FfmpegStream("faults-midgop-" + codec.name, codec.extension, kPictures, codec.encode);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    const fs::path folder = CaseFolder("faults-midgop-" + codec.name);
    const fs::path index = PackPiece(folder / "cam", stream, codec, 0, kPictures);
    TypeOfAnotherCodec(index, kGop + 5);
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam.avi", kWidth, kHeight);
    ASSERT_EQ(static_cast<int>(frames.size()), kPictures);
    const std::vector<int> shown = NearestPictures(frames, pictures);
    for (int f = 0; f < kPictures; ++f) {
        if (f >= kGop && f < 2 * kGop)
            continue;   // the damaged GOP's own
        const BgrPicture& p = pictures[static_cast<size_t>(f)];
        EXPECT_EQ(shown[static_cast<size_t>(f)], f);
        EXPECT_GE(lumo_test::Psnr(frames[static_cast<size_t>(f)].data(), p.data(), p.size()), 30.0) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AnotherCodecMidGop, ::testing::ValuesIn(kKeyPictures),
                         [](const auto& info) { return info.param.name; });

// Open GOPs: a recording that starts at a key picture whose following B pictures refer to
// pictures before it. Where it does not continue the recording before (a gap in time while the
// camera's encoder kept running; another camera's recording, kept in that camera's folder),
// those B pictures cannot be decoded: their slots show the picture before, and every picture
// decoded is shown at its own display time (the k-th of a recording's pictures in display order
// at the k-th of its records' times), never at an earlier one's.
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

// A piece of a stream packed as one recording, on the stream's own clock (PackPiece, 40 ms).
struct Piece {
    fs::path base;
    int stream;   // which of the streams
    int first, count;
};

// The picture each frame shows by the rule, as an index into the streams' pictures laid end to
// end (`perStream` each): every piece starts afresh at its first picture, and pictures shown
// before that one cannot be decoded.
std::vector<int> ExpectedFrames(const std::vector<Piece>& pieces, const std::vector<std::vector<StoredPicture>>& stored,
                                int perStream)
{
    std::vector<int> timesMs, shown;
    for (const Piece& piece : pieces) {
        std::vector<int> order, times;
        const std::vector<StoredPicture>& pictures = stored[static_cast<size_t>(piece.stream)];
        for (int i = piece.first; i < piece.first + piece.count; ++i) {
            order.push_back(pictures[static_cast<size_t>(i)].shown);
            times.push_back(40 * i);
        }
        std::sort(order.begin(), order.end());
        const int key = pictures[static_cast<size_t>(piece.first)].shown;
        for (size_t k = 0; k < order.size(); ++k) {
            if (order[k] < key)
                continue;
            timesMs.push_back(times[k]);
            shown.push_back(piece.stream * perStream + order[k]);
        }
    }
    std::vector<int> frames;
    for (int k : GridPictures(timesMs))
        frames.push_back(shown[static_cast<size_t>(k)]);
    return frames;
}

// Packs the pieces, each starting at a key picture, converts them, and checks each frame
// against the rule (ExpectedFrames) among the streams' pictures laid end to end. libx264's
// open-GOP key pictures are no IDR pictures; a recorder stores them as key frames all the same.
void ConvertPieces(const Codec& codec, const std::vector<fs::path>& streams, const std::vector<Piece>& pieces,
                   const std::vector<BgrPicture>& pictures)
{
    std::vector<std::vector<StoredPicture>> stored;
    for (const fs::path& s : streams)
        stored.push_back(PicturesInStreamOrder(s, codec.input));
    std::vector<fs::path> indexes;
    for (const Piece& p : pieces) {
        const fs::path index = PackPiece(p.base, streams[static_cast<size_t>(p.stream)], codec, p.first, p.count, 40);
        if (codec.pack == "h264")
            SetFrameType(index, 0, 7);
        indexes.push_back(index);
    }
    const RunResult run = Convert(indexes);
    ASSERT_EQ(run.status, 0) << run.errors;
    fs::path avi = pieces.front().base;
    avi += ".avi";
    const std::vector<BgrPicture> frames = DecodeBgr(avi, kWidth, kHeight);
    const std::vector<int> nearest = NearestPictures(frames, pictures);
    const int perStream = static_cast<int>(pictures.size() / streams.size());
    EXPECT_EQ(nearest, ExpectedFrames(pieces, stored, perStream));
    for (size_t f = 0; f < frames.size(); ++f) {
        const BgrPicture& p = pictures[static_cast<size_t>(nearest[f])];
        EXPECT_GE(lumo_test::Psnr(frames[f].data(), p.data(), p.size()), 30.0) << "frame " << f;
    }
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
    ASSERT_EQ(static_cast<int>(types.size()), kPictures);
    ASSERT_EQ(types, TypesInStreamOrder(b, codec.input));
    const std::vector<int> keys = OpenKeys(types, 20);
    ASSERT_GE(keys.size(), 3u) << types;
    // Frames that show a picture of either stream: the nearest one.
    pictures.insert(pictures.end(), negated.begin(), negated.end());

    // The gap: the stream from the second key picture on, a GOP after the first recording ends.
    {
        SCOPED_TRACE("gap");
        const fs::path folder = CaseFolder("faults-open-gap-" + codec.name);
        ConvertPieces(codec, {a, b}, {{folder / "cam0", 0, 0, keys[0]}, {folder / "cam1", 0, keys[1], kPictures - keys[1]}},
                      pictures);
    }
    // Two cameras of one kind, their recordings alternating without a gap, each in its own folder.
    {
        SCOPED_TRACE("two cameras");
        const fs::path folder = CaseFolder("faults-open-cameras-" + codec.name);
        fs::create_directories(folder / "front");
        fs::create_directories(folder / "back");
        ConvertPieces(codec, {a, b},
                      {{folder / "front" / "rec0", 0, 0, keys[0]},
                       {folder / "back" / "rec1", 1, keys[0], keys[1] - keys[0]},
                       {folder / "front" / "rec2", 0, keys[1], kPictures - keys[1]}},
                      pictures);
    }
}

// A recording cut mid-group: the pictures stored before its key picture are not shown, nor the
// B pictures stored after it that are shown before it (they refer to the group before, which
// the recording does not hold); its line counts them all, and every frame is its picture of
// ffmpeg's decode.
TEST_P(OpenGop, ARecordingCutMidGroupCountsEveryPictureItDoesNotShow)
{
    const Codec& codec = GetParam();
    constexpr int kPictures = 72;
    const fs::path a = FfmpegStream("faults-open-a-" + codec.name, codec.extension, kPictures, codec.encode);
    const std::vector<BgrPicture> pictures = DecodeBgr(a, kWidth, kHeight, codec.input);
    const std::vector<StoredPicture> stored = PicturesInStreamOrder(a, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    ASSERT_EQ(static_cast<int>(stored.size()), kPictures);
    const std::vector<int> keys = OpenKeys(TypesInStreamOrder(a, codec.input), 20);
    ASSERT_FALSE(keys.empty());
    const int from = keys[0] - 4;
    const fs::path folder = CaseFolder("faults-open-cut-" + codec.name);
    const fs::path index = PackPiece(folder / "cam", a, codec, from, kPictures - from);
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.errors;
    const Unshown unshown = UnshownOf(stored, from, kPictures - from);
    ASSERT_EQ(unshown.key, 4);
    ASSERT_GT(unshown.leading, 0);
    EXPECT_NE(run.errors.find(UnshownLine(folder / "cam", unshown) + "\n"), std::string::npos) << run.errors;
    ExpectShownFrames(folder / "cam.avi", kWidth, kHeight, pictures,
                      ShownFrames({stored}, {{0, from, kPictures - from, 0}}), run.errors);
}

INSTANTIATE_TEST_SUITE_P(Codecs, OpenGop, ::testing::ValuesIn(kOpen),
                         [](const auto& info) { return info.param.name; });

// Two cameras of one coding in two folders, closed GOPs, their recordings alternating without
// a gap: every recording's pictures all come, its last one too, each at its own time. The
// cameras' stream headers differ (so each recording starts a new decoder), or not.
struct Cameras {
    Codec codec;
    std::string back;   // the back camera's further encoder options
};

void PrintTo(const Cameras& c, std::ostream* os) { *os << c.codec.name << c.back; }

const Cameras kCameras[] = {
    {kClosed[0], ""},
    {kClosed[0], " -profile:v main"},
    {kClosed[1], ""},
    {kClosed[1], " -aspect 16:9"},
    {kClosed[2], ""},
    {kClosed[2], " -mpeg_quant 1"},
};

class TwoCameras : public ::testing::TestWithParam<Cameras> {};

TEST_P(TwoCameras, EveryRecordingShowsAllItsPictures)
{
    const Codec& codec = GetParam().codec;
    const std::string name = codec.name + (GetParam().back.empty() ? "" : "-own-headers");
    constexpr int kPictures = 100;
    const fs::path a = FfmpegStream("faults-cameras-a-" + codec.name, codec.extension, kPictures, codec.encode);
    const fs::path b = FfmpegStream("faults-cameras-b-" + name, codec.extension, kPictures,
                                    GetParam().back + " " + codec.encode, "128x96", "negate");
    std::vector<BgrPicture> pictures = DecodeBgr(a, kWidth, kHeight, codec.input);
    const std::vector<BgrPicture> negated = DecodeBgr(b, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    ASSERT_EQ(static_cast<int>(negated.size()), kPictures);
    pictures.insert(pictures.end(), negated.begin(), negated.end());
    const std::vector<StoredPicture> stored = PicturesInStreamOrder(a, codec.input);
    ASSERT_EQ(static_cast<int>(stored.size()), kPictures);
    // Recordings of whole GOPs, the cameras taking turns (their key pictures are in step).
    const std::string typesB = TypesInStreamOrder(b, codec.input);
    std::vector<int> starts;
    for (int p = 0; p < kPictures; ++p)
        if (stored[static_cast<size_t>(p)].type == 'I') {
            ASSERT_EQ(typesB[static_cast<size_t>(p)], 'I') << p;
            starts.push_back(p);
        }
    ASSERT_GE(starts.size(), 3u);
    starts.push_back(kPictures);
    const fs::path folder = CaseFolder("faults-cameras-" + name);
    std::vector<Piece> pieces;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const std::string camera = k % 2 == 0 ? "front" : "back";
        fs::create_directories(folder / camera);
        pieces.push_back({folder / camera / ("rec" + std::to_string(k)), static_cast<int>(k % 2), starts[k],
                          starts[k + 1] - starts[k]});
    }
    ConvertPieces(codec, {a, b}, pieces, pictures);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TwoCameras, ::testing::ValuesIn(kCameras), [](const auto& info) {
    return info.param.codec.name + (info.param.back.empty() ? "" : "_own_headers");
});

// Key/delta JPEG: a recording 10 s after another in the same folder that starts with delta
// pictures. A delta means something only on its own stream's key picture: the earlier
// recording's last picture stays on screen until the later one's first key picture.
TEST(RecordingFaults, KeyDeltaPicturesBeforeARecordingsFirstKeyPictureAreNotShown)
{
    // 4:2:0 JPEG pictures as ffmpeg's MJPEG encoder writes them: testsrc2 frames as key
    // pictures, and deltas of one value in every sample (128 changes nothing, 116 adds 24).
    const std::string jpeg = "-c:v mjpeg -pix_fmt yuvj420p -q:v 2 -f image2";
    auto picture = [&](const std::string& name, const std::string& filter) {
        return FfmpegStream("keydelta-" + name, "jpg", 1, jpeg, "128x96", filter);
    };
    const fs::path keys[] = {picture("k0", "null"), picture("k1", "trim=start_frame=5,setpts=PTS-STARTPTS"),
                             picture("k2", "negate")};
    const fs::path neutral = picture("neutral", "format=yuvj444p,geq=lum=128:cb=128:cr=128");
    const fs::path brighter = picture("brighter", "format=yuvj444p,geq=lum=116:cb=116:cr=116");
    // djpeg's pictures (libjpeg's smooth chroma upsampling, as ours; ffmpeg's differs).
    std::vector<BgrPicture> pictures;
    for (const fs::path& k : keys) {
        fs::path ppm = k;
        ppm += "." + std::to_string(getpid()) + ".ppm";
        ASSERT_EQ(Shell("djpeg -ppm -outfile " + Quote(ppm.string()) + " " + Quote(k.string())).status, 0) << k;
        const std::vector<BgrPicture> one = DecodeBgr(ppm, kWidth, kHeight);
        fs::remove(ppm);
        ASSERT_EQ(one.size(), 1u) << k;
        pictures.push_back(one.front());
    }

    const fs::path folder = CaseFolder("faults-keydelta");
    auto pack = [&](const std::string& name, int startMs, const std::vector<std::pair<fs::path, bool>>& frames) {
        Lumo::Pack::TPackOptions options;
        options.baseName = (folder / name).string();
        options.codec = Lumo::Pack::TCodec::Jpeg;
        options.startTime = Lumo::Pack::DefaultStartTime() + startMs / 86400000.0;
        options.keyFrameType = 1;
        options.deltaFrameType = 2;
        std::vector<Lumo::Pack::TPicture> records;
        for (const auto& [file, key] : frames) {
            const std::vector<uint8_t> bytes = lumo_test::ReadFile(file.string());
            EXPECT_FALSE(bytes.empty()) << file;
            records.push_back({bytes, key, key ? Lumo::Pack::TCodingType::Intra : Lumo::Pack::TCodingType::Predicted});
        }
        std::string error;
        EXPECT_TRUE(Lumo::Pack::PackRecording(options, records, &error)) << error;
        return folder / (name + ".Video.index");
    };
    // Key, neutral delta, key; 10 s later: two deltas, key, neutral delta.
    const fs::path first = pack("cam", 0, {{keys[0], true}, {neutral, false}, {keys[1], true}});
    const fs::path second =
        pack("cam-later", 10000, {{brighter, false}, {brighter, false}, {keys[2], true}, {neutral, false}});
    const RunResult run = Convert({first, second});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam.avi", kWidth, kHeight);

    // Frames 0 and 1 the first key picture, up to 10.08 s the second, then the third.
    std::vector<int> expected(254, 1);
    expected[0] = expected[1] = 0;
    expected[252] = expected[253] = 2;
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_EQ(NearestPictures(frames, pictures), expected);
    for (size_t f = 0; f < frames.size(); ++f) {
        const BgrPicture& p = pictures[static_cast<size_t>(expected[f])];
        EXPECT_GE(lumo_test::Psnr(frames[f].data(), p.data(), p.size()), 30.0) << "frame " << f;
    }
}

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
    const std::vector<int> times = Steps(100, 40);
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
