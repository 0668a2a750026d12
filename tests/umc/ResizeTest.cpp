// The plane resizer against its rule: pixel centres aligned (source position
// (d + 0.5) * srcSize / dstSize - 0.5), edge samples repeated, rounding to nearest, results
// clamped to the sample range. Expected values come from that rule worked out here, or from
// libswscale's scaler as an independent reference on smooth pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/ipp/ImageResize.h"
#include "umc/core/VideoProcessing.h"

namespace {

struct Geometry {
    IppResizeLayout layout;
    int sampleBytes;
    int samples;
    const char* name;
};

constexpr Geometry kLayouts[] = {
    {IppResizeLayout::U8C1, 1, 1, "U8C1"},   {IppResizeLayout::U8C3, 1, 3, "U8C3"},
    {IppResizeLayout::U8C4, 1, 4, "U8C4"},   {IppResizeLayout::U16C1, 2, 1, "U16C1"},
    {IppResizeLayout::U16C3, 2, 3, "U16C3"}, {IppResizeLayout::U16C4, 2, 4, "U16C4"},
    {IppResizeLayout::YUY2, 1, 4, "YUY2"},  // four bytes a pixel pair
};

constexpr Geometry kU8C1 = kLayouts[0];
constexpr Geometry kU8C3 = kLayouts[1];
constexpr Geometry kU16C1 = kLayouts[3];
constexpr Geometry kU16C4 = kLayouts[5];
constexpr Geometry kYuy2 = kLayouts[6];

constexpr int kMethods[] = {0, 1, 2};  // nearest, bilinear, bicubic
constexpr Ipp8u kPadding = 0xA5;

int RowBytes(const Geometry& g, int width)
{
    if (g.layout == IppResizeLayout::YUY2)
        return 4 * ((width + 1) / 2);
    return width * g.samples * g.sampleBytes;
}

// A picture with a few bytes of padding after every row, so the steps differ from the row size.
struct Image {
    Image(const Geometry& g, int w, int h) : geometry(g), width(w), height(h), step(RowBytes(g, w) + 5),
        bytes(static_cast<size_t>(step) * h, kPadding) {}

    Ipp8u* Row(int y) { return bytes.data() + static_cast<size_t>(y) * step; }
    const Ipp8u* Row(int y) const { return bytes.data() + static_cast<size_t>(y) * step; }
    IppiSize Size() const { return {width, height}; }

