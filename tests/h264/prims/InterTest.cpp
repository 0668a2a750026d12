// Block interpolation against the standard's sample equations on an edge-extended copy of the
// reference, for positions inside, across and far outside the plane; block copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/ipp/VideoCodingH264Inter.h"
#include "platform/ipp/VideoCodingH264Kernels.h"
#include "tests/support/GuardedMemory.h"

using namespace UMC;

namespace {

// Compares the interpolation entries with slow scalar models, one sample at a time. Each check
// fills a parameter record, calls the 8-bit or 16-bit entry according to the sample type, and
// works out the expected block from the same vector. The luma and chroma checks take their reads
// outside the plane from coordinate clamping, while the edge check compares two runs of the
// entries themselves on differently surrounded copies of one plane. Random data comes from fixed
// seeds, so a failing trial number can be reproduced. The edge check also switches between the
// plain and the vector form and leaves the vector form selected.
constexpr int kW = 24, kH = 20;

// Reference sample at any position: the nearest sample of the plane.
struct Reference {
    std::vector<int> s;
    // Each coordinate is clamped on its own, so a position past a corner gives the corner sample:
    // at(-3, 25) reads column 0 of row 19, index 456.
    int at(int x, int y) const { return s[std::clamp(y, 0, kH - 1) * kW + std::clamp(x, 0, kW - 1)]; }
};

int clip1(int v, int maxValue) { return std::clamp(v, 0, maxValue); }

// Luma sample at integer position (xi, yi) with fraction (xf, yf), written with the standard's
// sample names: G the integer sample, b/h half samples, j the centre, and so on.
int modelLuma(const Reference& r, int xi, int yi, int xf, int yf, int maxValue)
{
    // The weights 1, -5, 20, 20, -5, 1 add up to 32, so one pass is normalised by (v + 16) >> 5. A
    // flat area of 10 gives 320, then 336 >> 5 = 10.
    auto tap = [](int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; };
    // Returns the sum before rounding and clipping. b and s round it themselves.
    auto b1 = [&](int x, int y) {
        return tap(r.at(x - 2, y), r.at(x - 1, y), r.at(x, y), r.at(x + 1, y), r.at(x + 2, y), r.at(x + 3, y));
    };
    // The vertical counterpart also stays unrounded, because j filters six of these sums again.
    // Clipping them first would change j.
    auto h1 = [&](int x, int y) {
        return tap(r.at(x, y - 2), r.at(x, y - 1), r.at(x, y), r.at(x, y + 1), r.at(x, y + 2), r.at(x, y + 3));
    };
    const int G = r.at(xi, yi), H = r.at(xi + 1, yi), M = r.at(xi, yi + 1);
    const int b = clip1((b1(xi, yi) + 16) >> 5, maxValue);
    const int h = clip1((h1(xi, yi) + 16) >> 5, maxValue);
    // m lies one column right of h, and s one row below b. The quarter positions nearer the right
    // or lower neighbour average with these instead of h or b.
    const int m = clip1((h1(xi + 1, yi) + 16) >> 5, maxValue);
    const int s = clip1((b1(xi, yi + 1) + 16) >> 5, maxValue);
    // j from the vertical half samples of the six columns (the same value either way)
    const int j1 = tap(h1(xi - 2, yi), h1(xi - 1, yi), h1(xi, yi), h1(xi + 1, yi), h1(xi + 2, yi), h1(xi + 3, yi));
    // Two passes multiply the gain to 32 x 32 = 1024, hence the single rounding by 512 and the
    // shift by 10.
    const int j = clip1((j1 + 512) >> 10, maxValue);
    auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
    // Rows are the vertical fraction and columns the horizontal one. Fraction (3, 1) selects
    // avg(b, m), and (1, 2) selects avg(h, j). The quarter samples average values that are already
    // clipped, so they need no clip of their own.
    const int table[4][4] = {
        {G, avg(G, b), b, avg(H, b)},
        {avg(G, h), avg(b, h), avg(b, j), avg(b, m)},
        {h, avg(h, j), j, avg(j, m)},
        {avg(M, h), avg(h, s), avg(j, s), avg(m, s)},
    };
    return table[yf][xf];
}

// T selects the entry under test, and bitDepth sets the range of the random samples, which has to
// fit in T.
template <class T>
void checkLuma(int bitDepth, unsigned seed)
{
    std::mt19937 rng(seed);
    const int maxValue = (1 << bitDepth) - 1;
    Reference ref;
    ref.s.resize(kW * kH);
    for (int& v : ref.s)
        v = int(rng() % (maxValue + 1));
    std::vector<T> plane(ref.s.begin(), ref.s.end());
    // Sizes repeat every 7 trials and the far vectors every 3, so within 21 trials each size meets
    // both vector ranges.
    const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
    for (int trial = 0; trial < 600; ++trial) {
        const int w = sizes[trial % 7][0], h = sizes[trial % 7][1];
        InterpolationBlockParams<T> p{};
        p.srcPlane[0] = plane.data();
        p.srcPitch = kW;
        // The buffer is prefilled with a marker so that writes outside the block show up. The
        // marker is also a legal sample value, so it is tested only outside the block.
        std::vector<T> dst(16 * 16 + 7, T(0x55));
        p.dstPlane[0] = dst.data();
        p.dstPitch = 16;
        p.frameWidth = kW;
        p.frameHeight = kH;
        p.blockWidth = w;
        p.blockHeight = h;
        // Only the block's origin is inside the plane here. A 16-wide block at column 23 already
        // extends to column 38 before any vector is added.
        p.blockX = int(rng() % kW);
        p.blockY = int(rng() % kH);
        // Vectors count quarter samples: 4000 is 1000 whole samples, and even 120 is 30, more than
        // either dimension of the plane.
        const int reach = trial % 3 == 0 ? 4000 : 120; // some far outside the plane
        p.vectorX = int(rng() % (2 * reach)) - reach;
        p.vectorY = int(rng() % (2 * reach)) - reach;
        p.bitDepth = bitDepth;
        IppStatus st;
        // The branch not taken is discarded at compile time, so the record pointer only has to
        // match the entry for its own sample type.
        if constexpr (sizeof(T) == 1)
            st = InterpolateLumaBlock_8u(&p);
        else
            st = InterpolateLumaBlock_16u(&p);
        ASSERT_EQ(st, ippStsNoErr);
        // The shift rounds down and the mask gives a fraction that is never negative, so the pair
        // also holds for negative vectors: -3 becomes -1 whole sample plus 1/4 + 0, that is -3/4.
        const int xi0 = p.blockX + (p.vectorX >> 2), yi0 = p.blockY + (p.vectorY >> 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(int(dst[y * 16 + x]),
                          modelLuma(ref, xi0 + x, yi0 + y, p.vectorX & 3, p.vectorY & 3, maxValue))
                    << "trial " << trial << " fraction " << (p.vectorX & 3) << "," << (p.vectorY & 3);
        // nothing written past the block
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (x >= w || y >= h) {
                    ASSERT_EQ(dst[y * 16 + x], T(0x55));
                }
    }
}

// The depths put different demands on the intermediates: one filter pass can reach 42 x 255 =
// 10710 at 8 bits, 42966 at 10 bits and 688086 at 14 bits.
TEST(H264Interpolation, LumaFollowsTheSampleEquationsEverywhere)
{
    checkLuma<Ipp8u>(8, 1);
    checkLuma<Ipp16u>(10, 2);
    checkLuma<Ipp16u>(14, 3);
}

TEST(H264Interpolation, LumaOfALinearRampIsExact)
{
    // the six-tap filter reproduces a linear ramp: the half sample between 40 and 44 is 42
    std::vector<Ipp8u> plane(kW * kH);
    // The largest value is 4 x 23 + 8 x 19 = 244, so the ramp never wraps in a byte.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            plane[y * kW + x] = Ipp8u(4 * x + 8 * y);
    Ipp8u dst[16];
    InterpolationBlockParams_8u p{};
    p.srcPlane[0] = plane.data();
    p.srcPitch = kW;
    p.dstPlane[0] = dst;
    p.dstPitch = 4;
    p.frameWidth = kW;
    p.frameHeight = kH;
    p.blockWidth = 4;
    p.blockHeight = 1;
    // At this position the six taps stay inside the plane for both vectors below. Clamped edge
    // samples would bend the ramp and spoil the exact results.
    p.blockX = 8;
    p.blockY = 5;
    p.vectorX = 2; // half sample to the right
    ASSERT_EQ(InterpolateLumaBlock_8u(&p), ippStsNoErr);
    EXPECT_EQ(dst[0], 4 * 8 + 2 + 40);
    p.vectorX = 6;
    p.vectorY = 2; // (1.5, 0.5): centre sample
    ASSERT_EQ(InterpolateLumaBlock_8u(&p), ippStsNoErr);
    // The position is column 9.5, row 5.5, and the ramp there is 4 x 9.5 + 8 x 5.5 = 82.
    EXPECT_EQ(dst[0], 4 * 9 + 2 + 8 * 5 + 4);
}

template <class T>
void checkChroma(int maxValue, unsigned seed)
{
    std::mt19937 rng(seed);
    // The two planes get independent values, so swapped planes would show as mismatches.
    std::vector<int> cb(kW * kH), cr(kW * kH);
    for (int& v : cb)
        v = int(rng() % (maxValue + 1));
    for (int& v : cr)
        v = int(rng() % (maxValue + 1));
    std::vector<T> cbPlane(cb.begin(), cb.end()), crPlane(cr.begin(), cr.end());
    auto at = [](const std::vector<int>& s, int x, int y) {
        return s[std::clamp(y, 0, kH - 1) * kW + std::clamp(x, 0, kW - 1)];
    };
    for (int trial = 0; trial < 400; ++trial) {
        // Over six trials this gives the sizes 2x16, 8x4, 2x4 and 8x16, the two with height 4
        // coming up twice.
        const int w = (trial % 2) ? 8 : 2, h = (trial % 3) ? 4 : 16;
        std::vector<T> d0(16 * 16, 0), d1(16 * 16, 0);
        InterpolationBlockParams<T> p{};
        p.srcPlane[0] = cbPlane.data();
        p.srcPlane[1] = crPlane.data();
        p.srcPitch = kW;
        p.dstPlane[0] = d0.data();
        p.dstPlane[1] = d1.data();
        p.dstPitch = 16;
        p.frameWidth = kW;
        p.frameHeight = kH;
        p.blockWidth = w;
        p.blockHeight = h;
        p.blockX = int(rng() % kW);
        p.blockY = int(rng() % kH);
        p.vectorX = int(rng() % 400) - 200;
        p.vectorY = int(rng() % 400) - 200;
        // Only the maxima 255 and 1023 map to their right depth here; another range needs this
        // line extended.
        p.bitDepth = maxValue > 255 ? 10 : 8;
        if constexpr (sizeof(T) == 1)
            ASSERT_EQ(InterpolateChromaBlock_8u(&p), ippStsNoErr);
        else
            ASSERT_EQ(InterpolateChromaBlock_16u(&p), ippStsNoErr);
        // Chroma vectors count eighths, split as in luma: -5 gives whole part -1 and fraction 3,
        // that is -1 + 3/8.
        const int xf = p.vectorX & 7, yf = p.vectorY & 7;
        const int x0 = p.blockX + (p.vectorX >> 3), y0 = p.blockY + (p.vectorY >> 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int plane = 0; plane < 2; ++plane) {
                    const auto& s = plane ? cr : cb;
                    const int A = at(s, x0 + x, y0 + y), B = at(s, x0 + x + 1, y0 + y);
                    const int C = at(s, x0 + x, y0 + y + 1), D = at(s, x0 + x + 1, y0 + y + 1);
                    // The four weights add up to 64, so the result is a rounded mean and needs no
                    // clip. With xf 3, yf 0, A 10 and B 20 it is (400 + 480 + 32) >> 6 = 14.
                    const int expected = ((8 - xf) * (8 - yf) * A + xf * (8 - yf) * B + (8 - xf) * yf * C +
                                          xf * yf * D + 32) >> 6;
                    ASSERT_EQ(int((plane ? d1 : d0)[y * 16 + x]), expected) << trial;
                }
    }
}

TEST(H264Interpolation, ChromaEighthSamplesWithClampedReads)
{
    checkChroma<Ipp8u>(255, 8);
    checkChroma<Ipp16u>(1023, 9);
}

TEST(H264Interpolation, ChromaZeroVectorCopiesAndLumaLeavesTheSecondPlanesAlone)
{
    std::vector<Ipp8u> cb(kW * kH), cr(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        // Modulo 256 the Cb pattern moves by 7 per column and 168 per row, and the Cr pattern by
        // 13 and 56, so a copy shifted by one column or row is noticed.
        cb[i] = Ipp8u(i * 7);
        cr[i] = Ipp8u(i * 13);
    }
    Ipp8u d0[4 * 2], d1[4 * 2];
    InterpolationBlockParams_8u p{};
    p.srcPlane[0] = cb.data();
    p.srcPlane[1] = cr.data();
    p.srcPitch = kW;
    p.dstPlane[0] = d0;
    p.dstPlane[1] = d1;
    p.dstPitch = 4;
    p.frameWidth = kW;
    p.frameHeight = kH;
    p.blockWidth = 4;
    p.blockHeight = 2;
    p.blockX = 5;
    p.blockY = 3;
    ASSERT_EQ(InterpolateChromaBlock_8u(&p), ippStsNoErr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(d0[y * 4 + x], cb[(3 + y) * kW + 5 + x]);
            EXPECT_EQ(d1[y * 4 + x], cr[(3 + y) * kW + 5 + x]);
        }
    // luma: the [1] fields may hold anything
    InterpolationBlockParams_8u q = p;
    q.srcPlane[1] = nullptr;
    q.dstPlane[1] = nullptr;
    // Both components have fraction 1 (5 & 3 and -3 & 3), so this call has to interpolate and
    // cannot pass as a plain copy.
    q.vectorX = 5;
    q.vectorY = -3;
    EXPECT_EQ(InterpolateLumaBlock_8u(&q), ippStsNoErr);
}

// With the average flag each sample becomes the rounded mean of the prediction and the sample
// already in the destination (the second half of a default bi-prediction).
template <class T>
void checkAverageFlag(int bitDepth, bool chroma)
{
    std::mt19937 rng(31 + bitDepth + chroma);
    const int maxValue = (1 << bitDepth) - 1;
    std::vector<T> cb(kW * kH), cr(kW * kH);
    for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = static_cast<T>(rng() % (maxValue + 1));
        cr[i] = static_cast<T>(rng() % (maxValue + 1));
    }
    for (int trial = 0; trial < 300; ++trial) {
        InterpolationBlockParams<T> p{};
        p.srcPlane[0] = cb.data();
        p.srcPlane[1] = cr.data();
        p.srcPitch = kW;
        p.dstPitch = 16;
        p.frameWidth = kW;
        p.frameHeight = kH;
        // Luma widths are 4, 8 and 16, chroma widths half of that. Heights cycle with period 4, so
        // all twelve combinations occur.
        p.blockWidth = chroma ? 2 << (trial % 3) : 4 << (trial % 3);
        p.blockHeight = 2 << (trial % 4);
        p.blockX = int(rng() % kW) - 4;
        p.blockY = int(rng() % kH) - 4;
        p.vectorX = int(rng() % 64) - 32;
        p.vectorY = int(rng() % 64) - 32;
        p.bitDepth = bitDepth;
        // The lambda holds p by reference, so setting p.average between two calls changes the
        // second one only. The second plane is written 256 samples after the first.
        auto run = [&](std::vector<T>& d) {
            p.dstPlane[0] = d.data();
            p.dstPlane[1] = d.data() + 16 * 16;
            if constexpr (sizeof(T) == 1)
                return chroma ? InterpolateChromaBlock_8u(&p) : InterpolateLumaBlock_8u(&p);
            else
                return chroma ? InterpolateChromaBlock_16u(&p) : InterpolateLumaBlock_16u(&p);
        };
        std::vector<T> prediction(2 * 16 * 16), before(2 * 16 * 16);
        for (T& v : before)
            v = static_cast<T>(rng() % (maxValue + 1));
        // The destination is an input when averaging, so the original is kept in before for the
        // expected value.
        std::vector<T> averaged = before;
        ASSERT_EQ(run(prediction), ippStsNoErr);
        p.average = 1;
        ASSERT_EQ(run(averaged), ippStsNoErr);
        for (int plane = 0; plane < (chroma ? 2 : 1); ++plane)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const size_t i = plane * 256 + y * 16 + x;
                    const bool inBlock = x < p.blockWidth && y < p.blockHeight;
                    // Halves round up: 5 in the destination and a prediction of 8 give (5 + 8 + 1)
                    // >> 1 = 7. Outside the block the old sample must survive.
                    const int expected = inBlock ? (before[i] + prediction[i] + 1) >> 1 : before[i];
                    ASSERT_EQ(int(averaged[i]), expected) << trial << (chroma ? " chroma" : " luma");
                }
    }
}

