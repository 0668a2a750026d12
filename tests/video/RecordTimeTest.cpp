// Every picture a codec wrapper gives out carries the time of the record that coded it, through
// B-picture reordering, draining, and records that are garbage, missing or zeroed. Which record
// coded a picture is told by ffprobe (coded_picture_number of each displayed frame) and which
// displayed frame a picture is by ffmpeg's decode. Built twice: on the default decoders and on
// the switched ones (H.264 on the framework, MPEG-4 and MPEG-2 on libavcodec).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib/video/H263DecoderWrapper.h"
#include "lib/video/H264DecoderWrapper.h"
#include "lib/video/Mpeg2DecoderWrapper.h"
#include "lib/video/Mpeg4DecoderWrapper.h"
#include "lib/video/VideoDecoder.h"
#include "lib/recording/VideoDataStream.h"
#include "tests/support/BitmapCompare.h"
#include "tests/support/StreamMaterial.h"
#include "tests/video/Material.h"
#include "tools/pack/ElementaryStream.h"

using namespace lumo_test;
using Lumo::Pack::TCodec;

namespace {

constexpr int kWidth = 176, kHeight = 144, kPictures = 24;

struct Stream {
    std::string name;
    TCodec codec;
    std::string encode;   // ffmpeg's encoder options and output format
    std::string input;    // ffmpeg's input format when reading the stream
    int pictures = kPictures;
};

const Stream kStreams[] = {
    {"h264_pyramid", TCodec::H264,
     "-c:v libx264 -g 12 -bf 3 -x264-params b-pyramid=normal:scenecut=0 -f h264", "-f h264"},
    {"mpeg4_b", TCodec::Mpeg4, "-c:v mpeg4 -g 12 -bf 2 -q:v 4 -f m4v", "-f m4v"},
    {"mpeg2_b", TCodec::Mpeg2, "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo"},
    {"h263", TCodec::H263, "-c:v h263 -g 12 -q:v 4 -f h263", "-f h263"},
};

std::string MakeStream(const Stream& s)
{
    const std::string path = DataDir("record_times") + "/" + s.name + ".es";
    const bool made = MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
               std::to_string(kHeight) + ":rate=25 -frames:v " + std::to_string(s.pictures) + " " + s.encode + " " +
               tmp;
    });
    return made ? path : "";
}

// For each displayed frame of ffmpeg's decode, the number of the record (picture in coding
// order) that coded it, and its picture type ('I', 'P', 'B') into `types` when asked.
std::vector<int> CodingNumbers(const Stream& s, const std::string& path, std::string* types = nullptr)
{
    const std::string out = path + ".frames.txt";
    std::vector<int> numbers;
    if (!MakeOnce(out, [&](const std::string& tmp) {
            return "ffprobe -loglevel error -threads 1 " + s.input +
                   " -show_entries frame=coded_picture_number,pict_type -of csv=p=0 " + path + " > " + tmp;
        }))
        return numbers;
    // One line per frame; MPEG-2's lines carry trailing separators.
    int value = -1;
    for (uint8_t c : ReadFile(out)) {
        if (std::isdigit(c)) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (std::isalpha(c) && types) {
            *types += static_cast<char>(c);
        } else if (c == '\n') {
            if (value >= 0)
                numbers.push_back(value);
            value = -1;
        }
    }
    if (value >= 0)
        numbers.push_back(value);
    return numbers;
}

// The stream's records as the recorder holds them, with their frame types.
std::vector<video_test::Frame> Records(const Stream& s, const std::vector<uint8_t>& es)
{
    if (s.codec == TCodec::H264)
        return video_test::RecorderFrames(es, true);
    std::vector<video_test::Frame> records;
    for (auto& p : Lumo::Pack::SplitStream(s.codec, es))
        records.push_back({Lumo::Pack::DefaultFrameType(s.codec, p), std::move(p.bytes)});
    return records;
}

// One wrapper of any family behind the calls the test makes.
struct Wrapper {
    std::function<void(double)> setTime;
    std::function<bool(const std::vector<uint8_t>&, TQelBitmap*)> decode;
    std::function<bool(TQelBitmap*)> drain;
    std::function<int()> came;
    std::function<double()> time;
    std::shared_ptr<void> owner;
};

template <class W>
Wrapper Wrap(std::shared_ptr<W> w)
{
    Wrapper r;
    r.setTime = [w](double t) { w->SetRecordTime(t); };
    r.decode = [w](const std::vector<uint8_t>& b, TQelBitmap* bm) {
        return w->DecodePayload(b.data(), static_cast<int32_t>(b.size()), bm);
    };
    r.drain = [w](TQelBitmap* bm) { return w->Drain(bm); };
    r.came = [w] { return w->PicturesCame(); };
    r.time = [w] { return w->PictureTime(); };
    r.owner = w;
    return r;
}