    // Sample c of pixel x in the interleaved layouts.
    int Get(int x, int y, int c) const
    {
        const Ipp8u* p = Row(y) + (x * geometry.samples + c) * geometry.sampleBytes;
        if (geometry.sampleBytes == 1)
            return *p;
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    void Set(int x, int y, int c, int value)
    {
        Ipp8u* p = Row(y) + (x * geometry.samples + c) * geometry.sampleBytes;
        if (geometry.sampleBytes == 1) {
            *p = static_cast<Ipp8u>(value);
            return;
        }
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    }

    Geometry geometry;
    int width;
    int height;
    int step;
    std::vector<Ipp8u> bytes;
};

IppStatus Resize(const Image& src, Image& dst, int method)
{
    return ippiResizePlane(src.geometry.layout, src.Row(0), src.Size(), src.step, dst.Row(0), dst.step, dst.Size(),
                           method);
}

double Position(int d, int srcCount, int dstCount)
{
    return (d + 0.5) * srcCount / dstCount - 0.5;
}

// The source pixel whose area holds the centre of destination pixel d.
int NearestIndex(int d, int srcCount, int dstCount)
{
    return (2 * d + 1) * srcCount / (2 * dstCount);
}

// Bilinear interpolation over samples 0..count-1 with the edge samples repeated.
template <typename Sample>
double Linear(Sample sample, int count, double pos)
{
    const int left = static_cast<int>(std::floor(pos));
    const double f = pos - left;
    const int a = std::clamp(left, 0, count - 1);
    const int b = std::clamp(left + 1, 0, count - 1);
    return (1 - f) * sample(a) + f * sample(b);
}

int Round(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

// The padding after each destination row is left alone.
void ExpectPaddingKept(const Image& im)
{
    const int used = RowBytes(im.geometry, im.width);
    for (int y = 0; y < im.height; ++y)
        for (int x = used; x < im.step; ++x)
            ASSERT_EQ(im.Row(y)[x], kPadding) << im.geometry.name << " row " << y;
}

struct SizePair {
    IppiSize from;
    IppiSize to;
};

constexpr SizePair kSizes[] = {
    {{7, 5}, {13, 9}}, {{16, 12}, {5, 3}}, {{1, 1}, {4, 3}}, {{5, 4}, {1, 1}}, {{6, 2}, {6, 7}}, {{9, 9}, {2, 17}},
};

uint32_t Next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

TEST(ImageResize, ConstantPlaneStaysConstantForEveryLayoutAndMethod)
{
    for (const Geometry& g : kLayouts) {
        // Extreme values too: any overshoot or lost weight would show on them. In YUY2 the
        // samples are Y0 U Y1 V, so both luma samples hold one level.
        const int maxValue = g.sampleBytes == 1 ? 255 : 65535;
        const bool yuy2 = g.layout == IppResizeLayout::YUY2;
        const int values[4] = {maxValue, 0, yuy2 ? maxValue : maxValue / 3, maxValue - 17};
        for (const SizePair& s : kSizes)
            for (int method : kMethods) {
                Image src(g, s.from.width, s.from.height), dst(g, s.to.width, s.to.height);
                const int byteCount = RowBytes(g, s.from.width) / g.sampleBytes;
                for (int y = 0; y < src.height; ++y)
                    for (int i = 0; i < byteCount; ++i)
                        src.Set(i / g.samples, y, i % g.samples, values[i % g.samples]);
                ASSERT_EQ(Resize(src, dst, method), ippStsNoErr);
                const int outCount = RowBytes(g, dst.width) / g.sampleBytes;
                for (int y = 0; y < dst.height; ++y)
                    for (int i = 0; i < outCount; ++i)
                        ASSERT_EQ(dst.Get(i / g.samples, y, i % g.samples), values[i % g.samples])
                            << g.name << " method " << method << " " << s.from.width << "x" << s.from.height << "->"
                            << s.to.width << "x" << s.to.height << " sample " << i << " row " << y;
                ExpectPaddingKept(dst);
            }
    }
}

TEST(ImageResize, NearestPicksTheSourcePixelAtTheMappedCentre)
{
    for (const Geometry& g : {kU8C3, kU16C4})
        for (const SizePair& s : kSizes) {
            Image src(g, s.from.width, s.from.height), dst(g, s.to.width, s.to.height);
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < src.width; ++x)
                    for (int c = 0; c < g.samples; ++c)
                        src.Set(x, y, c, 16 * x + y + 5 * c);  // distinct per pixel and sample
            ASSERT_EQ(Resize(src, dst, 0), ippStsNoErr);
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x)
                    for (int c = 0; c < g.samples; ++c)
                        ASSERT_EQ(dst.Get(x, y, c), src.Get(NearestIndex(x, src.width, dst.width),
                                                            NearestIndex(y, src.height, dst.height), c))
                            << g.name << " " << x << "," << y << " sample " << c;
            ExpectPaddingKept(dst);
        }
    // Halving puts every centre on a pixel boundary: it rounds up to the right-hand pixel.
    EXPECT_EQ(NearestIndex(0, 8, 4), 1);
}

TEST(ImageResize, BilinearKeepsALinearRampWhenUpscaled)
{
    struct Case {
        Geometry geometry;
        int base;
        int slope;
        IppiSize from;
        IppiSize to;
    };
    const Case cases[] = {
        {kU8C1, 10, 20, {12, 3}, {31, 5}},
        {kU8C1, 3, 9, {25, 2}, {64, 3}},
        {kU16C1, 1000, 5000, {12, 3}, {47, 4}},
        {kU16C1, 7, 2047, {32, 1}, {100, 2}},
    };
    for (const Case& k : cases)
        for (bool horizontal : {true, false}) {
            const IppiSize from = horizontal ? k.from : IppiSize {k.from.height, k.from.width};
            const IppiSize to = horizontal ? k.to : IppiSize {k.to.height, k.to.width};
            Image src(k.geometry, from.width, from.height), dst(k.geometry, to.width, to.height);
            const int srcCount = horizontal ? from.width : from.height;
            const int dstCount = horizontal ? to.width : to.height;
            for (int y = 0; y < src.height; ++y)
                for (int x = 0; x < src.width; ++x)
                    src.Set(x, y, 0, k.base + k.slope * (horizontal ? x : y));
            ASSERT_EQ(Resize(src, dst, 1), ippStsNoErr);
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.width; ++x) {
                    const int d = horizontal ? x : y;
                    // The ramp at the mapped position, flat beyond the outer pixel centres.
                    const double pos = std::clamp(Position(d, srcCount, dstCount), 0.0, srcCount - 1.0);
                    EXPECT_NEAR(dst.Get(x, y, 0), k.base + k.slope * pos, 1.0)
                        << k.geometry.name << (horizontal ? " across " : " down ") << x << "," << y;
                }
        }
}