TEST(H264Interpolation, AverageFlagTakesTheRoundedMeanWithTheDestination)
{
    for (bool chroma : {false, true}) {
        checkAverageFlag<Ipp8u>(8, chroma);
        checkAverageFlag<Ipp16u>(10, chroma);
        checkAverageFlag<Ipp16u>(14, chroma);
    }
}

// One record is spoiled and repaired step by step, so the order of the assignments matters: each
// call should meet just the one defect it is meant to report.
TEST(H264Interpolation, RefusesBadArguments)
{
    std::vector<Ipp8u> plane(kW * kH, 1), dst(32 * 32);
    InterpolationBlockParams_8u p{};
    p.srcPlane[0] = plane.data();
    p.srcPitch = kW;
    p.dstPlane[0] = dst.data();
    p.dstPitch = 32;
    p.frameWidth = kW;
    p.frameHeight = kH;
    p.blockWidth = 32;
    p.blockHeight = 4;
    EXPECT_EQ(InterpolateLumaBlock_8u(&p), ippStsSizeErr);
    p.blockWidth = 4;
    p.frameWidth = 0;
    EXPECT_EQ(InterpolateLumaBlock_8u(&p), ippStsSizeErr);
    EXPECT_EQ(InterpolateLumaBlock_8u(nullptr), ippStsNullPtrErr);
    // With the frame width valid again, the null second planes are what is left to refuse.
    p.frameWidth = kW;
    EXPECT_EQ(InterpolateChromaBlock_8u(&p), ippStsNullPtrErr); // no Cr planes
}