Wrapper MakeWrapper(TCodec codec)
{
    switch (codec) {
    case TCodec::H264: return Wrap(std::make_shared<TH264Decoder>(false));
    case TCodec::Mpeg4: return Wrap(std::make_shared<TMpeg4Decoder>());
    case TCodec::Mpeg2: return Wrap(std::make_shared<TMpeg2Decoder>());
    default: return Wrap(std::make_shared<TH263Decoder>());
    }
}

// Merged: the record's payload holds the next record's picture too (its size damaged), and
// the next record comes as well (H.264 streams).
enum class Damage { None, Garbage, Dropped, Zeroed, Merged };

struct Case {
    Stream stream;
    Damage damage;
    int record;   // the damaged record (coding order)
};

std::string Name(const Case& c)
{
    const char* kinds[] = {"intact", "garbage", "dropped", "zeroed", "merged"};
    return c.stream.name + "_" + kinds[static_cast<int>(c.damage)] +
           (c.damage == Damage::None ? "" : "_" + std::to_string(c.record));
}

void PrintTo(const Case& c, std::ostream* os) { *os << Name(c); }

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Stream& s : kStreams) {
        cases.push_back({s, Damage::None, -1});
        // Records of the first group of pictures: with B pictures, a B picture that is a
        // reference (H.264 pyramid) or not, a P picture, and a B (MPEG) or P (H.264) picture
        // before the last reference of the group; P pictures in H.263.
        for (Damage d : {Damage::Garbage, Damage::Dropped, Damage::Zeroed, Damage::Merged})
            for (int record : {2, 4, 9})
                if (d != Damage::Merged || s.codec == TCodec::H264)
                    cases.push_back({s, d, record});
    }
    return cases;
}

// A record's time: distinct, not in step with any frame rate.
double RecordTime(int record) { return 45000.0 + 0.37 * record; }

class RecordTimes : public ::testing::TestWithParam<Case> {};

TEST_P(RecordTimes, EveryPictureCarriesItsOwnRecordsTime)
{
    const Case& c = GetParam();
    const std::string path = MakeStream(c.stream);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> yuv = FfmpegYuv420(path, c.stream.input);
    const size_t pictureSize = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    ASSERT_EQ(yuv.size(), pictureSize * kPictures);
    std::vector<std::vector<uint8_t>> reference;
    for (size_t k = 0; k < kPictures; ++k)
        reference.push_back(ReferenceBgr(yuv, kWidth, kHeight, k));
    const std::vector<int> coded = CodingNumbers(c.stream, path);
    ASSERT_EQ(coded.size(), static_cast<size_t>(kPictures));
    auto records = Records(c.stream, ReadFile(path));
    ASSERT_EQ(records.size(), static_cast<size_t>(kPictures));

    Wrapper wrapper = MakeWrapper(c.stream.codec);
    TQelBitmap bitmap(true);
    struct Given {
        std::vector<uint8_t> rows;
        double time;
    };
    std::vector<Given> given;
    auto collect = [&](const char* step, size_t record) {
        // Several pictures from one call: the bitmap holds the latest, whose time is told.
        EXPECT_LE(wrapper.came(), 1) << step << " record " << record;
        ASSERT_EQ(bitmap.width, kWidth);
        ASSERT_EQ(bitmap.height, kHeight);
        given.push_back({BitmapRows(bitmap), wrapper.time()});
    };
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<uint8_t> payload = records[i].payload;
        if (static_cast<int>(i) == c.record) {
            if (c.damage == Damage::Dropped)
                continue;
            if (c.damage == Damage::Garbage)
                payload = {0x5A, 0xC3, 0x11, 0xF0, 0x00, 0x7E, 0x99};
            if (c.damage == Damage::Zeroed)
                payload.assign(payload.size(), 0);
            if (c.damage == Damage::Merged)
                payload.insert(payload.end(), records[i + 1].payload.begin(), records[i + 1].payload.end());
        }
        wrapper.setTime(RecordTime(static_cast<int>(i)));
        wrapper.decode(payload, &bitmap);
        if (wrapper.came() > 0)
            collect("decode", i);
    }
    while (wrapper.drain(&bitmap))
        collect("drain", records.size());

    // A picture that is one of ffmpeg's frames (above 35 dB: the framework decoders are not
    // bit-exact with it) carries the time of the record that coded that frame. One that is none
    // (built on a damaged reference) carries a time of its own: no two pictures share a record,
    // but a merged record, which holds two.
    std::set<double> seen;
    std::vector<size_t> frameOf;
    const bool merged = c.damage == Damage::Merged;
    for (size_t n = 0; n < given.size(); ++n) {
        const double time = given[n].time;
        const bool again = !seen.insert(time).second;
        EXPECT_TRUE(!again || (merged && time == RecordTime(c.record))) << "picture " << n << ": two pictures of one record";
        bool fed = false;
        for (int i = 0; i < kPictures; ++i)
            fed = fed || (time == RecordTime(i) && !(i == c.record && c.damage == Damage::Dropped));
        EXPECT_TRUE(fed) << "picture " << n << " at time " << time << " is of no record given";
        size_t best = 0;
        double bestPsnr = -1.0;
        for (size_t k = 0; k < reference.size(); ++k) {
            const double p = Psnr(given[n].rows.data(), reference[k].data(), reference[k].size());
            if (p > bestPsnr)
                bestPsnr = p, best = k;
        }
        if (bestPsnr < 35.0) {
            EXPECT_NE(c.damage, Damage::None) << "picture " << n << " is no frame (" << bestPsnr << " dB)";
            continue;
        }
        // The merged record's picture of the next record carries its time.
        const bool copy = merged && coded[best] == c.record + 1 && time == RecordTime(c.record);
        EXPECT_TRUE(time == RecordTime(coded[best]) || copy)
            << "picture " << n << " at time " << time << " is frame " << best << " of record " << coded[best];
        if (!copy)
            frameOf.push_back(best);
    }
    if (c.damage == Damage::None) {
        // All of them, in display order.
        ASSERT_EQ(frameOf.size(), static_cast<size_t>(kPictures));
        for (size_t n = 0; n < frameOf.size(); ++n)
            EXPECT_EQ(frameOf[n], n);
    }
    // From the second group of pictures on nothing depends on the damaged record: every frame came.
    for (size_t d = 14; d < coded.size(); ++d)
        EXPECT_EQ(std::count(frameOf.begin(), frameOf.end(), d), 1) << "frame " << d;
}