TEST(ImageResize, SameSizeGivesTheSourceBackForEveryMethod)
{
    for (const Geometry& g : kLayouts)
        for (int method : {0, 1, 2, 7}) {
            // YUY2 needs an even width here: an odd one has a spare luma in its last pair.
            const int width = g.layout == IppResizeLayout::YUY2 ? 10 : 7;
            Image src(g, width, 6), dst(g, width, 6);
            uint32_t state = 12345u + method;
            for (int y = 0; y < src.height; ++y)
                for (int i = 0; i < RowBytes(g, width); ++i)
                    src.Row(y)[i] = static_cast<Ipp8u>(Next(state));
            ASSERT_EQ(Resize(src, dst, method), ippStsNoErr);
            for (int y = 0; y < src.height; ++y)
                ASSERT_EQ(std::memcmp(src.Row(y), dst.Row(y), RowBytes(g, width)), 0)
                    << g.name << " method " << method << " row " << y;
            ExpectPaddingKept(dst);
        }
}

namespace {

// A smooth picture of long waves, in 8 or 16 bits.
Image SmoothPicture(const Geometry& g, int w, int h)
{
    Image im(g, w, h);
    const double peak = g.sampleBytes == 1 ? 255.0 : 65535.0;
    const double pi = std::acos(-1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 0.5 + 0.25 * std::sin(2 * pi * x / 41.0) * std::cos(2 * pi * y / 33.0) +
                             0.15 * std::sin(2 * pi * (x + 2 * y) / 67.0);
            im.Set(x, y, 0, static_cast<int>(std::lround(v * peak)));
        }
    return im;
}

double Psnr(const Image& a, const Image& b)
{
    const double peak = a.geometry.sampleBytes == 1 ? 255.0 : 65535.0;
    double squares = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const double d = a.Get(x, y, 0) - b.Get(x, y, 0);
            squares += d * d;
        }
    const double mse = squares / (static_cast<double>(a.width) * a.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(peak * peak / mse);
}

Image SwscaleResize(const Image& src, IppiSize to, int flags)
{
    Image out(src.geometry, to.width, to.height);
    const AVPixelFormat fmt = src.geometry.sampleBytes == 1 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_GRAY16LE;
    SwsContext* ctx = sws_getContext(src.width, src.height, fmt, to.width, to.height, fmt, flags | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    EXPECT_NE(ctx, nullptr);
    if (!ctx)
        return out;
    const uint8_t* sp[4] = {src.Row(0), nullptr, nullptr, nullptr};
    const int ss[4] = {src.step, 0, 0, 0};
    uint8_t* dp[4] = {out.Row(0), nullptr, nullptr, nullptr};
    const int ds[4] = {out.step, 0, 0, 0};
    sws_scale(ctx, sp, ss, 0, src.height, dp, ds);
    sws_freeContext(ctx);
    return out;
}

}  // namespace

// On a smooth picture the resampling methods of any good scaler agree closely; libswscale is
// the independent reference here. The floor of 45 dB is above what a half-pixel shift of the
// grid reaches (about 37 dB on the downscale).
TEST(ImageResize, SmoothPictureAgreesWithAnIndependentScaler)
{
    const IppiSize targets[] = {{97, 71}, {251, 187}, {120, 200}};
    const struct {
        int method;
        int flags;
    } methods[] = {{1, SWS_BILINEAR}, {2, SWS_BICUBIC}};
    for (const Geometry& g : {kU8C1, kU16C1}) {
        const Image src = SmoothPicture(g, 160, 120);
        for (const IppiSize& to : targets)
            for (const auto& m : methods) {
                Image ours(g, to.width, to.height);
                ASSERT_EQ(Resize(src, ours, m.method), ippStsNoErr);
                const Image theirs = SwscaleResize(src, to, m.flags);
                const double psnr = Psnr(ours, theirs);
                EXPECT_GE(psnr, 45.0) << g.name << " method " << m.method << " to " << to.width << "x" << to.height;
            }
    }
}

TEST(ImageResize, Yuy2ResamplesLumaPerPixelAndChromaPerPair)
{
    // Six pixels, three pairs: luma 16 + 30x, pair p has U 40 + 50p and V 200 - 50p.
    const auto fill = [](Image& im) {
        for (int y = 0; y < im.height; ++y)
            for (int p = 0; p < (im.width + 1) / 2; ++p) {
                Ipp8u* q = im.Row(y) + 4 * p;
                q[0] = static_cast<Ipp8u>(16 + 30 * (2 * p) + y);
                q[1] = static_cast<Ipp8u>(40 + 50 * p);
                q[2] = static_cast<Ipp8u>(16 + 30 * (2 * p + 1) + y);
                q[3] = static_cast<Ipp8u>(200 - 50 * p);
            }
    };
    for (int dstWidth : {13, 14, 4, 3, 1}) {
        Image src(kYuy2, 6, 4), dst(kYuy2, dstWidth, 5);
        fill(src);
        const int srcPairs = 3, dstPairs = (dstWidth + 1) / 2;
        ASSERT_EQ(Resize(src, dst, 0), ippStsNoErr);
        for (int y = 0; y < dst.height; ++y) {
            const Ipp8u* row = dst.Row(y);
            const int sy = NearestIndex(y, src.height, dst.height);
            for (int x = 0; x < dstWidth; ++x)
                ASSERT_EQ(row[2 * x], 16 + 30 * NearestIndex(x, 6, dstWidth) + sy) << dstWidth << " luma " << x;
            for (int p = 0; p < dstPairs; ++p) {
                // U and V of a pair come from the same source pair.
                const int sp = NearestIndex(p, srcPairs, dstPairs);
                ASSERT_EQ(row[4 * p + 1], 40 + 50 * sp) << dstWidth << " pair " << p;
                ASSERT_EQ(row[4 * p + 3], 200 - 50 * sp) << dstWidth << " pair " << p;
            }
            if (dstWidth % 2) {  // the spare luma of the last pair repeats its first
                ASSERT_EQ(row[2 * dstWidth], row[2 * dstWidth - 2]) << dstWidth;
            }
        }
        ExpectPaddingKept(dst);

        // Bilinear: U and V follow their ramps over the pair positions, luma over the pixels.
        Image lin(kYuy2, dstWidth, 4);
        ASSERT_EQ(Resize(src, lin, 1), ippStsNoErr);
        for (int y = 0; y < lin.height; ++y) {
            const Ipp8u* row = lin.Row(y);
            for (int x = 0; x < dstWidth; ++x) {
                const double luma = Linear([&](int i) { return 16.0 + 30 * i + y; }, 6, Position(x, 6, dstWidth));
                ASSERT_NEAR(row[2 * x], luma, 1.0) << dstWidth << " luma " << x;
            }
            for (int p = 0; p < dstPairs; ++p) {
                const double pos = Position(p, srcPairs, dstPairs);
                ASSERT_NEAR(row[4 * p + 1], Linear([](int i) { return 40.0 + 50 * i; }, srcPairs, pos), 1.0);
                ASSERT_NEAR(row[4 * p + 3], Linear([](int i) { return 200.0 - 50 * i; }, srcPairs, pos), 1.0);
            }
        }
    }
}

TEST(ImageResize, RefusesNullPointersAndEmptySizes)
{
    Image src(kU8C1, 4, 4), dst(kU8C1, 4, 4);
    const IppiSize good {4, 4};
    EXPECT_EQ(ippiResizePlane(IppResizeLayout::U8C1, nullptr, good, 4, dst.Row(0), dst.step, good, 1),
              ippStsNullPtrErr);
    EXPECT_EQ(ippiResizePlane(IppResizeLayout::U8C1, src.Row(0), good, 4, nullptr, dst.step, good, 1),
              ippStsNullPtrErr);
    const IppiSize bad[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}};
    for (const IppiSize& b : bad)
        for (const Geometry& g : kLayouts) {
            EXPECT_EQ(ippiResizePlane(g.layout, src.Row(0), b, src.step, dst.Row(0), dst.step, good, 2), ippStsSizeErr)
                << g.name << " source " << b.width << "x" << b.height;
            EXPECT_EQ(ippiResizePlane(g.layout, src.Row(0), good, src.step, dst.Row(0), dst.step, b, 2), ippStsSizeErr)
                << g.name << " destination " << b.width << "x" << b.height;
        }
    // A refused call leaves the destination alone.
    EXPECT_TRUE(std::all_of(dst.bytes.begin(), dst.bytes.end(), [](Ipp8u v) { return v == kPadding; }));
}

