// The decoder front-end: dispatch by frame type, wrapper life, and the steps after a decode.
#include <gtest/gtest.h>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/H264DecoderWrapper.h"
#include "lib/video/VideoDecoder.h"
#include "tests/video/Material.h"

using namespace video_test;

namespace {

void Fill(TVideoDataStream& s, const std::vector<uint8_t>& payload, uint8_t frameType)
{
    s.SetSize(0);
    s.Write(payload.data(), static_cast<int>(payload.size()));
    s.frameType = frameType;
}

TEST(VideoDecoder, FrameTypesWithoutCodecFailAndCreateNothing)
{
    TVideoDecoder decoder;
    TVideoDataStream s;
    TQelBitmap out(true);
    Fill(s, {0, 0, 0, 1, 0x65, 1, 2, 3}, 12);
    for (int type : {12, 13, 100, 255}) {
        EXPECT_FALSE(decoder.Decode(&s, static_cast<uint8_t>(type), &out, 0, 1, false, false, nullptr));
        EXPECT_FALSE(decoder.HasDecoder(static_cast<uint8_t>(type)));
    }
    EXPECT_EQ(TVideoDecoder::FamilyOf(12), TVideoDecoder::Family::Count);
}

TEST(VideoDecoder, FrameTypeTableNamesTheFamilies)
{
    using F = TVideoDecoder::Family;
    const F expected[12] = {F::Jpeg, F::Irta, F::Irta, F::Mpeg4, F::Mpeg4, F::H263,
                            F::H263, F::H264, F::H264, F::Mpeg2, F::Mpeg2, F::Mpeg2};
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(TVideoDecoder::FamilyOf(static_cast<uint8_t>(t)), expected[t]) << t;
}

TEST(VideoDecoder, OnlyKeyPicturesAndJpegPicturesStandAlone)
{
    // JPEG; key/delta key and delta; MPEG-4, H.263, H.264 key and delta; MPEG-2 I, P, B.
    const bool alone[12] = {true, true, false, true, false, true, false, true, false, true, false, false};
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(TVideoDecoder::StandsAlone(static_cast<uint8_t>(t)), alone[t]) << t;
    for (int t : {12, 100, 255})
        EXPECT_FALSE(TVideoDecoder::StandsAlone(static_cast<uint8_t>(t))) << t;
}

TEST(VideoDecoder, FailedDecodeWithRotationLeavesThePictureAlone)
{
    // Whatever wrapper serves a type (or none yet), a payload that is no picture fails cleanly.
    TVideoDecoder decoder;
    TVideoDataStream s;
    TQelBitmap out(true);
    ASSERT_TRUE(out.SetSize(4, 3, false));
    for (int i = 0; i < out.allocated; ++i)
        out.pixels[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> before = Packed(out);
    for (int type = 0; type < 12; ++type) {
        Fill(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, static_cast<uint8_t>(type));
        EXPECT_FALSE(decoder.Decode(&s, static_cast<uint8_t>(type), &out, 90, 1, true, false, nullptr)) << type;
        EXPECT_EQ(Packed(out), before) << type;
        EXPECT_EQ(out.width, 4);
    }
    TVideoDataStream empty;
    EXPECT_FALSE(decoder.Decode(&empty, 7, &out, 0, 1, false, false, nullptr));
    EXPECT_FALSE(decoder.Decode(nullptr, 7, &out, 0, 1, false, false, nullptr));
}

TEST(VideoDecoder, H264WrapperIsMadeOnceAndRotatedPicturesMatch)
{
    const StreamSpec spec {"baseline_176x144", 176, 144, 6, "-profile:v baseline -x264-params keyint=3"};
    const std::string stream = MakeStream(spec);
    ASSERT_FALSE(stream.empty());
    const std::vector<Frame> frames = RecorderFrames(ReadFile(stream), false);

    TVideoDecoder decoder;
    TH264Decoder direct(false);
    TVideoDataStream s;
    TQelBitmap out(true), plain(true), turned(true);
    EXPECT_FALSE(decoder.HasDecoder(7));
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        Fill(s, f.payload, f.frameType);
        const int rotation = (i % 4) * 90;
        const bool fields = i == 2;
        const bool lines = i == 3;
        ASSERT_TRUE(decoder.Decode(&s, f.frameType, &out, rotation, 1, fields, lines, nullptr)) << i;
        EXPECT_TRUE(decoder.HasDecoder(7));
        EXPECT_TRUE(decoder.HasDecoder(8));
        ASSERT_TRUE(direct.DecodePayload(f.payload.data(), static_cast<int32_t>(f.payload.size()), &plain));
        ASSERT_TRUE(TVideoDecoder::PostProcess(&plain, &turned, rotation, fields, lines));
        const TQelBitmap& expected = rotation ? turned : plain;
        ASSERT_EQ(out.width, expected.width);
        ASSERT_EQ(out.height, expected.height);
        EXPECT_EQ(Packed(out), Packed(expected)) << "frame " << i << " rotation " << rotation;
    }
}

// Records in decoding order with B pictures (a pyramid): the pictures come out in display
// order, each with its own record's time (ascending), the last ones when the decoder is
// drained; none is lost.
TEST(VideoDecoder, PicturesComeWithTheirRecordsTimesAndTheDecoderIsDrained)
{
    const StreamSpec spec {"bpyramid_176x144", 176, 144, 16,
                           "-profile:v high -bf 3 -x264-params keyint=16:b-pyramid=normal"};
    const std::string stream = MakeStream(spec);
    ASSERT_FALSE(stream.empty());
    const auto reference = ReferenceFrames(stream, spec, "yuv420p");
    ASSERT_EQ(static_cast<int>(reference.size()), spec.frames);
    const std::vector<Frame> frames = RecorderFrames(ReadFile(stream), false);

    TVideoDecoder decoder;
    TVideoDataStream s;
    TQelBitmap out(true);
    std::vector<double> times;
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t i = 0; i < frames.size(); ++i) {
        Fill(s, frames[i].payload, frames[i].frameType);
        double t = -1;
        if (decoder.DecodeAt(&s, 100.0 + i, &out, t)) {
            times.push_back(t);
            pictures.push_back(Packed(out));
        }
    }
    EXPECT_LT(pictures.size(), frames.size());   // held back for reordering
    EXPECT_TRUE(decoder.HoldsOtherThan(0));
    EXPECT_FALSE(decoder.HoldsOtherThan(8));
    double t = -1;
    while (decoder.Drain(&out, t)) {
        times.push_back(t);
        pictures.push_back(Packed(out));
    }
    EXPECT_FALSE(decoder.HoldsOtherThan(0));
    ASSERT_EQ(pictures.size(), frames.size());
    for (size_t k = 0; k < pictures.size(); ++k) {
        EXPECT_EQ(times[k], 100.0 + k);
        EXPECT_EQ(pictures[k], ExpectedBgr(reference[k], spec.width, spec.height)) << "picture " << k;
    }
    // Drained, the decoder takes a new series from its key frame.
    Fill(s, frames[0].payload, frames[0].frameType);
    const bool came = decoder.DecodeAt(&s, 500.0, &out, t) || decoder.Drain(&out, t);
    ASSERT_TRUE(came);
    EXPECT_EQ(t, 500.0);
    EXPECT_EQ(Packed(out), ExpectedBgr(reference[0], spec.width, spec.height));
}