// The two builds' cases are told apart by name.
#ifdef RECORD_TIME_SWITCHED
constexpr char kPaths[] = "_switched";
#else
constexpr char kPaths[] = "";
#endif

INSTANTIATE_TEST_SUITE_P(Streams, RecordTimes, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param) + kPaths; });

// Two recordings of a stream through the front-end, the second not continuing the first: the
// front-end is finished between them, and the second starts at a later key picture, a group of
// pictures on. Every picture either recording can give comes out at its own display time: the
// k-th picture of a recording in display order at the k-th of its records' times. With open
// GOPs the second recording's leading B pictures refer to the group skipped and cannot be
// decoded; their slots show the picture before, and the key picture keeps its own slot.
constexpr int kRestartPictures = 36;

const Stream kRestartStreams[] = {
    {"h264_closed", TCodec::H264, "-c:v libx264 -x264-params keyint=12:min-keyint=12:bframes=2:b-adapt=0:scenecut=0 -f h264",
     "-f h264", kRestartPictures},
    {"h264_open", TCodec::H264,
     "-c:v libx264 -x264-params keyint=12:min-keyint=12:bframes=2:b-adapt=0:open-gop=1:scenecut=0 -f h264", "-f h264",
     kRestartPictures},
    {"mpeg4_closed", TCodec::Mpeg4, "-c:v mpeg4 -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f m4v",
     "-f m4v", kRestartPictures},
    {"mpeg4_open", TCodec::Mpeg4, "-c:v mpeg4 -g 12 -bf 2 -sc_threshold 1000000000 -q:v 4 -f m4v", "-f m4v",
     kRestartPictures},
    {"mpeg2_closed", TCodec::Mpeg2,
     "-c:v mpeg2video -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 4 -f mpeg2video", "-f mpegvideo",
     kRestartPictures},
    {"mpeg2_open", TCodec::Mpeg2, "-c:v mpeg2video -g 12 -bf 2 -sc_threshold 1000000000 -q:v 4 -f mpeg2video",
     "-f mpegvideo", kRestartPictures},
};

// Records stamped in the order they are stored (as recorders do), or with their pictures'
// display times.
enum class Stamping { Stored, Display };

struct RestartCase {
    Stream stream;
    Stamping stamping;
};

std::string Name(const RestartCase& c)
{
    return c.stream.name + (c.stamping == Stamping::Stored ? "_stored_order" : "_display_order");
}

void PrintTo(const RestartCase& c, std::ostream* os) { *os << Name(c); }

std::vector<RestartCase> RestartCases()
{
    std::vector<RestartCase> cases;
    for (const Stream& s : kRestartStreams)
        for (Stamping st : {Stamping::Stored, Stamping::Display})
            cases.push_back({s, st});
    return cases;
}

