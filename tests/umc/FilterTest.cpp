/*
 * Runs the picture filters on small synthetic pictures: colour conversion, deinterlacing, the
 * chain of processing stages, and cropping. Make lays out and allocates a picture, Fill gives its
 * planes a repeatable pattern, and GetFrame converts a source into a destination whose format and
 * size the caller has already chosen. Results are compared with exact values where the arithmetic
 * can be done by hand, and with libswscale within a tolerance where the two may round differently.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "umc/core/ColorSpaceConversion.h"
#include "umc/core/Deinterlacing.h"
#include "umc/core/VideoProcessing.h"

using namespace UMC;

namespace {
// Writes each row over its full pitch, padding included. The plane index adds 50, so equal
// positions in different planes hold different values and an exchange of planes shows up: with
// seed 1, byte 5 of row 0 is 35 + 50 + 1 = 86 in plane 1 and 35 + 100 + 1 = 136 in plane 2.
void Fill(VideoData& v, int seed)
{
    for (int i = 0; i < v.planeCount; ++i)
        for (int y = 0; y < v.planes[i].height; ++y)
            for (size_t x = 0; x < v.planes[i].pitch; ++x)
                v.planes[i].pointer[y * v.planes[i].pitch + x] = static_cast<uint8_t>((x * 7 + y * 13 + i * 50 + seed) & 0xFF);
}

// The cast selects the Init overload that takes a format; a bare int would go to the one that
// takes a plane count. A failed ASSERT returns from this helper only, so the calling test goes on.
void Make(VideoData& v, int w, int h, int format)
{
    ASSERT_EQ(v.Init(w, h, static_cast<ColorFormat>(format), 0), UMC_OK);
    ASSERT_EQ(v.Alloc(), UMC_OK);
}
} // namespace

TEST(ColorSpaceConversion, PlaneCopiesAndRefusals)
{
    VideoData a, b, c;
    Make(a, 32, 16, YUV420);
    Make(b, 32, 16, YV12);
    Fill(a, 1);
    ColorSpaceConversion csc;
    ASSERT_EQ(csc.GetFrame(&a, &b), UMC_OK);
    EXPECT_EQ(b.planes[1].pointer[5], a.planes[2].pointer[5]); // U and V exchanged
    EXPECT_EQ(b.planes[2].pointer[5], a.planes[1].pointer[5]);

    Make(c, 32, 16, YUV444);
    EXPECT_EQ(csc.GetFrame(&c, &a), UMC_ERR_NOT_IMPLEMENTED);
    VideoData small;
    // Half the height of the source: the converter alone does not resize.
    Make(small, 32, 8, YUV420);
    EXPECT_EQ(csc.GetFrame(&a, &small), UMC_ERR_INVALID_PARAMS);
    MediaData notPicture;
    EXPECT_EQ(csc.GetFrame(&notPicture, &a), UMC_ERR_NULL_PTR);

    VideoData rgb555, rgb24;
    Make(rgb555, 2, 2, RGB555);
    Make(rgb24, 2, 2, RGB24);
    // The two bytes form the little-endian pixel 0x7FFF, so all three components are 31. Widening
    // shifts left by three, 31 * 8 = 248 = 0xF8, and leaves the low bits zero instead of
    // stretching to 0xFF.
    rgb555.planes[0].pointer[0] = 0xFF;
    rgb555.planes[0].pointer[1] = 0x7F;
    ASSERT_EQ(csc.GetFrame(&rgb555, &rgb24), UMC_OK);
    EXPECT_EQ(rgb24.planes[0].pointer[0], 0xF8);
    EXPECT_EQ(rgb24.planes[0].pointer[1], 0xF8);
    EXPECT_EQ(rgb24.planes[0].pointer[2], 0xF8);
}

TEST(ColorSpaceConversion, AlphaFormatsGiveTheirPictureWithoutAlpha)
{
    const int pairs[3][2] = {{YUV420A, YUV420}, {YUV422A, YUV422}, {YUV444A, YUV444}};
    for (const auto& pair : pairs) {
        VideoData withAlpha, plain;
        Make(withAlpha, 32, 16, pair[0]);
        Make(plain, 32, 16, pair[1]);
        Fill(withAlpha, 3);
        ColorSpaceConversion csc;
        ASSERT_EQ(csc.GetFrame(&withAlpha, &plain), UMC_OK) << "format " << pair[0];
        // Only the three picture planes are compared; the alpha plane has no counterpart in the
        // plain picture.
        for (int i = 0; i < 3; ++i) {
            const PlaneInfo& s = withAlpha.planes[i];
            const PlaneInfo& d = plain.planes[i];
            ASSERT_EQ(s.width, d.width);
            ASSERT_EQ(s.height, d.height);
            // Rows are compared over their width, not their pitch, since padding is not part of
            // the picture and the two pitches need not agree.
            for (int y = 0; y < s.height; ++y)
                EXPECT_EQ(std::vector<uint8_t>(s.pointer + y * s.pitch, s.pointer + y * s.pitch + s.width),
                          std::vector<uint8_t>(d.pointer + y * d.pitch, d.pointer + y * d.pitch + d.width))
                    << "format " << pair[0] << " plane " << i << " row " << y;
        }
    }
}

TEST(ColorSpaceConversion, SixteenBitPlanesClampWhenNarrowed)
{
    VideoData s, d;
    ASSERT_EQ(s.Init(4, 2, YUV420, 10), UMC_OK);
    ASSERT_EQ(s.Alloc(), UMC_OK);
    Make(d, 4, 2, YUV420);
    // Ten bits become eight by dividing by four: 512 gives 128 exactly, while 1023 / 4 = 255.75
    // rounds to 256, one more than a byte can hold, and must clamp to 255.
    auto* p = reinterpret_cast<uint16_t*>(s.planes[0].pointer);
    p[0] = 1023;
    p[1] = 512;
    ColorSpaceConversion csc;
    ASSERT_EQ(csc.GetFrame(&s, &d), UMC_OK);
    EXPECT_EQ(d.planes[0].pointer[0], 255); // not wrapped to 0
    EXPECT_EQ(d.planes[0].pointer[1], 128);
}

// YUV 4:2:0 to 24-bit BGR against libswscale's BT.601 conversion.
TEST(ColorSpaceConversion, Yuv420ToBgrMatchesSwscale)
{
    const int w = 64, h = 32;
    VideoData yuv, bgr;
    Make(yuv, w, h, YUV420);
    Make(bgr, w, h, RGB24);
    // Luma runs from 16 to 16 + 219 = 235, the nominal limited range, and the chroma below from 64
    // to 191, so neither wraps in its byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            yuv.planes[0].pointer[y * yuv.planes[0].pitch + x] = static_cast<uint8_t>(16 + (x * 3 + y * 5) % 220);
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                yuv.planes[c].pointer[y * yuv.planes[c].pitch + x] = static_cast<uint8_t>(64 + (x * 4 + y * c * 3) % 128);
    ColorSpaceConversion csc;
    ASSERT_EQ(csc.GetFrame(&yuv, &bgr), UMC_OK);

    std::vector<uint8_t> ref(w * h * 3);
    // RGB24 pictures here keep blue in the first byte, which libswscale calls BGR24. SWS_POINT
    // picks chroma samples without interpolating between them; a smoothing scaler would differ
    // from the converter by more than rounding.
    SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    const uint8_t* sp[3] = {yuv.planes[0].pointer, yuv.planes[1].pointer, yuv.planes[2].pointer};
    int ss[3] = {static_cast<int>(yuv.planes[0].pitch), static_cast<int>(yuv.planes[1].pitch),
                 static_cast<int>(yuv.planes[2].pitch)};
    uint8_t* dp[1] = {ref.data()};
    int ds[1] = {w * 3};
    sws_scale(ctx, sp, ss, 0, h, dp, ds);
    sws_freeContext(ctx);
    int worst = 0;
    // The reference rows are packed at w * 3 bytes, while the converted picture is walked by its
    // own pitch.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            worst = std::max(worst, std::abs(bgr.planes[0].pointer[y * bgr.planes[0].pitch + x] - ref[y * w * 3 + x]));
    EXPECT_LE(worst, 3); // stated tolerance: rounding of the fixed-point matrices
}

// Conversions of the table against libswscale's (BT.601 limited range), packed and planar.
TEST(ColorSpaceConversion, PairsAgreeWithSwscale)
{
    struct Pair {
        int from, to;
        AVPixelFormat avFrom, avTo;
        int tolerance; // rounding of the fixed-point matrices and chroma averaging
    } pairs[] = {
        {YUV420, YUY2, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, 1},
        {YUV420, UYVY, AV_PIX_FMT_YUV420P, AV_PIX_FMT_UYVY422, 1},
        {YUV420, NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, 1},
        {YUV420, RGB32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR0, 3},
        {YUY2, YUV420, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P, 2},
        {RGB24, YUV420, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, 3},
    };
    const int w = 32, h = 16;
    for (const Pair& p : pairs) {
        VideoData src, dst;
        Make(src, w, h, p.from);
        Make(dst, w, h, p.to);
        Fill(src, 5);
        // The largest value is at x = 95, y = 15: 40 + 95 + 30 + 60 = 225, so the ramp never wraps
        // in a byte. A wrap would put a hard edge inside a 2x2 block, where averaging and sampling
        // give different chroma.
        if (p.from == RGB24) // a smooth picture: 2x2 chroma averaging and point sampling then agree
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w * 3; ++x)
                    src.planes[0].pointer[y * src.planes[0].pitch + x] = static_cast<uint8_t>(40 + x + 2 * y + (x % 3) * 30);
        ColorSpaceConversion csc;
        ASSERT_EQ(csc.GetFrame(&src, &dst), UMC_OK) << p.from << "->" << p.to;
        // The same conversion by libswscale into a picture of the same layout.
        VideoData ref;
        // Made with the same format and size as dst, so plane i of one can be compared with plane
        // i of the other.
        Make(ref, w, h, p.to);
        SwsContext* ctx = sws_getContext(w, h, p.avFrom, w, h, p.avTo, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr,
                                         nullptr);
        ASSERT_NE(ctx, nullptr);
        // Four zeroed entries, because libswscale takes arrays of up to four planes; those a
        // format does not use stay null with stride 0.
        const uint8_t* sp[4] = {};
        int ss[4] = {};
        uint8_t* dp[4] = {};
        int ds[4] = {};
        for (int i = 0; i < src.planeCount; ++i)
            sp[i] = src.planes[i].pointer, ss[i] = static_cast<int>(src.planes[i].pitch);
        for (int i = 0; i < ref.planeCount; ++i)
            dp[i] = ref.planes[i].pointer, ds[i] = static_cast<int>(ref.planes[i].pitch);
        sws_scale(ctx, sp, ss, 0, h, dp, ds);
        sws_freeContext(ctx);
        int worst = 0;
        for (int i = 0; i < dst.planeCount; ++i) {
            const PlaneInfo& a = dst.planes[i];
            const PlaneInfo& b = ref.planes[i];
            // The bytes of a row that carry samples; the padding up to the pitch is left out of
            // the comparison.
            const int bytes = a.width * a.samples * a.sampleSize;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < bytes; ++x) {
                    // It carries no colour, and the two converters may set it differently.
                    if (p.to == RGB32 && x % 4 == 3)
                        continue; // the fill byte
                    worst = std::max(worst, std::abs(a.pointer[y * a.pitch + x] - b.pointer[y * b.pitch + x]));
                }
        }
        EXPECT_LE(worst, p.tolerance) << p.from << "->" << p.to;
    }
}

TEST(Deinterlacing, MethodsOnSmallPlanes)
{
    VideoData s, d;
    Make(s, 4, 4, GRAY);
    Make(d, 4, 4, GRAY);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            s.planes[0].pointer[y * s.planes[0].pitch + x] = static_cast<uint8_t>(y * 10);
    Deinterlacing di;
    // The source rows hold 0, 10, 20 and 30. The odd rows are kept and each also replaces the even
    // row above it, giving 10, 10, 30, 30; averaging the neighbours of row 2 would give 20 instead
    // of 30.
    for (int method : {0, 2, 7}) {
        di.SetMethod(method);
        ASSERT_EQ(di.GetFrame(&s, &d), UMC_OK);
        const uint8_t expect[4] = {10, 10, 30, 30};
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(d.planes[0].pointer[y * d.planes[0].pitch], expect[y]) << method;
    }
    VideoData other;
    Make(other, 4, 4, YUV420);
    EXPECT_EQ(di.GetFrame(&s, &other), UMC_ERR_INVALID_PARAMS);

    // The worked example: a = (10, 50, 200) above, b = (190, 60, 12) below gives 11.
    uint8_t src[6 * 3] = {};
    uint8_t dst[6 * 3] = {};
    const uint8_t a[3] = {10, 50, 200}, b[3] = {190, 60, 12};
    std::copy(a, a + 3, src + 2 * 3);
    std::copy(b, b + 3, src + 4 * 3);
    // Row 3 is built from rows 2 and 4. For its middle pixel the differences are |10 - 12| = 2
    // along one diagonal, |50 - 60| = 10 straight down and |200 - 190| = 10 along the other. The
    // smallest marks the edge direction, so the result is (10 + 12) / 2 = 11, where the vertical
    // mean would be 55.
    DeinterlaceEdgeDirected(src, 3, dst, 3, 3, 6);
    EXPECT_EQ(dst[3 * 3 + 1], 11);
}

TEST(Deinterlacing, ByteFiltersOnlyOnBytePlanesAndSmallHeightsCopy)
{
    // A 16-bit grey plane: every method doubles the second field instead of filtering bytes.
    VideoData s16, d16;
    // This overload takes a plane count and a bit depth, so the format is set separately, before
    // Alloc provides memory for the final layout.
    ASSERT_EQ(s16.Init(4, 4, 1, 10), UMC_OK);
    ASSERT_EQ(s16.SetColorFormat(GRAY), UMC_OK);
    ASSERT_EQ(s16.Alloc(), UMC_OK);
    ASSERT_EQ(d16.Init(4, 4, 1, 10), UMC_OK);
    ASSERT_EQ(d16.SetColorFormat(GRAY), UMC_OK);
    ASSERT_EQ(d16.Alloc(), UMC_OK);
    // The rows hold 1, 301, 601 and 901. From row 1 on the values need more than one byte, so a
    // filter working byte by byte could not pass for one that copies whole samples. Output row 0
    // must be 301, taken from row 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint16_t*>(s16.planes[0].pointer + y * s16.planes[0].pitch)[x] = static_cast<uint16_t>(300 * y + 1);
    Deinterlacing di;
    for (int method : {1, 3}) {
        di.SetMethod(method);
        ASSERT_EQ(di.GetFrame(&s16, &d16), UMC_OK);
        // The pitch counts bytes, so the row offset is added before the cast to 16-bit samples.
        const auto row = [&](int y) { return reinterpret_cast<uint16_t*>(d16.planes[0].pointer + y * d16.planes[0].pitch)[2]; };
        EXPECT_EQ(row(0), 301) << method;
        EXPECT_EQ(row(3), 901) << method;
    }
    // Three lines: the last one is written too (from the line above it).
    VideoData s3, d3;
    Make(s3, 4, 3, GRAY);
    Make(d3, 4, 3, GRAY);
    for (int y = 0; y < 3; ++y)
        std::fill(s3.planes[0].pointer + y * s3.planes[0].pitch, s3.planes[0].pointer + y * s3.planes[0].pitch + 4,
                  static_cast<uint8_t>(10 * (y + 1)));
    // The source holds 10, 20 and 30, never 0, so a zero left in the last row means that no method
    // wrote it.
    std::fill(d3.planes[0].pointer, d3.planes[0].pointer + d3.planes[0].pitch * 3, 0);
    for (int method : {2, 3}) {
        di.SetMethod(method);
        ASSERT_EQ(di.GetFrame(&s3, &d3), UMC_OK);
        EXPECT_NE(d3.planes[0].pointer[2 * d3.planes[0].pitch], 0) << method;
    }
}

TEST(VideoProcessing, ChainStages)
{
    VideoProcessing vp;
    VideoData a, b;
    Make(a, 32, 16, YUV420);
    Make(b, 32, 16, YUV420);
    Fill(a, 3);
    // The data size tells whether a picture is waiting: after GetFrame the source reports 0, as
    // consumed, and the destination its full image size, with frame type and time carried over.
    a.SetDataSize(static_cast<uint32_t>(a.GetImageSize()));
    a.frameType = 2;
    a.SetTime(4.0, 0.0);
    ASSERT_EQ(vp.GetFrame(&a, &b), UMC_OK);
    EXPECT_EQ(b.planes[2].pointer[7], a.planes[2].pointer[7]);
    EXPECT_EQ(a.GetDataSize(), 0u);
    EXPECT_EQ(b.GetDataSize(), b.GetImageSize());
    EXPECT_EQ(b.frameType, 2);
    EXPECT_EQ(b.GetTime(), 4.0);

    // 5:6:5 to 32-bit BGRX goes through the 24-bit pre-conversion.
    VideoData c, d;
    Make(c, 8, 8, RGB565);
    Make(d, 8, 8, RGB32);
    // In a little-endian 5:6:5 pixel blue is the low five bits of the first byte; 31 * 8 = 0xF8
    // arrives in the first byte of the 32-bit pixel.
    c.planes[0].pointer[0] = 0x1F; // blue 31
    ASSERT_EQ(vp.GetFrame(&c, &d), UMC_OK);
    EXPECT_EQ(d.planes[0].pointer[0], 0xF8);
    VideoData e;
    Make(e, 8, 8, YUV444);
    Make(c, 8, 8, YUV420);
    EXPECT_EQ(vp.GetFrame(&e, &c), UMC_ERR_NOT_IMPLEMENTED);

    // Resizing through the chain, 2x in both directions, with U and V exchanged.
    VideoData big;
    Make(big, 64, 32, YV12);
    // The first call left a with a data size of 0, but its planes still hold the picture and the
    // chain takes it again. The empty picture below has no planes and is refused.
    ASSERT_EQ(vp.GetFrame(&a, &big), UMC_OK);
    VideoData none;
    EXPECT_EQ(vp.GetFrame(&none, &b), UMC_ERR_NOT_ENOUGH_DATA);

    // StageCount is read once, before the loop, so the stages already present count towards the
    // limit and the loop adds just the remaining ones.
    for (int i = vp.StageCount(); i < VideoProcessing::kMaxStages; ++i)
        EXPECT_EQ(vp.AddFilter(nullptr, true), UMC_OK);
    EXPECT_EQ(vp.AddFilter(nullptr, true), UMC_ERR_INVALID_PARAMS); // a ninth stage
}

TEST(VideoProcessing, CropUsesPlaneDivisors)
{
    VideoData v;
    Make(v, 720, 576, YUV420);
    // Kept from before the crop, which moves the plane pointers within the same memory and leaves
    // the pitch alone.
    uint8_t* u = v.planes[1].pointer;
    ASSERT_EQ(CropVideoData(v, 8, 8, 0, 0), UMC_OK);
    EXPECT_EQ(v.width, 712);
    // Chroma is halved in both directions, so cropping 8 luma rows and columns moves this plane by
    // 4 rows and 4 bytes, and its width becomes 712 / 2 = 356.
    EXPECT_EQ(v.planes[1].pointer, u + 4 * v.planes[1].pitch + 4);
    EXPECT_EQ(v.planes[1].width, 356);
    EXPECT_EQ(CropVideoData(v, 0, 0, 800, 0), UMC_ERR_INVALID_PARAMS);
}