// Bytes spoilt in the slice data of the first P picture of a B pyramid: libavcodec conceals
// them and flags the picture, which comes out records later, behind the B pictures shown before
// it. The record named is the one that coded it, once; the records around it are not named.
TEST(VideoDecoder, AConcealedPictureNamesTheRecordThatCodedIt)
{
    const StreamSpec spec {"bpyramid_176x144", 176, 144, 16,
                           "-profile:v high -bf 3 -x264-params keyint=16:b-pyramid=normal"};
    const std::string stream = MakeStream(spec);
    ASSERT_FALSE(stream.empty());
    std::vector<Frame> frames = RecorderFrames(ReadFile(stream), false);
    ASSERT_GE(frames.size(), 4u);
    std::vector<uint8_t>& spoilt = frames[1].payload;
    ASSERT_GT(spoilt.size(), 400u);
    for (size_t k = 0; k < 50; ++k)
        spoilt[spoilt.size() / 2 + k] = static_cast<uint8_t>(2 + (k * 97 + 31) % 254);   // never a start code

    TVideoDecoder decoder;
    TVideoDataStream s;
    constexpr int kTag = 3;
    std::vector<TVideoDecoder::TDamagedRecord> named;
    const auto take = [&] {
        for (const TVideoDecoder::TDamagedRecord& r : decoder.TakeDamagedRecords())
            named.push_back(r);
        EXPECT_TRUE(decoder.TakeDamagedRecords().empty()) << "handed over once";
    };
    std::vector<size_t> namedAfter;
    for (size_t i = 0; i < frames.size(); ++i) {
        Fill(s, frames[i].payload, frames[i].frameType);
        ASSERT_TRUE(decoder.Feed(&s, 100.0 + i, kTag, static_cast<int>(i)));
        EXPECT_FALSE(decoder.Damaged()) << "H.264 flags pictures, not payloads";
        const size_t before = named.size();
        take();
        if (named.size() > before)
            namedAfter.push_back(i);
    }
    decoder.Finish();
    take();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0], (TVideoDecoder::TDamagedRecord {kTag, 1}));
    // Named when its picture came out, not when its record went in.
    ASSERT_EQ(namedAfter.size(), 1u);
    EXPECT_GT(namedAfter[0], 1u);
}

}  // namespace
