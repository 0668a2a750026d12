// Picture buffer, rotation and doubling.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lib/video/QelBitmap.h"
#include "lib/video/VideoDecoder.h"
#include "platform/ipp/ImageRotate.h"

namespace {

// Pixel (x, y) gets bytes that name it, so a moved pixel shows where it came from.
void Paint(TQelBitmap& b)
{
    // Bytes wrap at 256, so pixels stay distinct only within 256 columns and 256 rows; row 256 of
    // a taller picture looks just like row 0.
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            b.SetPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7 + y * 13));
}

// Fields follow the order in memory, which is the reverse of SetPixel's colour arguments:
// SetPixel(x, y, 1, 2, 3) reads back as {3, 2, 1}.
struct Px {
    uint8_t b, g, r;
    bool operator==(const Px&) const = default;
};
Px At(const TQelBitmap& b, int x, int y)
{
    // Going through Row(y) leaves the row padding to the bitmap; x and y are not checked, so they
    // must lie inside a three-byte-per-pixel picture.
    const uint8_t* p = b.Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}
// Copies the pixel bytes only and leaves out the padding up to the stride, so row comparisons do
// not depend on what the padding holds.
std::vector<uint8_t> RowBytes(const TQelBitmap& b, int y) { return {b.Row(y), b.Row(y) + 3 * b.width}; }

TEST(QelBitmap, StrideRoundsRowsUpToFourBytes)
{
    // Five 24-bit pixels take 15 bytes and round up to 16, while five 8-bit pixels round up to 8.
    // Zero width is a valid size with stride 0.
    struct Case {
        int width;
        bool eightBit;
        int stride;
    } cases[] = {{1, false, 4}, {5, false, 16}, {4, false, 12}, {5, true, 8}, {4, true, 4}, {0, false, 0}};
    for (const Case& c : cases) {
        TQelBitmap b(true);
        // The depth is set before SetSize because the stride worked out there depends on it.
        b.eightBit = c.eightBit;
        ASSERT_TRUE(b.SetSize(c.width, 3, false));
        EXPECT_EQ(b.stride, c.stride) << c.width;
        EXPECT_GE(b.allocated, b.stride * b.height);
    }
}

TEST(QelBitmap, BlockOnlyGrowsAndKeepsBytesWhenAsked)
{
    TQelBitmap b(true);
    ASSERT_TRUE(b.SetSize(10, 10, false));
    // The whole block is filled, padding included, so the last loop can show that growing keeps
    // every old byte and not just the visible pixels.
    for (int i = 0; i < b.allocated; ++i)
        b.pixels[i] = static_cast<uint8_t>(i);
    const int before = b.allocated;
    uint8_t* block = b.pixels;
    // A 5 x 5 picture needs 16 * 5 = 80 bytes and the 10 x 10 one needed 32 * 10 = 320, so the
    // block must stay in place both here and when the size returns to 10 x 10.
    ASSERT_TRUE(b.SetSize(5, 5, false));
    EXPECT_EQ(b.pixels, block);
    EXPECT_EQ(b.allocated, before);
    ASSERT_TRUE(b.SetSize(10, 10, false));
    EXPECT_EQ(b.pixels, block);
    // This needs 32 * 40 = 1280 bytes, so the block may move; the old pointer must not be used
    // after it, and the loop reads through b.pixels.
    ASSERT_TRUE(b.SetSize(10, 40, true));
    EXPECT_GE(b.allocated, b.stride * 40);
    for (int i = 0; i < before; ++i)
        ASSERT_EQ(b.pixels[i], static_cast<uint8_t>(i));
}

TEST(QelBitmap, NonOwningHoldsNoBlock)
{
    TQelBitmap b(false);
    EXPECT_TRUE(b.SetSize(8, 8, false));
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.allocated, 0);
    TQelBitmap target(true);
    EXPECT_FALSE(b.Rotate(&target, 90));
    // Rotate sizes the destination before it fails for lack of source pixels, so a false result
    // does not mean the target was left untouched.
    EXPECT_EQ(target.width, 8);
}

TEST(QelBitmap, AbsurdSizesFailAndLeaveAnEmptyPicture)
{
    for (auto [w, h] : {std::pair {20000, 10}, std::pair {10, -1}, std::pair {-5, 5}, std::pair {16385, 16385}}) {
        TQelBitmap b(true);
        // Starting from a valid picture shows that a failed SetSize also drops the block and size
        // that were there before.
        ASSERT_TRUE(b.SetSize(4, 4, false));
        EXPECT_FALSE(b.SetSize(w, h, false));
        EXPECT_EQ(b.pixels, nullptr);
        EXPECT_EQ(b.allocated, 0);
        EXPECT_EQ(b.width, 0);
        EXPECT_EQ(b.height, 0);
        b.SetPixel(0, 0, 1, 2, 3);   // must not write anywhere
        b.DoubleLines();
        b.CopyEvenLines();
    }
}

