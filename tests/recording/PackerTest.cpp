// The packer's stream splitting and payload forms, on hand-made streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "lib/recording/DeviceDataInput.h"
#include "tests/recording/TestFiles.h"
#include "tools/pack/ElementaryStream.h"
#include "tools/pack/Mpeg4Unpacking.h"
#include "tools/pack/StreamStart.h"
#include "tools/pack/StreamTiming.h"
#include "tools/pack/RecordingPacker.h"

namespace {

using namespace Lumo::Pack;
using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct SplitCase {
    const char* name;
    TCodec codec;
    Bytes stream;
    std::vector<size_t> sizes;
    std::vector<uint8_t> frameTypes;
};

TEST(Packer, SplitsStreamsPerPicture)
{
    // H.264: SPS PPS IDR(first_mb 0) | slice(first_mb 0) slice(first_mb 1) | AUD slice
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E};
    const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38};
    const Bytes idr = {0, 0, 1, 0x65, 0x88, 0x84};
    const Bytes p0 = {0, 0, 0, 1, 0x41, 0x9A, 0x01};
    const Bytes p1 = {0, 0, 1, 0x41, 0x40, 0x02};   // first_mb_in_slice 1: same picture
    const Bytes aud = {0, 0, 0, 1, 0x09, 0xF0};
    const Bytes p2 = {0, 0, 1, 0x41, 0x9B};
    // MPEG-4: VOS VOL I-VOP | P-VOP | GOV B-VOP
    const Bytes vos = {0, 0, 1, 0xB0, 0x01};
    const Bytes vol = {0, 0, 1, 0x20, 0x08, 0xC8};
    const Bytes ivop = {0, 0, 1, 0xB6, 0x10, 0x20};
    const Bytes pvop = {0, 0, 1, 0xB6, 0x50, 0x21, 0x22};
    const Bytes gov = {0, 0, 1, 0xB3, 0x00};
    const Bytes bvop = {0, 0, 1, 0xB6, 0x90, 0x00};
    // H.263: PSC TR PTYPE. QCIF (010), intra: bits after PSC: TR=0, PTYPE 1 0 0 0 0 010 0
    const Bytes h263i = {0x00, 0x00, 0x80, 0x02, 0x08, 0x00, 0x11};
    const Bytes h263p = {0x00, 0x00, 0x80, 0x06, 0x0A, 0x00, 0x12, 0x13};
    // MPEG-2: SEQ EXT GOP PIC(I) SLICE | PIC(B) SLICE | PIC(P) SLICE END
    const Bytes seq = {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90};
    const Bytes ext = {0, 0, 1, 0xB5, 0x14};
    const Bytes gop2 = {0, 0, 1, 0xB8, 0x00};
    const Bytes picI = {0, 0, 1, 0x00, 0x00, 0x0F};   // coding type 1
    const Bytes picB = {0, 0, 1, 0x00, 0x00, 0x1F};   // coding type 3
    const Bytes picP = {0, 0, 1, 0x00, 0x00, 0x17};   // coding type 2
    const Bytes slice = {0, 0, 1, 0x01, 0x12, 0x34};
    const Bytes end = {0, 0, 1, 0xB7};

    const SplitCase cases[] = {
        {"h264", TCodec::H264, Cat({sps, pps, idr, p0, p1, aud, p2}),
         {sps.size() + pps.size() + idr.size(), p0.size() + p1.size(), aud.size() + p2.size()}, {7, 8, 8}},
        {"mpeg4", TCodec::Mpeg4, Cat({vos, vol, ivop, pvop, gov, bvop}),
         {vos.size() + vol.size() + ivop.size(), pvop.size(), gov.size() + bvop.size()}, {3, 4, 4}},
        {"h263", TCodec::H263, Cat({h263i, h263p}), {h263i.size(), h263p.size()}, {5, 6}},
        {"mpeg2", TCodec::Mpeg2, Cat({seq, ext, gop2, picI, slice, picB, slice, picP, slice, end}),
         {seq.size() + ext.size() + gop2.size() + picI.size() + slice.size(), picB.size() + slice.size(),
          picP.size() + slice.size() + end.size()},
         {9, 11, 10}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pictures = SplitStream(c.codec, c.stream);
        ASSERT_EQ(pictures.size(), c.sizes.size());
        Bytes joined;
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].bytes.size(), c.sizes[i]) << i;
            EXPECT_EQ(DefaultFrameType(c.codec, pictures[i]), c.frameTypes[i]) << i;
            joined.insert(joined.end(), pictures[i].bytes.begin(), pictures[i].bytes.end());
        }
        EXPECT_EQ(joined, c.stream);   // nothing lost, nothing doubled
    }
}