// Blocks at every edge and corner of a guarded plane, and beyond it, with every fraction, by
// the plain and the vector forms: the filters read only the samples their fractions reach, and
// the result is that of the same plane with room around it.
template <class T>
void checkReadsInsidePlane(int bitDepth)
{
    lumo_test::GuardedBytes guarded(lumo_test::GuardedBytes::PageSize()); // one page between two unreadable ones
    ASSERT_NE(guarded.bytes(), nullptr);
    // The height is chosen to fill the page: with 4096 bytes, 64 rows of 8-bit or 32 rows of
    // 16-bit samples. The first and last samples then touch the unreadable pages.
    const int width = 64, height = static_cast<int>(guarded.size() / sizeof(T)) / width;
    T* plane = reinterpret_cast<T*>(guarded.bytes());
    std::mt19937 rng(21 + bitDepth);
    for (int i = 0; i < width * height; ++i)
        plane[i] = static_cast<T>(rng() & ((1 << bitDepth) - 1));
    // The same samples with 24 samples of room on every side.
    const int roomPitch = width + 48;
    // The margin stays zero, whereas in the guarded plane a row is followed directly by the next
    // one. A stray sample from beyond the right edge that enters the filter therefore tends to
    // make the two results differ, even where no unreadable page is touched.
    std::vector<T> room(static_cast<size_t>(roomPitch) * (height + 48));
    for (int y = 0; y < height; ++y)
        std::copy(plane + y * width, plane + (y + 1) * width, room.begin() + (y + 24) * roomPitch + 24);
    for (bool vector : {false, true}) {
        H264SetVectorForm(vector);
        for (int chroma = 0; chroma < 2; ++chroma)
            for (int w : {2, 4, 8, 16})
                for (int h : {2, 4, 8, 16})
                    for (int frac = 0; frac < (chroma ? 64 : 16); ++frac)
                        for (int at = 0; at < 6; ++at) {
                            // Luma runs the nine sizes made of 4, 8 and 16; chroma runs all
                            // sixteen.
                            if (!chroma && (w == 2 || h == 2))
                                continue;
                            // the four corners, then across the right and the bottom edge
                            const int x = at == 4 ? width - w / 2 : (at & 1) ? width - w : 0;
                            // For at 0 to 3, bit 0 picks the right edge and bit 1 the bottom. At 4
                            // a 16-wide block starts at column 56 of 64, so half of it lies
                            // outside; 5 does the same with the rows at the bottom.
                            const int y = at == 5 ? height - h / 2 : (at & 2) ? height - h : 0;
                            std::vector<T> out(2 * 16 * 16), expected(2 * 16 * 16);
                            // Both runs use the same frame size, position and vector. Only the
                            // source, its pitch and the destination differ, so clamping must act
                            // alike in both.
                            auto run = [&](const T* source, int pitch, T* dst) {
                                InterpolationBlockParams<T> p{};
                                p.srcPlane[0] = p.srcPlane[1] = source;
                                p.srcPitch = pitch;
                                p.dstPlane[0] = dst;
                                p.dstPlane[1] = dst + 16 * 16;
                                p.dstPitch = 16;
                                p.frameWidth = width;
                                p.frameHeight = height;
                                p.blockWidth = w;
                                p.blockHeight = h;
                                p.blockX = x;
                                p.blockY = y;
                                // The low bits of frac are the horizontal fraction and the high
                                // bits the vertical one: 13 means (1, 3) in luma and (5, 1) in
                                // chroma. The vector stays below one whole sample, so the block
                                // does not move.
                                p.vectorX = chroma ? (frac & 7) : (frac & 3);
                                p.vectorY = chroma ? (frac >> 3) : (frac >> 2);
                                p.bitDepth = bitDepth;
                                if constexpr (sizeof(T) == 1)
                                    return chroma ? InterpolateChromaBlock_8u(&p) : InterpolateLumaBlock_8u(&p);
                                else
                                    return chroma ? InterpolateChromaBlock_16u(&p) : InterpolateLumaBlock_16u(&p);
                            };
                            ASSERT_EQ(run(plane, width, out.data()), ippStsNoErr);
                            ASSERT_EQ(run(room.data() + 24 * roomPitch + 24, roomPitch, expected.data()), ippStsNoErr);
                            // Both buffers start at zero and are compared whole, which also covers
                            // the samples outside the block.
                            ASSERT_EQ(out, expected) << (chroma ? "chroma " : "luma ") << w << "x" << h << " at ("
                                                     << x << ", " << y << ") fraction " << frac;
                        }
    }
    // The setting outlasts this function, so it is put back for whatever runs next.
    H264SetVectorForm(true);
}