TEST(QelBitmap, SetPixelClampsOntoTheEdge)
{
    TQelBitmap b(true);
    ASSERT_TRUE(b.SetSize(10, 10, false));
    // Each coordinate is clamped on its own: -5 becomes column 0 and 1000 becomes row 9, the last
    // one.
    b.SetPixel(-5, 1000, 1, 2, 3);
    EXPECT_EQ(At(b, 0, 9), (Px {3, 2, 1}));
    b.SetPixel(50, -3, 4, 5, 6);
    EXPECT_EQ(At(b, 9, 0), (Px {6, 5, 4}));
    // A picture that was never sized has no edge to clamp onto, so the call must do nothing.
    TQelBitmap empty(true);
    empty.SetPixel(0, 0, 1, 2, 3);
    EXPECT_EQ(empty.pixels, nullptr);
}

TEST(QelBitmap, RotationMapsEveryPixel)
{
    // (angle, destination size, where source (x, y) of a W x H picture lands)
    for (auto [w, h] : {std::pair {4, 2}, std::pair {5, 3}, std::pair {1, 7}, std::pair {37, 70}}) {
        TQelBitmap src(true);
        ASSERT_TRUE(src.SetSize(w, h, false));
        Paint(src);
        for (int angle : {0, 90, 180, 270}) {
            TQelBitmap dst(true);
            ASSERT_TRUE(src.Rotate(&dst, angle));
            const bool swapped = angle == 90 || angle == 270;
            ASSERT_EQ(dst.width, swapped ? h : w);
            ASSERT_EQ(dst.height, swapped ? w : h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // The formulas turn counterclockwise. For 4 x 2 at 90 degrees, source (3, 0)
                    // lands on (0, 0) and source (0, 0) on (0, 3). Each maps source pixels one to
                    // one, so the loops also cover the whole destination.
                    int dx = x, dy = y;
                    if (angle == 90) { dx = y; dy = w - 1 - x; }
                    if (angle == 180) { dx = w - 1 - x; dy = h - 1 - y; }
                    if (angle == 270) { dx = h - 1 - y; dy = x; }
                    ASSERT_EQ(At(dst, dx, dy), At(src, x, y)) << w << "x" << h << " angle " << angle;
                }
            }
        }
    }
}

TEST(QelBitmap, QuarterTurnOfFourByTwoPutsTopLeftBottomLeft)
{
    TQelBitmap src(true), dst(true);
    ASSERT_TRUE(src.SetSize(4, 2, false));
    Paint(src);
    ASSERT_TRUE(src.Rotate(&dst, 90));
    EXPECT_EQ(dst.width, 2);
    EXPECT_EQ(dst.height, 4);
    EXPECT_EQ(At(dst, 0, 3), At(src, 0, 0));
    EXPECT_FALSE(src.Rotate(&dst, 45));
}

TEST(ImageRotate, TiledFormEqualsReference)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto [w, h] : {std::pair {1, 1}, std::pair {33, 65}, std::pair {64, 64}, std::pair {100, 3}, std::pair {257, 129}}) {
        // The extra 5 bytes here and 2 in dstStep make the steps differ from 3 * width, which
        // exposes code that walks rows by width instead of step.
        const int srcStep = 3 * w + 5;
        std::vector<uint8_t> src(static_cast<size_t>(srcStep) * h);
        for (auto& v : src)
            v = static_cast<uint8_t>(rng());
        for (int angle : {0, 90, 180, 270}) {
            const bool swapped = angle == 90 || angle == 270;
            const IppiSize dstSize = swapped ? IppiSize {h, w} : IppiSize {w, h};
            const int dstStep = 3 * dstSize.width + 2;
            // Both buffers start with the same fill and are compared whole, so a write into the
            // row padding by just one of the two forms shows up as well.
            std::vector<uint8_t> a(static_cast<size_t>(dstStep) * dstSize.height, 0xAA);
            std::vector<uint8_t> b = a;
            ASSERT_EQ(ippiRotateQuarter_8u_C3R_Ref(src.data(), srcStep, {w, h}, a.data(), dstStep, dstSize, angle),
                      ippStsNoErr);
            ASSERT_EQ(ippiRotateQuarter_8u_C3R(src.data(), srcStep, {w, h}, b.data(), dstStep, dstSize, angle),
                      ippStsNoErr);
            ASSERT_EQ(a, b) << w << "x" << h << " angle " << angle;
        }
    }
    uint8_t one[3] {};
    // The destination size must match the turned source exactly; 1 x 2 is refused for a 1 x 1
    // picture.
    EXPECT_EQ(ippiRotateQuarter_8u_C3R(one, 3, {1, 1}, one, 3, {1, 2}, 90), ippStsSizeErr);
    EXPECT_EQ(ippiRotateQuarter_8u_C3R(one, 3, {1, 1}, one, 3, {1, 1}, 45), ippStsBadArgErr);
}

