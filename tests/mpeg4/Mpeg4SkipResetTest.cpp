// Frame skipping, Reset and the flush at the end, on an ffmpeg stream with runs of four
// B-VOPs (decoding order I P BBBB P BBBB I BBBB P BBBB P BBBB I BBB), fed one VOP per call
// with reordering as the codec wrapper does. The pictures delivered must be ffmpeg's
// pictures of the same stream less those the call skips or drops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/mpeg4/Mpeg4StreamUtil.h"

using namespace UMC;
using namespace mpeg4test;

namespace {

struct Stream {
    std::vector<std::vector<uint8_t>> units; // one VOP each, decoding order
    std::vector<uint8_t> reference;          // ffmpeg's pictures, display order
    std::string types;                       // VOP types in decoding order
    size_t frameSize = 176 * 144 * 3 / 2;
    const uint8_t* Picture(int displayIndex) const { return reference.data() + displayIndex * frameSize; }
};

Stream MakeBFramesStream()
{
    Stream s;
    const std::string path = MakeStream("four_b_runs", "176x144", 30, "-c:v mpeg4 -bf 4 -g 15 -q:v 4");
    if (path.empty())
        return s;
    s.units = SplitVops(ReadFile(path));
    s.reference = ReferenceDecode(path);
    for (const auto& u : s.units)
        for (size_t i = 0; i + 4 < u.size(); ++i)
            if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1 && u[i + 3] == 0xB6)
                s.types += "IPBS"[u[i + 4] >> 6];
    return s;
}

struct Feeder {
    MPEG4VideoDecoder decoder;
    VideoData out;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<double> times;
    explicit Feeder(std::vector<uint8_t>& first)
    {
        MediaData in;
        lumo_test::SetBytes(in, first);
        VideoDecoderParams p;
        p.initialData = &in;
        p.numThreads = 1;
        p.flags = FLAG_VDEC_REORDER;
        EXPECT_EQ(decoder.Init(&p), UMC_OK);
        out.Init(176, 144, YUV420, 0);
        out.Alloc();
    }
    Status Feed(std::vector<uint8_t>* unit)
    {
        MediaData in;
        if (unit)
            lumo_test::SetBytes(in, *unit);
        const Status st = decoder.GetFrame(unit ? &in : nullptr, &out);
        if (st == UMC_OK) {
            pictures.push_back(lumo_test::PackedPlanes(out));
            times.push_back(out.GetTime());
        }
        return st;
    }
};

// The delivered pictures are ffmpeg's pictures of the given display indices.
void ExpectPictures(const Stream& s, const Feeder& r, const std::vector<int>& display)
{
    ASSERT_EQ(r.pictures.size(), display.size());
    for (size_t i = 0; i < display.size(); ++i)
        EXPECT_GE(Psnr(r.pictures[i].data(), s.Picture(display[i]), s.frameSize), 45.0)
            << "delivered " << i << ", display " << display[i];
}

TEST(Mpeg4Skipping, ThreeSkipsTakeEverySecondBOfTheRuns)
{
    Stream s = MakeBFramesStream();
    ASSERT_EQ(s.types, "IPBBBBPBBBBIBBBBPBBBBPBBBBIBBB");
    Feeder r(s.units[0]);
    ASSERT_EQ(r.decoder.SkipFrames(3), UMC_OK);
    for (auto& u : s.units)
        EXPECT_NE(r.Feed(&u), UMC_ERR_INVALID_STREAM);
    EXPECT_EQ(r.Feed(nullptr), UMC_OK);
    // Decoding order B1 B2 B3 B4, then B6: the first, third and fifth B are skipped.
    EXPECT_EQ(r.decoder.GetSkippedFrameCount(), 3);
    std::vector<int> display;
    for (int i = 0; i < 30; ++i)
        if (i != 1 && i != 3 && i != 6)
            display.push_back(i);
    ExpectPictures(s, r, display);

    // ResetSkipping drops what is still pending: nothing more is skipped.
    Feeder again(s.units[0]);
    again.decoder.SkipFrames(10);
    again.decoder.ResetSkipping();
    for (auto& u : s.units)
        again.Feed(&u);
    again.Feed(nullptr);
    EXPECT_EQ(again.decoder.GetSkippedFrameCount(), 0);
    EXPECT_EQ(again.pictures.size(), 30u);
}