// Start codes that two codecs share, told apart by what follows them, as a stream cut at any
// picture begins. Each case is taken by the codecs listed and by no other.
TEST(Packer, TellsStreamsApartByWhatFollowsTheirFirstStartCode)
{
    const struct {
        const char* name;
        Bytes begins;
        std::vector<TCodec> taken;
    } cases[] = {
        // MPEG-2 picture header (temporal reference, type P, delay), then its extension.
        {"MPEG-2 picture", {0, 0, 1, 0x00, 0x00, 0x50, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x81}, {TCodec::Mpeg2}},
        // MPEG-1 picture, then its first slice.
        {"MPEG-1 picture", {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0x01, 0x13}, {TCodec::Mpeg2}},
        {"MPEG-2 group of pictures", {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40, 0, 0, 1, 0x00, 0x00, 0x0F},
         {TCodec::Mpeg2}},
        // MPEG-4 object, its layer's code at once.
        {"MPEG-4 object", {0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08, 0xC8}, {TCodec::Mpeg4}},
        {"MPEG-4 object, short header", {0, 0, 1, 0x00, 0, 0, 0x80, 0x02}, {TCodec::Mpeg4}},
        // A layer with id 1, whose code is also an H.264 NAL unit header (nal_ref_idc 1, type 1),
        // then a VOP.
        {"MPEG-4 layer 1", {0, 0, 1, 0x21, 0x08, 0xC8, 0x0D, 0x88, 0, 0, 1, 0xB6, 0x10}, {TCodec::Mpeg4}},
        {"MPEG-4 VOP", {0, 0, 1, 0xB6, 0x50, 0x00}, {TCodec::Mpeg4}},
        // An H.264 slice that no picture refers to, whose header is also an MPEG-4 object's code.
        {"H.264 non-reference slice", {0, 0, 0, 1, 0x01, 0x9E, 0x02, 0x44, 0, 0, 0, 1, 0x01, 0x9E}, {TCodec::H264}},
        {"H.264 slice, nal_ref_idc 1", {0, 0, 1, 0x21, 0x9A, 0x02, 0, 0, 1, 0x21, 0x9A}, {TCodec::H264}},
        {"H.264 P slice", {0, 0, 0, 1, 0x41, 0x9A, 0x02}, {TCodec::H264}},
        {"H.263 picture", {0, 0, 0x82, 0x0A, 0x08}, {TCodec::H263}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TCodec codec : {TCodec::Jpeg, TCodec::H264, TCodec::Mpeg4, TCodec::H263, TCodec::Mpeg2}) {
            const bool taken = std::find(c.taken.begin(), c.taken.end(), codec) != c.taken.end();
            EXPECT_EQ(BeginsAsStream(codec, c.begins), taken) << static_cast<int>(codec);
        }
    }
}