// sourceRowOf needs at least height entries, since ExpectRowsFrom indexes it for every row.
struct RowCase {
    int height;
    std::vector<int> sourceRowOf;   // after the operation, row i shows old row sourceRowOf[i]
};

// Paints a bitmap of each height, applies op, and checks where every row came from.
void ExpectRowsFrom(void (TQelBitmap::*op)(), const std::vector<RowCase>& cases)
{
    for (const RowCase& c : cases) {
        TQelBitmap b(true);
        ASSERT_TRUE(b.SetSize(3, c.height, false));
        Paint(b);
        // The operation works in place, so the rows are copied out first to have something to
        // compare with.
        std::vector<std::vector<uint8_t>> old;
        for (int y = 0; y < c.height; ++y)
            old.push_back(RowBytes(b, y));
        (b.*op)();
        for (int y = 0; y < c.height; ++y)
            EXPECT_EQ(RowBytes(b, y), old[c.sourceRowOf[y]]) << "height " << c.height << " row " << y;
    }
}

TEST(QelBitmap, FieldDoublingSpreadsTheUpperHalf)
{
    // With 5 rows, 5 / 2 = 2 upper rows fill rows 0 to 3 and the odd row 4 stays. Row 1 is both a
    // source and a target, so it must be read before row 0 is copied over it.
    ExpectRowsFrom(&TQelBitmap::DoubleLines, {{5, {0, 0, 1, 1, 4}}, {4, {0, 0, 1, 1}}, {1, {0}}, {2, {0, 0}}});
}

TEST(QelBitmap, LineDoublingCopiesEvenRowsDown)
{
    // Each even row overwrites the odd row below it; in a picture of 5 rows, row 4 has no partner
    // and stays as it is.
    ExpectRowsFrom(&TQelBitmap::CopyEvenLines, {{4, {0, 0, 2, 2}}, {5, {0, 0, 2, 2, 4}}, {1, {0}}});
}

// The front-end's steps after a decode, on pictures of the sizes the recorder makes.
TEST(VideoDecoderPostProcess, DoublingAndRotationFollowTheFlags)
{
    struct Case {
        int width, height, rotation;
        bool fields, lines;
        int outWidth, outHeight;
        std::vector<int> sourceRowOf;   // checked on the first rows (without rotation)
    } cases[] = {
        {704, 288, 0, true, false, 704, 576, {0, 0, 1, 1, 2, 2}},      // a field becomes a frame
        {704, 576, 0, true, false, 704, 576, {0, 0, 1, 1, 2, 2}},      // a frame shows its upper half
        {704, 288, 0, true, true, 704, 576, {0, 0, 1, 1, 2, 2}},       // fields win over lines
        {704, 576, 0, false, true, 704, 576, {0, 0, 2, 2, 4, 4}},
        {352, 288, 90, false, false, 288, 352, {}},
        {352, 288, 270, false, false, 288, 352, {}},
        {352, 288, 180, false, false, 352, 288, {}},
        {7, 3, 0, true, false, 7, 6, {0, 0, 1, 1, 2, 2}},             // odd height
    };
    for (const Case& c : cases) {
        TQelBitmap decoded(true), out(true);
        ASSERT_TRUE(decoded.SetSize(c.width, c.height, false));
        Paint(decoded);
        std::vector<std::vector<uint8_t>> old;
        for (int y = 0; y < c.height; ++y)
            old.push_back(RowBytes(decoded, y));
        // With rotation the picture starts in its own bitmap and is turned into out; without it,
        // source and destination are the same bitmap and doubling happens in place.
        TQelBitmap* target = c.rotation ? &decoded : &out;
        if (!c.rotation) {
            ASSERT_TRUE(out.SetSize(c.width, c.height, false));
            // The same paint as in decoded, so the rows saved in old also describe out before
            // doubling.
            Paint(out);
        }
        ASSERT_TRUE(TVideoDecoder::PostProcess(target, &out, c.rotation, c.fields, c.lines));
        EXPECT_EQ(out.width, c.outWidth);
        EXPECT_EQ(out.height, c.outHeight);
        for (size_t y = 0; y < c.sourceRowOf.size(); ++y)
            EXPECT_EQ(RowBytes(out, static_cast<int>(y)), old[c.sourceRowOf[y]]) << c.width << "x" << c.height;
        if (c.rotation == 90) {
            EXPECT_EQ(At(out, 0, out.height - 1), At(decoded, 0, 0));
        }
    }
}

// A height of 0 is accepted by SetSize, and field doubling must then succeed without adding rows.
TEST(VideoDecoderPostProcess, PictureWithoutRowsIsNotDoubled)
{
    TQelBitmap empty(true), out(true);
    ASSERT_TRUE(empty.SetSize(16, 0, false));
    EXPECT_TRUE(TVideoDecoder::PostProcess(&empty, &empty, 0, true, false));
    EXPECT_EQ(empty.height, 0);
}

}  // namespace