TEST(Mpeg4Reset, PicturesWaitForTheNextIntraAndCountTimeFromIt)
{
    Stream s = MakeBFramesStream();
    ASSERT_EQ(s.types, "IPBBBBPBBBBIBBBBPBBBBPBBBBIBBB");
    Feeder r(s.units[0]);
    for (int i = 0; i < 7; ++i) // I0 P5 B1..B4 P10: pictures 0 to 5 delivered
        r.Feed(&s.units[i]);
    ASSERT_EQ(r.pictures.size(), 6u);
    ASSERT_EQ(r.decoder.Reset(), UMC_OK);
    for (int i = 7; i < 11; ++i) // B6..B9 wait for the I-VOP
        EXPECT_EQ(r.Feed(&s.units[i]), UMC_ERR_NOT_ENOUGH_DATA) << i;
    // I15 holds itself; P10, held before the Reset, is never delivered; B11..B14 lack their
    // earlier reference.
    for (int i = 11; i < 16; ++i)
        EXPECT_EQ(r.Feed(&s.units[i]), UMC_ERR_NOT_ENOUGH_DATA) << i;
    ASSERT_EQ(r.pictures.size(), 6u);
    for (size_t i = 16; i < s.units.size(); ++i)
        r.Feed(&s.units[i]);
    EXPECT_EQ(r.Feed(nullptr), UMC_OK);
    std::vector<int> display = {0, 1, 2, 3, 4, 5};
    for (int i = 15; i < 30; ++i)
        display.push_back(i);
    ExpectPictures(s, r, display);
    // Times count from the I-VOP after the Reset, 1/25 s a picture.
    for (size_t i = 6; i < r.times.size(); ++i)
        EXPECT_NEAR(r.times[i], (display[i] - 15) / 25.0, 1e-9) << "delivered " << i;
}

TEST(Mpeg4Flush, TheHeldPictureComesOnceAtTheEndOfEachSeries)
{
    Stream s = MakeBFramesStream();
    ASSERT_EQ(s.types, "IPBBBBPBBBBIBBBBPBBBBPBBBBIBBB");
    Feeder r(s.units[0]);
    for (auto& u : s.units)
        r.Feed(&u);
    ASSERT_EQ(r.pictures.size(), 29u);
    EXPECT_EQ(r.Feed(nullptr), UMC_OK);
    EXPECT_EQ(r.Feed(nullptr), UMC_ERR_NOT_ENOUGH_DATA);
    // Drained and reset: nothing is held, so a flush gives nothing (not the last picture again).
    ASSERT_EQ(r.decoder.Reset(), UMC_OK);
    EXPECT_EQ(r.Feed(nullptr), UMC_ERR_NOT_ENOUGH_DATA);
    ASSERT_EQ(r.pictures.size(), 30u);
    // A new series from I15 on (B11..B14 lack their earlier reference): its held picture comes
    // with the flush at its end.
    for (size_t i = 11; i < s.units.size(); ++i)
        r.Feed(&s.units[i]);
    EXPECT_EQ(r.Feed(nullptr), UMC_OK);
    EXPECT_EQ(r.Feed(nullptr), UMC_ERR_NOT_ENOUGH_DATA);
    std::vector<int> display;
    for (int i = 0; i < 30; ++i)
        display.push_back(i);
    for (int i = 15; i < 30; ++i)
        display.push_back(i);
    ExpectPictures(s, r, display);
}

} // namespace
