/*
 * Tests the data window of MediaData and the plane layout that VideoData builds over a buffer.
 * Init fixes pitches, offsets and the image size from the format, and only then can memory be
 * attached with SetBuffer or obtained with Alloc. Sizes are checked to the byte, so that no plane
 * can end past its buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "umc/core/VideoData.h"

using namespace UMC;

TEST(MediaData, WindowMovesWithinTheBuffer)
{
    MediaData a(100);
    ASSERT_EQ(a.GetBufferSize(), 100u);
    EXPECT_EQ(a.SetDataSize(101), UMC_ERR_FAILED);
    EXPECT_EQ(a.SetDataSize(25), UMC_OK);
    EXPECT_EQ(a.AdvanceData(10), UMC_OK);
    EXPECT_EQ(a.GetDataSize(), 15u);
    // With 10 bytes passed and 15 left, -11 would move before the buffer and 16 past the data.
    // Failed calls leave the window as it was, so -10 then returns to the start with all 25 bytes.
    EXPECT_EQ(a.AdvanceData(-11), UMC_ERR_FAILED);
    EXPECT_EQ(a.AdvanceData(16), UMC_ERR_FAILED);
    EXPECT_EQ(a.AdvanceData(-10), UMC_OK);

    MediaData empty;
    EXPECT_EQ(empty.SetDataSize(1), UMC_ERR_NULL_PTR);

    // 10 free bytes in the target, 25 in the source: 10 move, 15 stay.
    MediaData target(20);
    target.SetDataSize(10);
    a.SetTime(1.5, 2.0);
    a.frameType = 2;
    EXPECT_EQ(a.TransferDataTo(&target), UMC_OK);
    EXPECT_EQ(target.GetDataSize(), 20u);
    EXPECT_EQ(a.GetDataSize(), 15u);
    EXPECT_EQ(target.GetTime(), 1.5);
    EXPECT_EQ(target.frameType, 2);
}

TEST(VideoData, PlaneGeometryFollowsTheFormatTable)
{
    // A pitch1 of 0 marks a format with one plane. For YV12 at an odd width of 721 the chroma
    // pitch rounds up to 361 and the luma pitch is twice that, 722. RGB24 needs 721 * 3 = 2163
    // bytes a row and gets 2164.
    struct Case {
        int format, width, height;
        size_t pitch0, pitch1, image;
    } cases[] = {
        {YUV420, 720, 576, 720, 360, 622080},
        {YV12, 721, 576, 722, 361, 722 * 576 + 2 * 361 * 288},
        {RGB24, 721, 10, 2164, 0, 21640},
        {YUY2, 720, 2, 1440, 0, 2880},
    };
    for (const Case& c : cases) {
        VideoData v;
        ASSERT_EQ(v.Init(c.width, c.height, static_cast<ColorFormat>(c.format), 0), UMC_OK);
        EXPECT_EQ(v.planes[0].pitch, c.pitch0) << c.format;
        if (c.pitch1) {
            EXPECT_EQ(v.planes[1].pitch, c.pitch1) << c.format;
        }
        EXPECT_EQ(v.GetImageSize(), c.image) << c.format;
    }
    VideoData v;
    EXPECT_EQ(v.Init(0, 10, YUV420, 0), UMC_ERR_INVALID_STREAM);
    EXPECT_EQ(v.Init(10, 10, 0, 8), UMC_ERR_INVALID_STREAM);
    EXPECT_EQ(v.Init(10, 10, 3, 7), UMC_ERR_INVALID_STREAM);
    EXPECT_EQ(v.Init(10, 10, static_cast<ColorFormat>(99), 0), UMC_ERR_INVALID_STREAM);
}

TEST(VideoData, BuffersNeverPlacePlanesPastTheirEnd)
{
    VideoData v;
    ASSERT_EQ(v.Init(720, 576, YUV420, 0), UMC_OK);
    // Luma takes 720 * 576 = 414720 bytes and each chroma plane 360 * 288 = 103680, so the third
    // plane starts at 518400 and the image ends at 622080.
    EXPECT_EQ(v.planes[1].offset, 414720u);
    EXPECT_EQ(v.planes[2].offset, 518400u);
    std::vector<uint8_t> mem(622080 + 16);
    EXPECT_EQ(v.SetBuffer(mem.data(), 622079), UMC_ERR_NOT_ENOUGH_BUFFER);
    EXPECT_EQ(v.GetDataSize(), 0u);
    // An alignment lead counts against the buffer too.
    ASSERT_EQ(v.SetAlignment(16), UMC_OK);
    // One byte past a 16-byte boundary, so 15 bytes are skipped to align the first plane, and a
    // buffer of exactly the image size is 15 short.
    uint8_t* odd = mem.data() + ((16 - reinterpret_cast<uintptr_t>(mem.data()) % 16) % 16) + 1;
    EXPECT_EQ(v.SetBuffer(odd, 622080), UMC_ERR_NOT_ENOUGH_BUFFER);
    EXPECT_EQ(v.Alloc(), UMC_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.planes[0].pointer) % 16, 0u);
    EXPECT_EQ(v.GetDataSize(), v.GetImageSize());

    VideoData w;
    ASSERT_EQ(w.Init(720, 576, YUV420, 0), UMC_OK);
    EXPECT_EQ(w.SetImageBuffer(mem.data(), 0), UMC_OK);
    EXPECT_EQ(w.planes[1].pitch, 360u);
    // The inverse of the layout: 622080 bytes over 576 * 3 / 2 = 864 luma-sized rows give a pitch
    // of 720.
    EXPECT_EQ(w.GetPitchForSize(622080), 720u);
    EXPECT_EQ(w.SetPlanePointer(nullptr, 3), UMC_ERR_FAILED);
}

TEST(VideoData, PixelAspectRatioReducesAndEnds)
{
    int x = 0, y = 0;
    // (4 * 576) / (3 * 720) = 2304 / 2160, which reduces by 144 to 16 / 15.
    EXPECT_TRUE(ComputePixelAspectRatio(720, 576, 4, 3, x, y));
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 15);
    EXPECT_FALSE(ComputePixelAspectRatio(0, 0, 0, 0, x, y)); // must return, not loop
}
