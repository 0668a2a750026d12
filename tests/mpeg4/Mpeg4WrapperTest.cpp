// The MPEG-4 wrapper behind the decoder front-end: pictures in display order, one payload
// behind, converted to BGR; a layer of another size mid-stream comes in its own size.
#include <gtest/gtest.h>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/Mpeg4DecoderWrapper.h"
#include "lib/video/VideoDecoder.h"
#include "tests/mpeg4/Mpeg4StreamUtil.h"
#include "tests/support/BitmapCompare.h"

using namespace mpeg4test;
using lumo_test::BitmapPsnr;
using lumo_test::ReferenceBgr;

namespace {

TEST(Mpeg4Wrapper, PicturesComeInDisplayOrderOneBehind)
{
    // One B picture between references makes coded order differ from display order, so a decoder
    // that delivered pictures as they arrive would fail the order check at the end.
    const std::string path = MakeStream("wrapper_ipb", "176x144", 12, "-c:v mpeg4 -g 6 -bf 1 -q:v 4");
    ASSERT_FALSE(path.empty());
    const auto ref = ReferenceDecode(path);
    const auto units = SplitVops(ReadFile(path));
    const int w = 176, h = 144;
    // A 4:2:0 picture takes w * h * 3 / 2 bytes, here 176 * 144 * 3 / 2 = 38016, so the quotient
    // is the number of pictures ffmpeg decoded.
    const size_t count = ref.size() / (static_cast<size_t>(w) * h * 3 / 2);
    ASSERT_EQ(count, units.size());

    TMpeg4Decoder decoder;
    TQelBitmap bitmap(true);
    std::vector<size_t> shown;
    // A failed ASSERT here leaves only the lambda: nothing is pushed, and the size checks on
    // `shown` then end the test. `best` starts at `count`, which is no valid index, so a picture
    // matching nothing also fails the order check.
    auto identify = [&] {
        ASSERT_EQ(bitmap.width, w);
        ASSERT_EQ(bitmap.height, h);
        // Which of ffmpeg's pictures is it?
        size_t best = count;
        double bestPsnr = 0;
        for (size_t k = 0; k < count; ++k) {
            const double p = BitmapPsnr(bitmap, ReferenceBgr(ref, w, h, k));
            if (p > bestPsnr)
                bestPsnr = p, best = k;
        }
        EXPECT_GE(bestPsnr, 40.0);
        shown.push_back(best);
    };
    for (const auto& u : units) {
        const bool ok = decoder.DecodePayload(u.data(), static_cast<int32_t>(u.size()), &bitmap);
        // The first payload yields no picture, so the return value is checked only when one came.
        if (!decoder.PictureCame())
            continue;
        EXPECT_TRUE(ok);
        identify();
    }
    // The last reference is held until the records end.
    ASSERT_EQ(shown.size(), count - 1);
    while (decoder.Drain(&bitmap))
        identify();
    EXPECT_FALSE(decoder.PictureCame());
    // Every picture once, in display order.
    ASSERT_EQ(shown.size(), count);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], i);
}

TEST(Mpeg4Wrapper, SizeChangeMidStream)
{
    const std::string a = MakeStream("wrapper_size_a", "176x144", 4, "-c:v mpeg4 -g 4 -q:v 4");
    const std::string b = MakeStream("wrapper_size_b", "320x240", 4, "-c:v mpeg4 -g 4 -q:v 4");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Each file is split on its own before joining, so no unit spans the seam and the first unit
    // of the second stream brings the headers with the new size.
    auto units = SplitVops(ReadFile(a));
    const auto more = SplitVops(ReadFile(b));
    units.insert(units.end(), more.begin(), more.end());
    TMpeg4Decoder decoder;
    TQelBitmap bitmap(true);
    int small = 0, large = 0;
    for (const auto& u : units) {
        if (!decoder.DecodePayload(u.data(), static_cast<int32_t>(u.size()), &bitmap))
            continue;
        if (bitmap.width == 176 && bitmap.height == 144)
            ++small;
        else if (bitmap.width == 320 && bitmap.height == 240)
            ++large;
        else
            ADD_FAILURE() << bitmap.width << "x" << bitmap.height;
    }
    // The loop never drains. Being one behind, the four small units give three pictures before the
    // size changes; the bounds leave open what becomes of the picture held at the change and of
    // the last one.
    EXPECT_GE(small, 3);
    EXPECT_GE(large, 2);
}

TEST(Mpeg4Wrapper, FrontEndDispatchesFrameTypes3And4)
{
    const std::string path = MakeStream("wrapper_ip", "176x144", 6, "-c:v mpeg4 -g 6 -q:v 4");
    ASSERT_FALSE(path.empty());
    const auto units = SplitVops(ReadFile(path));
    TVideoDecoder front;
    TQelBitmap bitmap(true);
    int pictures = 0;
    std::vector<double> times;
    for (size_t i = 0; i < units.size(); ++i) {
        TVideoDataStream stream;
        stream.Write(units[i].data(), static_cast<int>(units[i].size()));
        // The first unit holds the headers and the intra picture and goes in as type 3; the later
        // ones go in as type 4.
        stream.frameType = i == 0 ? 3 : 4;
        double t = -1;
        // The picture that comes out belongs to an earlier record, so `t` must be that record's
        // time: feeding record 1 at 101.0 should give 100.0. The preset -1 matches no record.
        if (front.DecodeAt(&stream, 100.0 + i, &bitmap, t)) {
            ++pictures;
            times.push_back(t);
        }
    }
    EXPECT_TRUE(front.HasDecoder(3));
    // The last picture is held by the decoder until the records end.
    EXPECT_EQ(pictures, static_cast<int>(units.size()) - 1);
    double t = -1;
    while (front.Drain(&bitmap, t)) {
        ++pictures;
        times.push_back(t);
    }
    EXPECT_EQ(pictures, static_cast<int>(units.size()));
    // Each picture with its own record's time.
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], 100.0 + i);
}

TEST(Mpeg4Wrapper, GarbageNeverDelivers)
{
    TMpeg4Decoder decoder;
    TQelBitmap bitmap(true);
    // Neighbouring bytes differ by 37 modulo 256, so two zeros never follow each other and the
    // junk holds no start code.
    std::vector<uint8_t> junk(1000);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(i * 37 + 11);
    EXPECT_FALSE(decoder.DecodePayload(junk.data(), static_cast<int32_t>(junk.size()), &bitmap));
    EXPECT_FALSE(decoder.Initialised());
    // An empty payload must be refused as well, even with a valid pointer.
    EXPECT_FALSE(decoder.DecodePayload(junk.data(), 0, &bitmap));
}

} // namespace