// A stream cut at any byte begins with the rest of a picture: its first whole picture is where
// the next picture begins (the zeros of its start code with it). Data that holds a code no
// picture of the codec holds before it, or more before it than after, is no such stream.
TEST(Packer, FindsTheFirstWholePictureOfAStreamCutAnywhere)
{
    const Bytes rest = {0x5A, 0x13, 0xC4, 0x77, 0x02, 0x9E};   // the end of a picture's data
    // H.264
    const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E};
    const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38};
    const Bytes idr = {0, 0, 1, 0x65, 0x88, 0x84, 0x21};
    const Bytes p0 = {0, 0, 0, 1, 0x41, 0x9A, 0x01, 0x22};
    const Bytes second = {0, 0, 1, 0x41, 0x40, 0x02};          // a slice with first_mb_in_slice 1
    const Bytes hevc = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01};   // an HEVC parameter set
    // MPEG-2: a P picture's header, and slices of rows 1 and 2
    const Bytes picP = {0, 0, 1, 0x00, 0x00, 0x17, 0xFF, 0xF8};
    const Bytes slice = {0, 0, 1, 0x01, 0x12, 0x34};
    const Bytes slice2 = {0, 0, 1, 0x02, 0x12, 0x34};
    // MPEG-4: user data, a P-VOP
    const Bytes user = {0, 0, 1, 0xB2, 'x', 'v'};
    const Bytes vop = {0, 0, 1, 0xB6, 0x50, 0x21, 0x22};
    // H.263: a P picture
    const Bytes h263p = {0x00, 0x00, 0x80, 0x06, 0x0A, 0x00, 0x12, 0x13};
    // JPEG: SOI, quantisation table, frame, scan, EOI; an SOI no header follows
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xC0, 0x00, 0x05, 0x08,
                        0x00, 0x10, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
    const Bytes bareSoi = {0xFF, 0xD8, 0x00, 0x11};
    const struct {
        const char* name;
        TCodec codec;
        Bytes stream;
        std::optional<size_t> first;
    } cases[] = {
        {"H.264 whole", TCodec::H264, Cat({sps, pps, idr, p0}), 0},
        {"H.264 inside a slice", TCodec::H264, Cat({rest, p0, p0, p0}), rest.size()},
        {"H.264 at a picture's second slice", TCodec::H264, Cat({second, p0, p0, p0}), second.size()},
        {"H.264 inside a slice, then the picture's next", TCodec::H264, Cat({rest, second, sps, pps, idr, p0}),
         rest.size() + second.size()},
        {"H.264 more cut off than follows", TCodec::H264, Cat({rest, rest, rest, p0}), std::nullopt},
        {"HEVC as H.264", TCodec::H264, Cat({hevc, p0, p0, p0}), std::nullopt},
        {"MPEG-2 whole", TCodec::Mpeg2, Cat({picP, slice, picP, slice}), 0},
        {"MPEG-2 inside a picture", TCodec::Mpeg2, Cat({rest, slice2, picP, slice, picP, slice}),
         rest.size() + slice2.size()},
        {"MPEG-2 at a slice", TCodec::Mpeg2, Cat({slice, slice2, picP, slice, picP, slice}), slice.size() + slice2.size()},
        {"H.264 as MPEG-2", TCodec::Mpeg2, Cat({rest, p0, sps, pps, idr}), std::nullopt},
        {"MPEG-4 whole", TCodec::Mpeg4, Cat({vop, vop}), 0},
        {"MPEG-4 inside a VOP", TCodec::Mpeg4, Cat({rest, user, vop, vop, vop}), rest.size() + user.size()},
        {"MPEG-2 as MPEG-4", TCodec::Mpeg4, Cat({rest, slice2, picP, slice, picP}), std::nullopt},
        {"H.263 whole", TCodec::H263, Cat({h263p, h263p}), 0},
        {"H.263 inside a picture", TCodec::H263, Cat({rest, h263p, h263p, h263p}), rest.size()},
        {"H.263 after a start code", TCodec::H263, Cat({rest, slice, h263p, h263p, h263p}), std::nullopt},
        {"JPEG whole", TCodec::Jpeg, Cat({jpeg, jpeg}), 0},
        {"JPEG inside a picture", TCodec::Jpeg, Cat({rest, bareSoi, jpeg, jpeg}), rest.size() + bareSoi.size()},
        {"JPEG with no header after its SOI", TCodec::Jpeg, Cat({rest, bareSoi, rest}), std::nullopt},
        {"raw", TCodec::Raw, rest, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstWholePicture(c.codec, c.stream), c.first);
    }
}