TEST(H264Interpolation, ReadsStayInsideThePlane)
{
    checkReadsInsidePlane<Ipp8u>(8);
    checkReadsInsidePlane<Ipp16u>(10);
}

TEST(H264BlockCopy, CopiesTheBlockUnchanged)
{
    std::vector<Ipp16u> src(20 * 10), dst(16 * 10, 9);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = Ipp16u(i * 3);
    // Offset 22 is row 1, column 2 of the 20-wide source, so source and destination start at
    // different columns and use different pitches.
    ASSERT_EQ(CopyBlock_16u(src.data() + 22, 20, dst.data(), 16, 0, 0, 8, 4), ippStsNoErr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst[y * 16 + x], src[22 + y * 20 + x]);
    // These are the sample just right of the first row and the one just below the last row; both
    // must keep the fill value.
    EXPECT_EQ(dst[8], 9);
    EXPECT_EQ(dst[4 * 16], 9);
    // the record form
    std::vector<Ipp16u> viaRecord(16 * 10, 9);
    const CopyBlockParams_16u record{src.data() + 22, 20, viaRecord.data(), 16, 0, 0, 8, 4, 10};
    ASSERT_EQ(CopyBlock_16u(&record), ippStsNoErr);
    // Comparing whole buffers also checks that the record form leaves the same samples untouched.
    EXPECT_EQ(viaRecord, dst);
    EXPECT_EQ(CopyBlock_16u(static_cast<const CopyBlockParams_16u*>(nullptr)), ippStsNullPtrErr);
    std::vector<Ipp8u> s8(64, 5), d8(64, 0);
    EXPECT_EQ(CopyBlock_8u(s8.data(), 8, d8.data(), 8, 0, 0, 8, 8), ippStsNoErr);
    EXPECT_EQ(d8, s8);
    // The one change from the accepted call above is the fifth argument, 1 instead of 0, which has
    // to be refused.
    EXPECT_EQ(CopyBlock_8u(s8.data(), 8, d8.data(), 8, 1, 0, 8, 8), ippStsBadArgErr);
}

} // namespace