// Across a hard edge the cubic overshoots on both sides: the overshoot is clamped to the sample
// range instead of wrapping round, so the row still rises from 0 to the top value.
TEST(ImageResize, BicubicOvershootStaysInTheSampleRange)
{
    for (const Geometry& g : {kU8C1, kU16C1}) {
        const int top = g.sampleBytes == 1 ? 255 : 65535;
        Image src(g, 8, 2), dst(g, 29, 3);
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x)
                src.Set(x, y, 0, x < 4 ? 0 : top);
        ASSERT_EQ(Resize(src, dst, 2), ippStsNoErr);
        for (int y = 0; y < dst.height; ++y) {
            int previous = 0;
            for (int x = 0; x < dst.width; ++x) {
                const int v = dst.Get(x, y, 0);
                const double pos = Position(x, src.width, dst.width);
                ASSERT_GE(v, previous) << g.name << " " << x;
                previous = v;
                // Between the last two dark pixels the sum dips below 0; between the first two
                // bright ones it rises above the top.
                if (pos > 2.0 && pos < 3.0) {
                    ASSERT_EQ(v, 0) << g.name << " " << x;
                }
                if (pos > 4.0 && pos < 5.0) {
                    ASSERT_EQ(v, top) << g.name << " " << x;
                }
            }
            EXPECT_EQ(dst.Get(0, y, 0), 0);
            EXPECT_EQ(dst.Get(dst.width - 1, y, 0), top);
        }
    }
}