// H.263 pictures' temporal references count ticks of a clock at 30000/1001 a second, each
// picture's time rounded down to a tick: references that step evenly give their step; others
// the usual rate they all agree with, or else their average step.
TEST(Packer, TellsAnH263StreamsTimingFromItsTemporalReferences)
{
    const double tick = 1001.0 / 30;
    const auto picture = [](uint32_t reference) {
        reference %= 256;
        return Bytes{0x00, 0x00, static_cast<uint8_t>(0x80 | reference >> 6),
                     static_cast<uint8_t>((reference & 0x3F) << 2 | 0x02), 0x08, 0x00, 0x11};
    };
    const auto atRate = [tick](double rate) {
        return [tick, rate](int k) { return static_cast<uint32_t>(std::floor(k * 1000 / rate / tick + 1e-9)); };
    };
    const uint32_t uneven[] = {0, 1, 3, 4, 8, 9, 10, 14};
    const struct {
        const char* name;
        int pictures;
        std::function<uint32_t(int)> reference;
        std::optional<double> stepMs;
    } cases[] = {
        {"every tick", 60, [](int k) { return static_cast<uint32_t>(k); }, tick},
        {"every other tick, wrapping", 200, [](int k) { return static_cast<uint32_t>(250 + 2 * k); }, 2 * tick},
        {"25 a second", 60, atRate(25), 40.0},
        {"30 a second", 60, atRate(30), 1000.0 / 30},
        {"10 a second", 60, atRate(10), 100.0},
        {"uneven", 8, [&uneven](int k) { return uneven[k]; }, 14 * tick / 7},
        {"one picture", 1, [](int) { return 0u; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        for (int k = 0; k < c.pictures; ++k) {
            const Bytes p = picture(c.reference(k));
            stream.insert(stream.end(), p.begin(), p.end());
        }
        const std::optional<double> ms = PictureIntervalMs(TCodec::H263, stream);
        ASSERT_EQ(ms.has_value(), c.stepMs.has_value());
        if (ms) {
            EXPECT_NEAR(*ms, *c.stepMs, 1e-9);
        }
    }
}

TEST(Packer, SplitsConcatenatedJpegPictures)
{
    // SOI, APP0 (length 4, holding FF D9 which is not a marker there), SOS, data with a
    // stuffed FF 00 and a restart marker, EOI.
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xFF, 0xD9, 0xFF, 0xDA, 0x00, 0x02,
                        0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9};
    const auto pictures = SplitJpegStream(Cat({jpeg, jpeg, jpeg}));
    ASSERT_EQ(pictures.size(), 3u);
    for (const auto& p : pictures)
        EXPECT_EQ(p.bytes, jpeg);
}

TEST(Packer, H264PayloadCarriesTheParameterSetsInItsPrefix)
{
    const Bytes au = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88};
    const Bytes payload = MakeH264Payload(au);
    const Bytes expected = {2, 0, 0, 0,                                  // two entries
                            6, 0, 0, 0, 0, 0, 0, 1, 0x67, 0x42,         // SPS
                            6, 0, 0, 0, 0, 0, 0, 1, 0x68, 0xCE,         // PPS
                            0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(payload, expected);
    const Bytes delta = {0, 0, 0, 1, 0x41, 0x9A};
    EXPECT_EQ(MakeH264Payload(delta), (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0x41, 0x9A}));
}

TEST(Packer, WritesRecordingsTheReaderTakes)
{
    const std::string dir = RecordingTest::FreshDir("packer");
    std::vector<TPicture> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back({RecordingTest::PayloadFor(i, 50 + i), i % 2 == 0, TCodingType::Intra});
    TPackOptions options;
    options.baseName = dir + "p";
    options.codec = TCodec::Mpeg4;
    options.timesMs = {0, 100, 250};
    options.rotation = 270;
    options.doubleLines = true;
    std::string error;
    ASSERT_TRUE(PackRecording(options, pictures, &error)) << error;

    TDeviceDataInput in;
    in.streamName = "Video";
    in.SetFileName(options.baseName);
    ASSERT_EQ(in.Count(), 3);
    TDeviceDataFrame f;
    TVideoDataStream s, current;
    const uint8_t types[] = {3, 4, 3};
    const double offsets[] = {0, 100, 250};
    double after = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(in.ReadNext(f, &s, after), deNoError);
        EXPECT_NEAR((f.time - options.startTime) * MSecsPerDay, offsets[i], 1e-3);
        current.SetRaw(true);
        current.SetSize(0);
        current.LoadFromStream(&s);
        current.SetRaw(false);
        EXPECT_EQ(current.frameType, types[i]);
        EXPECT_EQ(current.rotation, 270);
        EXPECT_TRUE(current.doubleLines);
        EXPECT_EQ(current.keyFrame, i % 2 == 0);
        ASSERT_EQ(current.GetSize(), 50 + i);
        EXPECT_EQ(std::memcmp(current.Memory(), pictures[i].bytes.data(), 50 + i), 0);
        after = f.time;
    }

    // Named streams take arbitrary records.
    TRecordWriter writer(dir + "p", "Mivex", 1);
    EXPECT_TRUE(writer.Write(options.startTime, Bytes{1, 2, 3}));
    EXPECT_TRUE(writer.Close());
    TDeviceDataInput mivex;
    mivex.streamName = "Mivex";
    mivex.SetFileName(dir + "p");
    ASSERT_EQ(mivex.GetDataForDateTime(f, &s, options.startTime, true), deNoError);
    EXPECT_EQ(s.GetSize(), 3);
    EXPECT_EQ(f.indexVersion, 1);
}

}  // namespace