class Restarts : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restarts, EveryDecodablePictureComesAtItsOwnDisplayTime)
{
    const RestartCase& c = GetParam();
    const int n = c.stream.pictures;
    const std::string path = MakeStream(c.stream);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> yuv = FfmpegYuv420(path, c.stream.input);
    ASSERT_EQ(yuv.size(), static_cast<size_t>(kWidth) * kHeight * 3 / 2 * n);
    std::string types;
    const std::vector<int> coded = CodingNumbers(c.stream, path, &types);
    ASSERT_EQ(coded.size(), static_cast<size_t>(n));
    ASSERT_EQ(types.size(), coded.size());
    std::vector<int> displayOf(static_cast<size_t>(n), -1);
    for (int d = 0; d < n; ++d) {
        ASSERT_GE(coded[static_cast<size_t>(d)], 0);
        ASSERT_LT(coded[static_cast<size_t>(d)], n);
        displayOf[static_cast<size_t>(coded[static_cast<size_t>(d)])] = d;
    }
    const std::vector<video_test::Frame> records = Records(c.stream, ReadFile(path));
    ASSERT_EQ(records.size(), static_cast<size_t>(n));
    auto time = [&](int record) {
        return RecordTime(c.stamping == Stamping::Stored ? record : displayOf[static_cast<size_t>(record)]);
    };

    // The first recording ends before the second key picture; the second starts at the third.
    std::vector<int> keys;
    for (size_t d = 1; d < types.size(); ++d)
        if (types[d] == 'I')
            keys.push_back(coded[d]);
    ASSERT_GE(keys.size(), 2u) << types;
    const int firstEnd = keys[0], secondStart = keys[1];
    struct Recording {
        int from, to;   // records [from, to)
    };
    const Recording recordings[] = {{0, firstEnd}, {secondStart, n}};

    // What each recording gives, in display order: its decodable pictures, each at the time of
    // its rank among the recording's records in display order.
    struct Shown {
        double time;
        int tag;
        int picture;   // display index in the whole stream
    };
    std::vector<Shown> expected;
    for (int r = 0; r < 2; ++r) {
        const Recording& rec = recordings[r];
        std::vector<int> shownOrder;
        std::vector<double> times;
        for (int i = rec.from; i < rec.to; ++i) {
            shownOrder.push_back(displayOf[static_cast<size_t>(i)]);
            times.push_back(time(i));
        }
        std::sort(shownOrder.begin(), shownOrder.end());
        std::sort(times.begin(), times.end());
        // Pictures shown before the key picture the recording starts at refer to pictures it
        // lacks.
        const int key = displayOf[static_cast<size_t>(rec.from)];
        for (size_t k = 0; k < shownOrder.size(); ++k)
            if (shownOrder[k] >= key)
                expected.push_back({times[k], r + 1, shownOrder[k]});
    }

    TVideoDecoder decoder;
    TVideoDataStream s;
    std::unique_ptr<TQelBitmap> picture;
    std::vector<Shown> got;
    std::vector<std::vector<uint8_t>> rows;
    auto take = [&] {
        double at = 0;
        int tag = 0;
        while (decoder.Next(picture, at, tag)) {
            got.push_back({at, tag, -1});
            rows.push_back(BitmapRows(*picture));
        }
    };
    for (int r = 0; r < 2; ++r) {
        for (int i = recordings[r].from; i < recordings[r].to; ++i) {
            const video_test::Frame& f = records[static_cast<size_t>(i)];
            s.SetSize(0);
            s.Write(f.payload.data(), static_cast<int>(f.payload.size()));
            s.frameType = f.frameType;
            ASSERT_TRUE(decoder.Feed(&s, time(i), r + 1)) << "record " << i;
            take();
        }
        // Twice, as the conversion does when a recording neither continues the one before
        // nor has its stream headers: the second finds nothing left to give.
        decoder.Finish();
        decoder.Finish();
        take();
    }

    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        const Shown& e = expected[k];
        EXPECT_EQ(got[k].time, e.time) << "picture " << k << " (frame " << e.picture << ")";
        EXPECT_EQ(got[k].tag, e.tag) << "picture " << k;
        const std::vector<uint8_t> bgr = ReferenceBgr(yuv, kWidth, kHeight, static_cast<size_t>(e.picture));
        ASSERT_EQ(rows[k].size(), bgr.size());
        EXPECT_GE(Psnr(rows[k].data(), bgr.data(), bgr.size()), 35.0) << "picture " << k << " is not frame " << e.picture;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Restarts, ::testing::ValuesIn(RestartCases()),
                         [](const auto& info) { return Name(info.param) + kPaths; });

}  // namespace