// A picture of the given size and format with its own planes.
bool Allocated(UMC::VideoData& picture, int width, int height, UMC::ColorFormat format)
{
    return picture.Init(width, height, format, 0) == UMC::UMC_OK && picture.Alloc() == UMC::UMC_OK;
}

// The processing chain's resizing stage resizes every plane of a picture by the same rule: at twice
// the size the bilinear weights are quarters, so the rule worked out in doubles is exact.
TEST(VideoResizing, PlanesFollowTheBilinearRule)
{
    using namespace UMC;
    VideoData src, dst;
    ASSERT_TRUE(Allocated(src, 64, 32, YUV420));
    ASSERT_TRUE(Allocated(dst, 128, 64, YUV420));
    for (int i = 0; i < src.planeCount; ++i)
        for (int y = 0; y < src.planes[i].height; ++y)
            for (int x = 0; x < src.planes[i].width; ++x)
                src.planes[i].pointer[y * src.planes[i].pitch + x] = static_cast<uint8_t>((x * 7 + y * 13 + i * 50) & 0xFF);
    VideoResizing rs;
    rs.SetMethod(1);
    ASSERT_EQ(rs.GetFrame(&src, &dst), UMC_OK);
    for (int i = 0; i < 3; ++i) {
        const PlaneInfo& a = src.planes[i];
        const PlaneInfo& b = dst.planes[i];
        const auto at = [&](int x, int y) { return static_cast<double>(a.pointer[y * a.pitch + x]); };
        for (int y = 0; y < b.height; ++y) {
            const double py = Position(y, a.height, b.height);
            for (int x = 0; x < b.width; ++x) {
                const double px = Position(x, a.width, b.width);
                const double v = Linear(
                    [&](int row) { return Linear([&](int col) { return at(col, row); }, a.width, px); }, a.height, py);
                ASSERT_EQ(b.pointer[y * b.pitch + x], Round(v)) << "plane " << i << " " << x << "," << y;
            }
        }
    }
}

// A YUY2 picture goes through the stage with its width in pixels: the pairs keep their chroma.
TEST(VideoResizing, Yuy2PictureKeepsItsPairs)
{
    using namespace UMC;
    VideoData src, dst;
    ASSERT_TRUE(Allocated(src, 16, 4, YUY2));
    ASSERT_TRUE(Allocated(dst, 40, 6, YUY2));
    const PlaneInfo& a = src.planes[0];
    const PlaneInfo& b = dst.planes[0];
    for (int y = 0; y < a.height; ++y)
        for (int p = 0; p < 8; ++p) {
            uint8_t* q = a.pointer + y * a.pitch + 4 * p;
            q[0] = q[2] = static_cast<uint8_t>(100 + p);
            q[1] = static_cast<uint8_t>(10 * p);
            q[3] = static_cast<uint8_t>(250 - 10 * p);
        }
    VideoResizing rs;
    rs.SetMethod(0);
    ASSERT_EQ(rs.GetFrame(&src, &dst), UMC_OK);
    for (int y = 0; y < b.height; ++y)
        for (int p = 0; p < 20; ++p) {
            const uint8_t* q = b.pointer + y * b.pitch + 4 * p;
            const int sp = NearestIndex(p, 8, 20);
            ASSERT_EQ(q[1], 10 * sp) << p;
            ASSERT_EQ(q[3], 250 - 10 * sp) << p;
            ASSERT_EQ(q[0], 100 + NearestIndex(2 * p, 16, 40) / 2) << p;
            ASSERT_EQ(q[2], 100 + NearestIndex(2 * p + 1, 16, 40) / 2) << p;
        }
}