namespace {

// Bits written most significant first into bytes, the last one padded with ones.
class BitWriter {
public:
    BitWriter& Put(uint32_t value, int count)
    {
        while (count-- > 0)
            bits.push_back((value >> count) & 1);
        return *this;
    }
    Bytes Unit(uint8_t code) const
    {
        Bytes out = {0, 0, 1, code};
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t j = 0; j < 8; ++j)
                byte = static_cast<uint8_t>(byte << 1 | (i + j < bits.size() ? bits[i + j] : 1));
            out.push_back(byte);
        }
        return out;
    }

private:
    std::vector<int> bits;
};

// A layer on a clock of 25 ticks a second, without a fixed step.
Bytes Layer25()
{
    return BitWriter().Put(0, 1).Put(1, 8).Put(0, 1).Put(1, 4).Put(0, 1).Put(0, 2).Put(1, 1).Put(25, 16).Put(1, 1)
        .Put(0, 1).Unit(0x20);
}

// A VOP of a type (0 I, 1 P, 2 B) at `seconds` on from the second it counts from and `tick`
// (of 25) in it; coded or not; its data a few bytes.
Bytes Vop(int type, int seconds, int tick, bool coded = true)
{
    BitWriter vop;
    vop.Put(static_cast<uint32_t>(type), 2);
    for (int s = 0; s < seconds; ++s)
        vop.Put(1, 1);
    vop.Put(0, 1).Put(1, 1).Put(static_cast<uint32_t>(tick), 5).Put(1, 1).Put(coded ? 1 : 0, 1);
    if (coded)
        vop.Put(0x5A5A, 16);
    return vop.Unit(0xB6);
}

std::string Types(const std::vector<TPicture>& pictures)
{
    std::string types;
    for (const TPicture& p : pictures)
        types += p.coding == TCodingType::Intra ? 'I' : p.coding == TCodingType::Bidirectional ? 'B' : 'P';
    return types;
}

}  // namespace

// Xvid's packed stream: an anchor and the B-VOP shown before it in one chunk, then the second
// B-VOP, then a placeholder (not coded, at the anchor's time) where the anchor is shown; across
// a second too, where the B-VOP counts its seconds from the anchor before the one it is packed
// behind. Split per VOP, the placeholders go and every picture stays, at its own time; a
// not-coded VOP at a time of its own is a picture (a still camera's) and stays.
TEST(Packer, TakesOutThePlaceholdersOfAPackedMpeg4Stream)
{
    const Bytes layer = Layer25();
    const Bytes stream = Cat({layer, Vop(0, 0, 0), Vop(1, 0, 3), Vop(2, 0, 1), Vop(2, 0, 2), Vop(1, 0, 3, false),
                              Vop(1, 1, 1), Vop(2, 0, 24), Vop(2, 1, 0), Vop(1, 0, 1, false), Vop(1, 0, 2, false)});
    std::vector<TPicture> pictures = SplitStream(TCodec::Mpeg4, stream);
    ASSERT_EQ(Types(pictures), "IPBBPPBBPP");
    // Each picture at its own time, 25 ticks a second, whatever the step the stream is packed at.
    EXPECT_EQ(UnpackMpeg4Stream(pictures, 10), (std::vector<double> {0, 120, 40, 80, 1040, 960, 1000, 1080}));
    EXPECT_EQ(Types(pictures), "IPBBPBBP");
    EXPECT_EQ(pictures[1].bytes, Vop(1, 0, 3));
    EXPECT_EQ(pictures[4].bytes, Vop(1, 1, 1));
    EXPECT_EQ(pictures.back().bytes, Vop(1, 0, 2, false));
    // The stream's own timing counts the pictures, not the placeholders.
    EXPECT_EQ(PictureIntervalMs(TCodec::Mpeg4, stream), 40.0);
}

// A container's chunks as Xvid and DivX write them: each VOP a picture at its own time on the
// stream's clock from the first picture's container time (the chunks' are those of the pictures
// a player shows in them), the placeholders out; the file's headers before the key pictures that
// carry none, and nowhere else.
TEST(Packer, UnpacksAContainersPackedMpeg4Pictures)
{
    const Bytes layer = Layer25();
    const Bytes vos = {0, 0, 1, 0xB0, 0x01};
    // Chunk by chunk, as the container's pictures come: I | P B | B | placeholder | I(+layer) B
    // | B | placeholder, at the chunks' times 1000 ms on.
    std::vector<TPicture> pictures = {
        {Vop(0, 0, 0), true, TCodingType::Intra},         {Vop(1, 0, 3), false, TCodingType::Predicted},
        {Vop(2, 0, 1), false, TCodingType::Bidirectional}, {Vop(2, 0, 2), false, TCodingType::Bidirectional},
        {Vop(1, 0, 3, false), false, TCodingType::Predicted}, {Cat({layer, Vop(0, 0, 6)}), true, TCodingType::Intra},
        {Vop(2, 0, 4), false, TCodingType::Bidirectional}, {Vop(2, 0, 5), false, TCodingType::Bidirectional},
        {Vop(0, 0, 6, false), false, TCodingType::Predicted},
    };
    std::vector<double> times = {1000, 1120, 1140, 1160, 1200, 1240, 1260, 1280, 1320};
    UnpackMpeg4(pictures, times, Cat({vos, layer}));
    EXPECT_EQ(Types(pictures), "IPBBIBB");
    EXPECT_EQ(times, (std::vector<double> {1000, 1120, 1040, 1080, 1240, 1160, 1200}));
    EXPECT_EQ(pictures[0].bytes, Cat({vos, layer, Vop(0, 0, 0)}));
    EXPECT_EQ(pictures[1].bytes, Vop(1, 0, 3));
    EXPECT_EQ(pictures[4].bytes, Cat({layer, Vop(0, 0, 6)}));

    // Not packed: the container's times stand, and the headers go before its key pictures alone.
    std::vector<TPicture> plain = {{Vop(0, 0, 0), true, TCodingType::Intra}, {Vop(1, 0, 1), false, TCodingType::Predicted},
                                   {Vop(0, 0, 2), true, TCodingType::Intra}};
    std::vector<double> plainTimes = {0, 50, 90};
    UnpackMpeg4(plain, plainTimes, layer);
    EXPECT_EQ(plainTimes, (std::vector<double> {0, 50, 90}));
    EXPECT_EQ(plain[1].bytes, Vop(1, 0, 1));
    EXPECT_EQ(plain[2].bytes, Cat({layer, Vop(0, 0, 2)}));
}

// Units cut anywhere and VOPs before any layer: no picture is taken for a placeholder, the
// stream's times stand, nothing is read past the bytes.
TEST(Packer, ReadsTheMpeg4ClockWithinItsBytes)
{
    const Bytes stream = Cat({Layer25(), Vop(0, 0, 0), Vop(1, 0, 1, false)});
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        std::vector<TPicture> pictures = SplitStream(TCodec::Mpeg4, Bytes(stream.begin(), stream.begin() + cut));
        const size_t split = pictures.size();
        EXPECT_TRUE(UnpackMpeg4Stream(pictures, 40).empty()) << cut;
        EXPECT_EQ(pictures.size(), split);
    }
    std::vector<TPicture> noLayer = SplitStream(TCodec::Mpeg4, Cat({Vop(1, 0, 3), Vop(1, 0, 3, false)}));
    EXPECT_TRUE(UnpackMpeg4Stream(noLayer, 40).empty());
    EXPECT_EQ(noLayer.size(), 2u);
}
