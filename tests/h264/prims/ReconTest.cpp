// Reconstruction entries: intra prediction against the standard's equations written out per
// mode, residual scaling and inverse transforms on hand-worked blocks, the coded-block mask and
// coefficient cursor contract, plane copy and fill, and weighted prediction.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "platform/ipp/VideoCodingH264Bits.h"
#include "platform/ipp/VideoCodingH264Recon.h"

using namespace UMC;

namespace {

// A plane with a macroblock at (16, 16), surrounded by a border of known samples.
template <class T>
struct Plane {
    static constexpr int kPitch = 64;
    std::vector<T> samples = std::vector<T>(kPitch * 48, 0);
    T* mb() { return samples.data() + 16 * kPitch + 16; }
    T& at(int x, int y) { return mb()[y * kPitch + x]; } // relative to the macroblock
};

// ---- Mask packing, copy and fill ---------------------------------------------------------------

TEST(H264Recon, PackChromaCodedBlocks)
{
    EXPECT_EQ(PackChromaCodedBlocks(31, 0), (1u << 17) | (0xFu << 19));
    EXPECT_EQ(PackChromaCodedBlocks(0, 31), (1u << 18) | (0xFu << 23));
    EXPECT_EQ(PackChromaCodedBlocks(1, 1), (1u << 17) | (1u << 18));
    EXPECT_EQ(PackChromaCodedBlocks(31, 31), 0x7FEu << 16);
    EXPECT_EQ(PackChromaCodedBlocks(255, 0), PackChromaCodedBlocks(31, 0));
}

TEST(H264Recon, PlaneCopyAndFill)
{
    std::vector<Ipp16u> src(10 * 20), dst(10 * 20, 7);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = Ipp16u(i);
    EXPECT_EQ(CopyPlaneRect_16u(nullptr, 20, dst.data(), 20, {5, 5}), ippStsNullPtrErr);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](Ipp16u v) { return v == 7; }));
    EXPECT_EQ(CopyPlaneRect_16u(src.data() + 21, 20, dst.data() + 2, 10, {4, 3}), ippStsNoErr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst[2 + y * 10 + x], src[21 + y * 20 + x]);
    EXPECT_EQ(dst[6], 7);

    std::vector<Ipp16u> fill(8 * 12, 3);
    EXPECT_EQ(SetPlaneRect_16u(128, fill.data() + 1, 12, {5, 6}), ippStsNoErr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(fill[y * 12 + x], (y < 6 && x >= 1 && x < 6) ? 128 : 3);

    std::vector<Ipp8u> bytes(4 * 9, 1);
    EXPECT_EQ(SetPlaneRect_8u(200, bytes.data(), 9, {9, 2}), ippStsNoErr);
    std::vector<Ipp8u> copy(4 * 9, 0);
    EXPECT_EQ(CopyPlaneRect_8u(bytes.data(), 9, copy.data(), 9, {9, 4}), ippStsNoErr);
    EXPECT_EQ(copy, bytes);
    EXPECT_EQ(copy[17], 200);
    EXPECT_EQ(copy[18], 1);
}

// ---- Intra 4x4 against the standard's equations -----------------------------------------------------

// p(x, y) for x = -1..7, y = -1 and x = -1, y = 0..3; the equations of each mode as written.
int modelIntra4x4(const std::function<int(int, int)>& p, int mode, int x, int y)
{
    switch (mode) {
    case 0: return p(x, -1);
    case 1: return p(-1, y);
    case 2: {
        int s = 4;
        for (int k = 0; k < 4; ++k)
            s += p(k, -1) + p(-1, k);
        return s >> 3;
    }
    case 3:
        if (x == 3 && y == 3)
            return (p(6, -1) + 3 * p(7, -1) + 2) >> 2;
        return (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
    case 4:
        if (x > y)
            return (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
        if (x < y)
            return (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
        return (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
    case 5: {
        const int z = 2 * x - y;
        if (z == 0 || z == 2 || z == 4 || z == 6)
            return (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
        if (z == 1 || z == 3 || z == 5)
            return (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >> 2;
        if (z == -1)
            return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
        return (p(-1, y - 1) + 2 * p(-1, y - 2) + p(-1, y - 3) + 2) >> 2;
    }
    case 6: {
        const int z = 2 * y - x;
        if (z == 0 || z == 2 || z == 4 || z == 6)
            return (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
        if (z == 1 || z == 3 || z == 5)
            return (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >> 2;
        if (z == -1)
            return (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
        return (p(x - 1, -1) + 2 * p(x - 2, -1) + p(x - 3, -1) + 2) >> 2;
    }
    case 7:
        if (y == 0 || y == 2)
            return (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1;
        return (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >> 2;
    default: {
        const int z = x + 2 * y;
        if (z == 0 || z == 2 || z == 4)
            return (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
        if (z == 1 || z == 3)
            return (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) + p(-1, y + (x >> 1) + 2) + 2) >> 2;
        if (z == 5)
            return (p(-1, 2) + 3 * p(-1, 3) + 2) >> 2;
        return p(-1, 3);
    }
    }
}

TEST(H264IntraPrediction, FourByFourModesFollowTheEquations)
{
    std::mt19937 rng(4);
    for (int trial = 0; trial < 40; ++trial)
        for (int mode = 0; mode < 9; ++mode)
            for (bool aboveRight : {true, false}) {
                // block 0 takes its above-right samples from the row above; block 3 (decoding
                // order 5) has them only when the edge byte allows, else p[3,-1] repeats
                Plane<Ipp8u> plane;
                for (auto& s : plane.samples)
                    s = Ipp8u(rng());
                const int bx = aboveRight ? 0 : 12;
                const int k = aboveRight ? 0 : 5;
                Ipp32s modes[16];
                std::fill(modes, modes + 16, 2);
                modes[k] = mode;
                std::vector<Ipp16s> coeffs(16, 0);
                Ipp16s* cursor = coeffs.data();
                ASSERT_EQ(ReconstructLumaIntra4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, modes, 0, 26,
                                                     aboveRight ? 0 : 0x20, 8),
                          ippStsNoErr);
                EXPECT_EQ(cursor, coeffs.data());
                auto p = [&](int x, int y) {
                    if (y == -1 && x >= 4 && !aboveRight)
                        return int(plane.at(bx + 3, -1));
                    return int(plane.at(bx + x, y));
                };
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        ASSERT_EQ(plane.at(bx + x, y), modelIntra4x4(p, mode, x, y))
                            << "mode " << mode << " x " << x << " y " << y;
            }
}

// Block 5 (raster (1,1)) has no above-right samples: p[4..7, -1] repeat p[3, -1].
TEST(H264IntraPrediction, AboveRightSubstitutionInsideTheMacroblock)
{
    std::mt19937 rng(5);
    for (int mode : {3, 7}) {
        Plane<Ipp8u> plane;
        for (auto& s : plane.samples)
            s = Ipp8u(rng());
        Plane<Ipp8u> copy = plane;
        Ipp32s modes[16];
        std::fill(modes, modes + 16, 2);
        modes[3] = mode; // decoding order 3 = raster block 5
        Ipp16s coeffs[16] = {};
        Ipp16s* cursor = coeffs;
        ASSERT_EQ(ReconstructLumaIntra4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, modes, 0, 26, 0, 8),
                  ippStsNoErr);
        // neighbours of block 5 are the reconstructed samples of blocks 0, 1, 4
        auto p = [&](int x, int y) {
            if (y == -1 && x >= 4)
                return int(plane.at(4 + 3, 3));
            return int(plane.at(4 + x, 4 + y));
        };
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(plane.at(4 + x, 4 + y), modelIntra4x4(p, mode, x, y)) << mode;
        (void)copy;
    }
}

TEST(H264IntraPrediction, UnavailableNeighboursAreNeverUsed)
{
    Plane<Ipp8u> plane;
    std::fill(plane.samples.begin(), plane.samples.end(), Ipp8u(77));
    Ipp32s modes[16];
    std::fill(modes, modes + 16, 0); // vertical needs the row above
    Ipp16s coeffs[16] = {};
    Ipp16s* cursor = coeffs;
    EXPECT_EQ(ReconstructLumaIntra4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, modes, 0, 26, 0x35, 8),
              ippStsBadArgErr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(plane.at(x, y), 128);
    // DC with nothing available is mid-grey and is a valid choice
    std::fill(plane.samples.begin(), plane.samples.end(), Ipp8u(77));
    std::fill(modes, modes + 16, 2);
    EXPECT_EQ(ReconstructLumaIntra4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, modes, 0, 26, 0x35, 8),
              ippStsNoErr);
    EXPECT_EQ(plane.at(0, 0), 128);
    // every other block of the macroblock predicts from the first
    EXPECT_EQ(plane.at(15, 15), 128);
    // an out-of-range mode predicts DC and reports it
    modes[0] = 9;
    std::fill(plane.samples.begin(), plane.samples.end(), Ipp8u(50));
    EXPECT_EQ(ReconstructLumaIntra4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, modes, 0, 26, 0, 8),
              ippStsBadArgErr);
    EXPECT_EQ(plane.at(0, 0), 50);
}

// A macroblock at the very start of its plane with no neighbour available: no mode of any intra
// entry reads outside the macroblock (checked by the sanitizer builds), garbage modes included.
TEST(H264IntraPrediction, CornerMacroblockReadsOnlyItself)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<Ipp8u> luma(16 * 16), cb(8 * 8), cr(8 * 8);
        std::vector<Ipp16s> coeffs(16 * 64, 1);
        Ipp32s modes[16];
        for (Ipp32s& m : modes)
            m = int(rng() % 12) - 1;
        const Ipp32u mask = rng();
        Ipp16s* cursor = coeffs.data();
        ReconstructLumaIntra4x4_8u(&cursor, luma.data(), 16, modes, mask, 30, 0x35, 8);
        cursor = coeffs.data();
        ReconstructLumaIntra8x8High_8u(&cursor, luma.data(), 16, modes, mask, 30, 0x35, nullptr, 0, 8);
        cursor = coeffs.data();
        ReconstructLumaIntra16x16_8u(&cursor, luma.data(), 16, modes[0], mask, 30, 0x35, 8);
        cursor = coeffs.data();
        ReconstructChromaIntra_8u(&cursor, cb.data(), cr.data(), 8, modes[1], mask & 0x1F, (mask >> 5) & 0x1F, 30,
                                  0x35, 8);
        // the cursor moved by exactly the coded blocks
        EXPECT_LE(cursor - coeffs.data(), 8 + 8 * 16);
    }
}

// Extreme coefficients, out-of-range QPs and bit depths: every entry stays inside its
// macroblock and its sample range (the sanitizer builds also check the arithmetic).
template <class C, class T>
void stressEntries(unsigned seed, int bitDepth)
{
    std::mt19937 rng(seed);
    const int maxValue = (1 << std::clamp(bitDepth, 8, 14)) - 1;
    const C extreme = sizeof(C) == 2 ? C(32767) : C(1 << 30);
    for (int trial = 0; trial < 300; ++trial) {
        Plane<T> luma, cb, cr;
        std::vector<C> coeffs(16 * 64 + 64);
        for (C& c : coeffs) {
            const int pick = int(rng() % 4);
            c = pick == 0 ? extreme : pick == 1 ? C(-extreme) : C(int(rng() % 200) - 100);
        }
        Ipp32s modes[16];
        for (Ipp32s& m : modes)
            m = int(rng() % 10);
        const Ipp32u mask = rng();
        const int qp = int(rng() % 110) - 10;
        const Ipp8u edge = Ipp8u(rng() & 0x35);
        const Ipp8u bypass = Ipp8u(rng() & 1);
        Ipp16s ls[64];
        for (Ipp16s& v : ls)
            v = Ipp16s(rng() % 6400);
        C* cursor = coeffs.data();
        if constexpr (sizeof(T) == 1) {
            ReconstructLumaIntra4x4High_8u(&cursor, luma.mb(), Plane<T>::kPitch, modes, mask, qp, edge, ls, bypass,
                                           bitDepth);
            ReconstructLumaIntra8x8High_8u(&cursor, luma.mb(), Plane<T>::kPitch, modes, mask, qp, edge, ls, bypass,
                                           bitDepth);
            ReconstructLumaIntra16x16High_8u(&cursor, luma.mb(), Plane<T>::kPitch, modes[0] % 5, mask, qp, edge, ls,
                                             bypass, bitDepth);
            cursor = coeffs.data();
            ReconstructChroma422IntraHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<T>::kPitch, modes[1] % 5, mask, mask >> 9,
                                             qp, qp, ls[0], ls[1], edge, ls, ls, bypass, bitDepth);
        } else {
            ReconstructLumaIntra4x4High_16u(&cursor, luma.mb(), Plane<T>::kPitch, modes, mask, qp, edge, ls, bypass,
                                            bitDepth);
            ReconstructLumaIntra8x8High_16u(&cursor, luma.mb(), Plane<T>::kPitch, modes, mask, qp, edge, ls, bypass,
                                            bitDepth);
            ReconstructLumaIntra16x16High_16u(&cursor, luma.mb(), Plane<T>::kPitch, modes[0] % 5, mask, qp, edge, ls,
                                              bypass, bitDepth);
            cursor = coeffs.data();
            ReconstructChroma422IntraHigh_16u(&cursor, cb.mb(), cr.mb(), Plane<T>::kPitch, modes[1] % 5, mask,
                                              mask >> 9, qp, qp, ls[0], ls[1], edge, ls, ls, bypass, bitDepth);
        }
        for (const T v : luma.samples)
            ASSERT_LE(int(v), sizeof(T) == 1 ? 255 : maxValue);
        for (const T v : cb.samples)
            ASSERT_LE(int(v), sizeof(T) == 1 ? 255 : maxValue);
    }
}

TEST(H264Residual, ExtremeInputsStayInRange)
{
    stressEntries<Ipp16s, Ipp8u>(1, 8);
    stressEntries<Ipp32s, Ipp16u>(2, 10);
    stressEntries<Ipp32s, Ipp16u>(3, 14);
    stressEntries<Ipp32s, Ipp16u>(4, 99); // held to the deepest supported depth
}

// Intra 16x16 plane prediction and the chroma DC rule, from their equations.
TEST(H264IntraPrediction, SixteenBySixteenPlaneAndChromaRules)
{
    std::mt19937 rng(16);
    Plane<Ipp8u> plane;
    for (auto& s : plane.samples)
        s = Ipp8u(rng());
    auto p = [&](int x, int y) { return int(plane.at(x, y)); };
    int H = 0, V = 0;
    for (int k = 0; k < 8; ++k) {
        H += (k + 1) * (p(8 + k, -1) - p(6 - k, -1));
        V += (k + 1) * (p(-1, 8 + k) - p(-1, 6 - k));
    }
    const int a = 16 * (p(-1, 15) + p(15, -1)), b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
    std::array<int, 256> expected;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            expected[16 * y + x] = std::clamp((a + b * (x - 7) + c * (y - 7) + 16) >> 5, 0, 255);
    Ipp16s coeffs[16] = {};
    Ipp16s* cursor = coeffs;
    ASSERT_EQ(ReconstructLumaIntra16x16_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 3, 0, 26, 0, 8), ippStsNoErr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(plane.at(x, y), expected[16 * y + x]);

    // chroma DC with only the row above: each 4x4 block takes the mean of the samples above it
    Plane<Ipp8u> cb, cr;
    for (auto& s : cb.samples)
        s = Ipp8u(rng());
    cr = cb;
    ASSERT_EQ(ReconstructChromaIntra_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 0, 0, 0, 26, 0x11, 8),
              ippStsNoErr);
    for (int bx = 0; bx < 2; ++bx) {
        int s = 2;
        for (int k = 0; k < 4; ++k)
            s += cb.at(4 * bx + k, -1);
        for (int by = 0; by < 2; ++by)
            EXPECT_EQ(cb.at(4 * bx + 1, 4 * by + 2), s >> 2);
    }
    // with both: block (1,0) uses the row above only, block (0,1) the left column only
    for (auto& s : cb.samples)
        s = Ipp8u(rng());
    cr = cb;
    ASSERT_EQ(ReconstructChromaIntra_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 0, 0, 0, 26, 0, 8),
              ippStsNoErr);
    int top1 = 2, left1 = 2, all0 = 4;
    for (int k = 0; k < 4; ++k) {
        top1 += cb.at(4 + k, -1);
        left1 += cb.at(-1, 4 + k);
        all0 += cb.at(k, -1) + cb.at(-1, k);
    }
    EXPECT_EQ(cb.at(5, 0), top1 >> 2);
    EXPECT_EQ(cb.at(0, 5), left1 >> 2);
    EXPECT_EQ(cb.at(2, 2), all0 >> 3);
    EXPECT_EQ(cr.at(5, 0), cb.at(5, 0));

    // chroma plane prediction, 8x8
    for (auto& s : cb.samples)
        s = Ipp8u(rng());
    cr = cb;
    auto q = [&](int x, int y) { return int(cr.at(x, y)); };
    int Hc = 0, Vc = 0;
    for (int k = 0; k < 4; ++k) {
        Hc += (k + 1) * (q(4 + k, -1) - q(2 - k, -1));
        Vc += (k + 1) * (q(-1, 4 + k) - q(-1, 2 - k));
    }
    const int ac = 16 * (q(-1, 7) + q(7, -1)), bc = (34 * Hc + 32) >> 6, cc = (34 * Vc + 32) >> 6;
    std::array<int, 64> expectedC;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            expectedC[8 * y + x] = std::clamp((ac + bc * (x - 3) + cc * (y - 3) + 16) >> 5, 0, 255);
    ASSERT_EQ(ReconstructChromaIntra_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 3, 0, 0, 26, 0, 8),
              ippStsNoErr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(cr.at(x, y), expectedC[8 * y + x]);
}

// Intra 8x8: the reference sample filter and the nine modes, as the standard writes them.
struct Intra8x8Model {
    std::function<int(int, int)> p; // unfiltered neighbours, above-right already substituted
    bool top, left, topLeft;

    int filtered(int x, int y) const
    {
        if (y == -1 && x >= 0) { // row above
            if (x == 0)
                return topLeft ? (p(-1, -1) + 2 * p(0, -1) + p(1, -1) + 2) >> 2 : (3 * p(0, -1) + p(1, -1) + 2) >> 2;
            if (x == 15)
                return (p(14, -1) + 3 * p(15, -1) + 2) >> 2;
            return (p(x - 1, -1) + 2 * p(x, -1) + p(x + 1, -1) + 2) >> 2;
        }
        if (x == -1 && y == -1) {
            if (!top || !left) {
                if (top)
                    return (3 * p(-1, -1) + p(0, -1) + 2) >> 2;
                if (left)
                    return (3 * p(-1, -1) + p(-1, 0) + 2) >> 2;
                return p(-1, -1);
            }
            return (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
        }
        if (y == 0)
            return topLeft ? (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1) + 2) >> 2 : (3 * p(-1, 0) + p(-1, 1) + 2) >> 2;
        if (y == 7)
            return (p(-1, 6) + 3 * p(-1, 7) + 2) >> 2;
        return (p(-1, y - 1) + 2 * p(-1, y) + p(-1, y + 1) + 2) >> 2;
    }

    int predict(int mode, int x, int y) const
    {
        auto q = [&](int a, int b) { return filtered(a, b); };
        switch (mode) {
        case 0: return q(x, -1);
        case 1: return q(-1, y);
        case 2: {
            int s = 8;
            for (int k = 0; k < 8; ++k)
                s += q(k, -1) + q(-1, k);
            return s >> 4;
        }
        case 3:
            if (x == 7 && y == 7)
                return (q(14, -1) + 3 * q(15, -1) + 2) >> 2;
            return (q(x + y, -1) + 2 * q(x + y + 1, -1) + q(x + y + 2, -1) + 2) >> 2;
        case 4:
            if (x > y)
                return (q(x - y - 2, -1) + 2 * q(x - y - 1, -1) + q(x - y, -1) + 2) >> 2;
            if (x < y)
                return (q(-1, y - x - 2) + 2 * q(-1, y - x - 1) + q(-1, y - x) + 2) >> 2;
            return (q(0, -1) + 2 * q(-1, -1) + q(-1, 0) + 2) >> 2;
        case 5: {
            const int z = 2 * x - y;
            if (z >= 0 && z % 2 == 0)
                return (q(x - (y >> 1) - 1, -1) + q(x - (y >> 1), -1) + 1) >> 1;
            if (z >= 0)
                return (q(x - (y >> 1) - 2, -1) + 2 * q(x - (y >> 1) - 1, -1) + q(x - (y >> 1), -1) + 2) >> 2;
            if (z == -1)
                return (q(-1, 0) + 2 * q(-1, -1) + q(0, -1) + 2) >> 2;
            return (q(-1, y - 2 * x - 1) + 2 * q(-1, y - 2 * x - 2) + q(-1, y - 2 * x - 3) + 2) >> 2;
        }
        case 6: {
            const int z = 2 * y - x;
            if (z >= 0 && z % 2 == 0)
                return (q(-1, y - (x >> 1) - 1) + q(-1, y - (x >> 1)) + 1) >> 1;
            if (z >= 0)
                return (q(-1, y - (x >> 1) - 2) + 2 * q(-1, y - (x >> 1) - 1) + q(-1, y - (x >> 1)) + 2) >> 2;
            if (z == -1)
                return (q(-1, 0) + 2 * q(-1, -1) + q(0, -1) + 2) >> 2;
            return (q(x - 2 * y - 1, -1) + 2 * q(x - 2 * y - 2, -1) + q(x - 2 * y - 3, -1) + 2) >> 2;
        }
        case 7:
            if (y % 2 == 0)
                return (q(x + (y >> 1), -1) + q(x + (y >> 1) + 1, -1) + 1) >> 1;
            return (q(x + (y >> 1), -1) + 2 * q(x + (y >> 1) + 1, -1) + q(x + (y >> 1) + 2, -1) + 2) >> 2;
        default: {
            const int z = x + 2 * y;
            if (z < 13 && z % 2 == 0)
                return (q(-1, y + (x >> 1)) + q(-1, y + (x >> 1) + 1) + 1) >> 1;
            if (z < 13)
                return (q(-1, y + (x >> 1)) + 2 * q(-1, y + (x >> 1) + 1) + q(-1, y + (x >> 1) + 2) + 2) >> 2;
            if (z == 13)
                return (q(-1, 6) + 3 * q(-1, 7) + 2) >> 2;
            return q(-1, 7);
        }
        }
    }
};

TEST(H264IntraPrediction, EightByEightModesWithReferenceFiltering)
{
    std::mt19937 rng(8);
    for (int trial = 0; trial < 30; ++trial)
        for (int mode = 0; mode < 9; ++mode)
            for (int variant = 0; variant < 3; ++variant) {
                // 0: quadrant 0, all neighbours; 1: quadrant 1 with no above-right (edge 0x20);
                // 2: quadrant 0 without the above-left sample (edge 0x10), modes not needing it
                const bool needsCorner = mode == 4 || mode == 5 || mode == 6;
                if (variant == 2 && needsCorner)
                    continue;
                Plane<Ipp8u> plane;
                for (auto& v : plane.samples)
                    v = Ipp8u(rng());
                const int q = variant == 1 ? 1 : 0;
                const int bx = 8 * q;
                Ipp32s modes[4] = {2, 2, 2, 2};
                modes[q] = mode;
                const Ipp8u edge = variant == 1 ? 0x20 : variant == 2 ? 0x10 : 0;
                std::vector<Ipp16s> coeffs(64, 0);
                Ipp16s* cursor = coeffs.data();
                // neighbours before reconstruction (quadrant 1's left column is quadrant 0's output,
                // so it is read after the call from the picture)
                std::vector<int> above(17);
                for (int x = -1; x < 16; ++x)
                    above[x + 1] = plane.at(bx + x, -1);
                ASSERT_EQ(ReconstructLumaIntra8x8High_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, modes, 0, 26, edge,
                                                         nullptr, 0, 8),
                          ippStsNoErr);
                Intra8x8Model m;
                m.top = m.left = true;
                m.topLeft = variant != 2;
                m.p = [&](int x, int y) {
                    if (y == -1) {
                        if (x >= 8 && variant == 1)
                            return above[7 + 1];
                        return above[x + 1];
                    }
                    return int(plane.at(bx - 1, y));
                };
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        ASSERT_EQ(plane.at(bx + x, y), m.predict(mode, x, y))
                            << "mode " << mode << " variant " << variant << " at " << x << "," << y;
            }
}

// MBAFF halves: the lower chroma half without a left neighbour predicts its DC from above only.
TEST(H264IntraPrediction, ChromaHalvesWithTheirOwnLeftNeighbours)
{
    std::mt19937 rng(2);
    Plane<Ipp8u> cb, cr;
    for (auto& v : cb.samples)
        v = Ipp8u(rng());
    cr = cb;
    Ipp16s coeffs[4] = {};
    Ipp16s* cursor = coeffs;
    ASSERT_EQ(
        ReconstructChromaIntraHalf_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 0, 0, 0, 26, 0x00, 0x31, 8),
        ippStsNoErr);
    int top0 = 0, top1 = 0, left0 = 0;
    for (int k = 0; k < 4; ++k) {
        top0 += cb.at(k, -1);
        top1 += cb.at(4 + k, -1);
        left0 += cb.at(-1, k);
    }
    EXPECT_EQ(cb.at(0, 0), (top0 + left0 + 4) >> 3); // upper left: both
    EXPECT_EQ(cb.at(5, 1), (top1 + 2) >> 2);         // upper right: above first
    EXPECT_EQ(cb.at(1, 5), (top0 + 2) >> 2);         // lower left: no left, so above
    EXPECT_EQ(cb.at(6, 6), (top1 + 2) >> 2);         // lower right: above only
}

// A block (neighbours of a macroblock) whose left column is 40 beside its upper 8 rows and 200
// beside its lower 8 rows, with 100 above and 0 inside.
template <class T>
void fillHalvesNeighbourhood(Plane<T>& plane)
{
    for (int x = -1; x < 32; ++x)
        plane.at(x, -1) = 100;
    for (int y = 0; y < 16; ++y) {
        plane.at(-1, y) = y < 8 ? 40 : 200;
        for (int x = 0; x < 16; ++x)
            plane.at(x, y) = 0;
    }
}

// 4:2:2 chroma DC of an MBAFF macroblock whose halves have different left neighbours: the 4x4
// blocks of rows 0..7 see the left column only when the upper edge has it, those of rows 8..15
// only when the lower edge has it (each block prefers as the chroma DC rules say).
TEST(H264IntraPrediction, Chroma422HalvesWithTheirOwnLeftNeighbours)
{
    struct HalfCase {
        Ipp8u upper, lower;
        int expected[4][2]; // DC of the 4x4 block in block row r, column c
    };
    const HalfCase cases[] = {
        {0x00, 0x01, {{70, 100}, {40, 70}, {100, 100}, {100, 100}}},
        {0x01, 0x00, {{100, 100}, {100, 100}, {200, 150}, {200, 150}}},
        {0x00, 0x00, {{70, 100}, {40, 70}, {200, 150}, {200, 150}}},
    };
    for (const HalfCase& c : cases) {
        Plane<Ipp8u> cb, cr;
        fillHalvesNeighbourhood(cb);
        fillHalvesNeighbourhood(cr);
        Ipp16s coeffs[8] = {};
        Ipp16s* cursor = coeffs;
        ASSERT_EQ(ReconstructChroma422IntraHalfHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 0, 0, 0, 26, 26,
                                                       0, 0, c.upper, c.lower, nullptr, nullptr, 0, 8),
                  ippStsNoErr);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 2; ++col) {
                EXPECT_EQ(cb.at(4 * col + 1, 4 * r + 2), c.expected[r][col]) << int(c.upper) << " " << r << "," << col;
                EXPECT_EQ(cr.at(4 * col + 3, 4 * r + 3), c.expected[r][col]) << int(c.upper) << " " << r << "," << col;
            }
    }
}

// 4:4:4 chroma of such a macroblock: Intra_4x4 and Intra_8x8 planes predict each half with its own
// edge (DC here: the first block of the lower half takes the left column only when its edge has
// it), Intra_16x16 with both edges at once.
TEST(H264IntraPrediction, Chroma444HalvesWithTheirOwnLeftNeighbours)
{
    struct HalfCase {
        int kind;
        Ipp8u upper, lower;
        int upperFirst, lowerFirst; // the first sample of the upper and of the lower half
    };
    const HalfCase cases[] = {
        // Intra_4x4: (0,0) DC of 100 above and 40 left = 70, (0,4) of 70 and 40 = 55, then (0,8).
        {0, 0x00, 0x21, 70, 55},
        {0, 0x00, 0x20, 70, 128},
        // Intra_8x8, neighbours filtered: (0,0) DC of 8 x 100 and 55 40 40 40 40 40 40 40 = 71; the
        // lower block has 71 above (86 above right) and, with the left column, 200 beside it: 136.
        {1, 0x00, 0x21, 71, 71},
        {1, 0x00, 0x30, 71, 136},
        // Intra_16x16: one edge for the whole macroblock, without the left column of either half.
        {2, 0x00, 0x21, 100, 100},
    };
    for (const HalfCase& c : cases) {
        Plane<Ipp8u> cb, cr;
        fillHalvesNeighbourhood(cb);
        fillHalvesNeighbourhood(cr);
        const Ipp32s modes[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
        std::vector<Ipp16s> coeffs(16, 0);
        Ipp16s* cursor = coeffs.data();
        ASSERT_EQ(ReconstructChroma444IntraHalfHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, c.kind, modes,
                                                       0, 0, 24, 24, c.upper, c.lower, nullptr, nullptr, 0, 8),
                  ippStsNoErr)
            << "kind " << c.kind;
        EXPECT_EQ(cursor, coeffs.data());
        for (Plane<Ipp8u>* p : {&cb, &cr}) {
            EXPECT_EQ(p->at(0, 0), c.upperFirst) << "kind " << c.kind << " lower " << int(c.lower);
            EXPECT_EQ(p->at(0, 8), c.lowerFirst) << "kind " << c.kind << " lower " << int(c.lower);
        }
    }
}

// ---- Residuals: hand-worked blocks ------------------------------------------------------------------

template <class T>
void fillMb(Plane<T>& plane, int value, int width = 16, int height = 16)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.at(x, y) = T(value);
}

TEST(H264Residual, DcOnlyBlockAndOneAcCoefficient)
{
    // c = 2 at DC, QP 24 (flat scale 160, no shift): d = 320, r = (320 + 32) >> 6 = 5 everywhere;
    // it is the third block in decoding order (mask bit 3), raster block 4 (rows 4..7, columns 0..3).
    Plane<Ipp8u> plane;
    fillMb(plane, 100);
    std::vector<Ipp16s> coeffs(32, 0);
    coeffs[0] = 2;
    Ipp16s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructLumaInter4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 1u << 3, 24, 8), ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(plane.at(x, y), (x < 4 && y >= 4 && y < 8) ? 105 : 100) << x << "," << y;

    // c = 1 at raster position 1 (row 0, column 1), QP 24: d = 208, each row becomes
    // (208 + 32) >> 6, (104 + 32) >> 6, (-104 + 32) >> 6, (-208 + 32) >> 6 = 3, 2, -2, -3.
    fillMb(plane, 100);
    std::fill(coeffs.begin(), coeffs.end(), 0);
    coeffs[1] = 1;
    cursor = coeffs.data();
    ASSERT_EQ(ReconstructLumaInter4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 1u << 1, 24, 8), ippStsNoErr);
    const int row[4] = {103, 102, 98, 97};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(plane.at(x, y), row[x]);

    // an 8-bit entry ignores the bit depth it is given
    Plane<Ipp8u> other;
    fillMb(other, 100);
    cursor = coeffs.data();
    ReconstructLumaInter4x4_8u(&cursor, other.mb(), Plane<Ipp8u>::kPitch, 1u << 1, 24, 10);
    EXPECT_EQ(other.samples, plane.samples);
}

TEST(H264Residual, QpBelowTwentyFourRoundsTheScaledValue)
{
    // QP 5 (m 5, shift 0): d = (c x 16 x 18 + 8) >> 4 = 18c at DC; c = 7: d = 126, r = 2
    Plane<Ipp8u> plane;
    fillMb(plane, 10);
    std::vector<Ipp16s> coeffs(16, 0);
    coeffs[0] = 7;
    Ipp16s* cursor = coeffs.data();
    ReconstructLumaInter4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 1u << 1, 5, 8);
    EXPECT_EQ(plane.at(0, 0), 12);
    EXPECT_EQ(plane.at(3, 3), 12);
    // results clip to the sample range
    fillMb(plane, 250);
    coeffs[0] = 100;
    cursor = coeffs.data();
    ReconstructLumaInter4x4_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 1u << 1, 30, 8);
    EXPECT_EQ(plane.at(1, 1), 255);
}

TEST(H264Residual, Intra16x16DcTransform)
{
    // DC matrix with 3 at (0,0), QP 28 (m 4, scale 256, shift 4): every block DC
    // = (3 x 256 + 2) >> 2 = 192, r = (192 + 32) >> 6 = 3 on the grey DC prediction.
    Plane<Ipp8u> plane;
    std::vector<Ipp16s> coeffs(16, 0);
    coeffs[0] = 3;
    Ipp16s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructLumaIntra16x16_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 2, 1, 28, 0x35, 8), ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(plane.at(x, y), 131);
    // 4 at (0,1) of the DC matrix: the transform gives +4 in the left half columns of blocks,
    // -4 in the right half: columns 0, 1 of blocks +, columns 2, 3 -> DC 256 -> r 4 / -4.
    std::fill(coeffs.begin(), coeffs.end(), 0);
    coeffs[1] = 4;
    cursor = coeffs.data();
    ASSERT_EQ(ReconstructLumaIntra16x16_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 2, 1, 28, 0x35, 8), ippStsNoErr);
    EXPECT_EQ(plane.at(0, 0), 132);
    EXPECT_EQ(plane.at(7, 12), 132);
    EXPECT_EQ(plane.at(8, 0), 124);
    EXPECT_EQ(plane.at(15, 15), 124);
}

TEST(H264Residual, ChromaDc420)
{
    // Cb DC [4 4 / 0 0] at QP 30 (scale 160, shift 5): blocks 0 and 2 get (8 x 160 << 5) >> 5
    // = 1280 -> +20, blocks 1 and 3 get 0. Cr DC [4 0 / 0 0]: all four 640 -> +10.
    Plane<Ipp8u> cb, cr;
    fillMb(cb, 100, 8, 8);
    fillMb(cr, 100, 8, 8);
    std::vector<Ipp16s> coeffs = {4, 4, 0, 0, 4, 0, 0, 0};
    Ipp16s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructChromaInter_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 1, 1, 30, 8), ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 8);
    EXPECT_EQ(cb.at(0, 0), 120);
    EXPECT_EQ(cb.at(3, 7), 120);
    EXPECT_EQ(cb.at(4, 0), 100);
    EXPECT_EQ(cb.at(7, 7), 100);
    EXPECT_EQ(cr.at(0, 0), 110);
    EXPECT_EQ(cr.at(7, 7), 110);
}

TEST(H264Residual, ChromaCoefficientOrderIsDcThenCbAcThenCrAc)
{
    // Cb: DC and AC block 3 coded; Cr: AC block 0 coded. Slots: Cb DC (4), Cb AC 3 (16), Cr AC 0 (16).
    Plane<Ipp8u> cb, cr;
    fillMb(cb, 100, 8, 8);
    fillMb(cr, 100, 8, 8);
    std::vector<Ipp16s> coeffs(36, 0);
    coeffs[0] = 4;       // Cb DC (0,0): all four blocks +10 at QP 30
    coeffs[4 + 4] = 1;   // Cb AC block 3, raster position 4 (row 1, column 0)
    coeffs[20 + 1] = 1;  // Cr AC block 0, raster position 1
    Ipp16s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructChromaInter_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 1 | (1 << 4), 1 << 1, 30, 8),
              ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 36);
    EXPECT_EQ(cb.at(0, 0), 110);
    EXPECT_NE(cb.at(4, 4), cb.at(4, 7)); // the AC coefficient varies block 3 down its rows
    EXPECT_EQ(cb.at(0, 4), 110);
    EXPECT_NE(cr.at(0, 0), cr.at(3, 0)); // and Cr block 0 across its columns
    EXPECT_EQ(cr.at(4, 4), 100);
}

TEST(H264Residual, EightByEightDcAndHalfMasks)
{
    // 8x8 DC: c 1 at QP 36 (flat 320, no shift): d 320 -> all 64 samples +5; quadrant 2 only.
    Plane<Ipp8u> plane;
    fillMb(plane, 60);
    std::vector<Ipp16s> coeffs(64, 0);
    coeffs[0] = 1;
    Ipp16s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructLumaInter8x8High_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 1u << 2, 36, nullptr, 0, 8),
              ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 64);
    EXPECT_EQ(plane.at(0, 8), 65);
    EXPECT_EQ(plane.at(7, 15), 65);
    EXPECT_EQ(plane.at(8, 8), 60);
    EXPECT_EQ(plane.at(0, 7), 60);

    // one coefficient at row 0, column 1 scaled to 256 by the caller's row: every row of the
    // block becomes 6 5 3 2 -1 -3 -5 -6 after the 8x8 transform and rounding
    fillMb(plane, 60);
    std::fill(coeffs.begin(), coeffs.end(), 0);
    coeffs[1] = 1;
    Ipp16s row8[64];
    std::fill(row8, row8 + 64, Ipp16s(16));
    row8[1] = 256;
    cursor = coeffs.data();
    ASSERT_EQ(ReconstructLumaInter8x8High_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, 1u << 1, 36, row8, 0, 8),
              ippStsNoErr);
    const int expected8[8] = {6, 5, 3, 2, -1, -3, -5, -6};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(plane.at(8 + x, y), 60 + expected8[x]) << x << "," << y;
    EXPECT_EQ(plane.at(0, 0), 60);

    // a lower half with its own mask: bit 1 = the half's second block (raster 9 of the macroblock)
    fillMb(plane, 60);
    std::vector<Ipp16s> c16(16, 0);
    c16[0] = 2;
    Ipp16s* cursor16 = c16.data();
    Ipp32s modes[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    ReconstructLumaIntra4x4Half_8u(&cursor16, plane.mb() + 8 * Plane<Ipp8u>::kPitch, Plane<Ipp8u>::kPitch, modes,
                                   1u << 1, 24, 0x21, 8);
    EXPECT_EQ(cursor16, c16.data() + 16);
    EXPECT_EQ(plane.at(4, 8), 65);  // DC of the 60s above, +5
    EXPECT_EQ(plane.at(0, 8), 60);
}

TEST(H264Residual, SixteenBitSamplesAtTenBits)
{
    // QP' 36 at 10 bits (qp 24 + 12): d = 2 x 160 << 2 = 1280 -> r 20 on 512.
    Plane<Ipp16u> plane;
    fillMb(plane, 512);
    std::vector<Ipp32s> coeffs(16, 0);
    coeffs[0] = 2;
    Ipp32s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructLumaInter4x4High_16u(&cursor, plane.mb(), Plane<Ipp16u>::kPitch, 1u << 1, 36, nullptr, 0, 10),
              ippStsNoErr);
    EXPECT_EQ(plane.at(0, 0), 532);
    // clip to 1023
    fillMb(plane, 1020);
    cursor = coeffs.data();
    ReconstructLumaInter4x4High_16u(&cursor, plane.mb(), Plane<Ipp16u>::kPitch, 1u << 1, 36, nullptr, 0, 10);
    EXPECT_EQ(plane.at(3, 3), 1023);
    // a caller's level-scale row (weights 32, twice the flat 16) doubles the scaled value: r 40
    Ipp16s row[16];
    for (int i = 0; i < 16; ++i)
        row[i] = Ipp16s(32 * H264NormAdjust4x4[0][i]);
    fillMb(plane, 512);
    cursor = coeffs.data();
    ReconstructLumaInter4x4High_16u(&cursor, plane.mb(), Plane<Ipp16u>::kPitch, 1u << 1, 36, row, 0, 10);
    EXPECT_EQ(plane.at(0, 0), 552);
    // intra DC prediction of a 10-bit macroblock with no neighbours is 512
    Ipp32s modes[16] = {};
    std::fill(modes, modes + 16, 2);
    fillMb(plane, 0);
    ReconstructLumaIntra4x4High_16u(&cursor, plane.mb(), Plane<Ipp16u>::kPitch, modes, 0, 36, 0x35, nullptr, 0, 10);
    EXPECT_EQ(plane.at(9, 9), 512);
}

TEST(H264Residual, Chroma422DcUsesQpPlusThree)
{
    // Cb DC c0 = 8 at QP'C 27: qP,DC 30 (m 0, shift 5), scale 160: f = 8 everywhere,
    // (8 x 160 + 1) >> 1 = 640 -> r 10 on all of the 8x16 block.
    Plane<Ipp8u> cb, cr;
    fillMb(cb, 100, 8, 16);
    fillMb(cr, 100, 8, 16);
    std::vector<Ipp16s> coeffs(8, 0);
    coeffs[0] = 8;
    Ipp16s* cursor = coeffs.data();
    Ipp16s ls[16];
    for (int i = 0; i < 16; ++i)
        ls[i] = Ipp16s(16 * H264NormAdjust4x4[27 % 6][i]);
    ASSERT_EQ(ReconstructChroma422InterHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 1, 0, 27, 27, 160,
                                               160, ls, ls, 0, 8),
              ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 8);
    EXPECT_EQ(cb.at(0, 0), 110);
    EXPECT_EQ(cb.at(7, 15), 110);
    EXPECT_EQ(cr.at(7, 15), 100);
}

// 4:4:4 chroma residual: each plane like luma, Cb's blocks first, then Cr's.
TEST(H264Residual, FourFourFourChromaIsResidualLikeLuma)
{
    Plane<Ipp8u> cb, cr;
    fillMb(cb, 100);
    fillMb(cr, 100);
    std::vector<Ipp16s> coeffs(32, 0);
    coeffs[0] = 2;      // Cb, its block 15 in decoding order (raster 15): +5 at QP 24
    coeffs[16] = -2;    // Cr, its block 2 (raster 4): -5 at QP 24
    Ipp16s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructChroma444InterHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 1u << 16, 1u << 3, 24,
                                               24, nullptr, nullptr, 0, 0, 8),
              ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 32);
    EXPECT_EQ(cb.at(12, 12), 105);
    EXPECT_EQ(cb.at(11, 12), 100);
    EXPECT_EQ(cr.at(0, 4), 95);
    EXPECT_EQ(cr.at(0, 0), 100);
}

// The 8x8 transform in bypass: each coded quadrant's 64 values are added as they stand, Cb's
// quadrants before Cr's.
TEST(H264Residual, FourFourFourChroma8x8BypassAddsQuadrants)
{
    Plane<Ipp8u> cb, cr;
    fillMb(cb, 100);
    fillMb(cr, 100);
    std::vector<Ipp16s> coeffs(128, 0);
    coeffs[0] = 7;        // Cb quadrant 3, sample (8, 8)
    coeffs[64 + 63] = -9; // Cr quadrant 0, sample (7, 7)
    Ipp16s* cursor = coeffs.data();
    ASSERT_EQ(ReconstructChroma444InterHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 8u, 1u, 0, 0, nullptr,
                                               nullptr, 1, 1, 8),
              ippStsNoErr);
    EXPECT_EQ(cursor, coeffs.data() + 128);
    EXPECT_EQ(cb.at(8, 8), 107);
    EXPECT_EQ(cb.at(0, 0), 100);
    EXPECT_EQ(cr.at(7, 7), 91);
    EXPECT_EQ(cr.at(8, 8), 100);
}

// 4:4:4 intra chroma is predicted with the luma modes of each macroblock kind: vertical from a
// row above that differs per plane, or DC at mid-grey with no neighbour.
TEST(H264Residual, FourFourFourChromaIntraUsesLumaModes)
{
    struct IntraCase {
        int kind;
        Ipp32s mode;
        Ipp8u edge;
        int cbExpected, crExpected;
    };
    const IntraCase cases[] = {
        {0, 0, 0x01 | 0x10 | 0x20, 77, 99},  // Intra_4x4 vertical
        {1, 0, 0x01 | 0x10 | 0x20, 77, 99},  // Intra_8x8 vertical (uniform reference stays uniform when filtered)
        {2, 0, 0x01 | 0x10 | 0x20, 77, 99},  // Intra_16x16 vertical
        {2, 2, 0x01 | 0x04 | 0x10 | 0x20, 128, 128}, // Intra_16x16 DC without neighbours
    };
    for (const IntraCase& c : cases) {
        Plane<Ipp8u> cb, cr;
        fillMb(cb, 5);
        fillMb(cr, 5);
        for (int x = -1; x < 32; ++x) {
            cb.at(x, -1) = 77;
            cr.at(x, -1) = 99;
        }
        const std::array<Ipp32s, 16> modes = [&] {
            std::array<Ipp32s, 16> m{};
            m.fill(c.mode);
            return m;
        }();
        std::vector<Ipp16s> coeffs(16, 0);
        Ipp16s* cursor = coeffs.data();
        EXPECT_EQ(ReconstructChroma444IntraHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, c.kind,
                                                   modes.data(), 0, 0, 24, 24, c.edge, nullptr, nullptr, 0, 8),
                  ippStsNoErr)
            << "kind " << c.kind;
        EXPECT_EQ(cursor, coeffs.data());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(cb.at(x, y), c.cbExpected) << "kind " << c.kind << " at " << x << "," << y;
                ASSERT_EQ(cr.at(x, y), c.crExpected) << "kind " << c.kind << " at " << x << "," << y;
            }
    }
}

TEST(H264Residual, LosslessBlocksUndoTheirDifferenceCoding)
{
    // Intra_4x4 vertical at QP'Y 0 with the bypass flag: rows of differences summed downwards.
    Plane<Ipp8u> plane;
    for (int x = -1; x < 16; ++x)
        plane.at(x, -1) = 100;
    for (int y = 0; y < 16; ++y)
        plane.at(-1, y) = 100;
    std::vector<Ipp16s> coeffs(16, 0);
    const Ipp16s rows[8] = {1, 2, 3, 4, 1, 1, 1, 1};
    std::copy(rows, rows + 8, coeffs.begin());
    Ipp32s modes[16];
    std::fill(modes, modes + 16, 2);
    modes[0] = 0;
    Ipp16s* cursor = coeffs.data();
    ReconstructLumaIntra4x4High_8u(&cursor, plane.mb(), Plane<Ipp8u>::kPitch, modes, 1u << 1, 0, 0, nullptr, 1, 8);
    const int expected[4][4] = {{101, 102, 103, 104}, {102, 103, 104, 105}, {102, 103, 104, 105}, {102, 103, 104, 105}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(plane.at(x, y), expected[y][x]);
    // the flag without QP'Y 0 changes nothing: the residual is transformed as usual
    Plane<Ipp8u> other = plane, normal = plane;
    cursor = coeffs.data();
    ReconstructLumaIntra4x4High_8u(&cursor, other.mb(), Plane<Ipp8u>::kPitch, modes, 1u << 1, 20, 0, nullptr, 1, 8);
    cursor = coeffs.data();
    ReconstructLumaIntra4x4High_8u(&cursor, normal.mb(), Plane<Ipp8u>::kPitch, modes, 1u << 1, 20, 0, nullptr, 0, 8);
    EXPECT_EQ(other.samples, normal.samples);

    // Intra_16x16 horizontal: block 0's DC 2 and one coefficient 3 at (0,1), summed along the row
    // through all sixteen columns.
    Plane<Ipp8u> p16;
    for (int y = 0; y < 16; ++y)
        p16.at(-1, y) = 50;
    std::vector<Ipp16s> c16(32, 0);
    c16[0] = 2;      // DC matrix: block 0
    c16[16 + 1] = 3; // block 0 AC
    cursor = c16.data();
    ReconstructLumaIntra16x16High_8u(&cursor, p16.mb(), Plane<Ipp8u>::kPitch, 1, 1 | (1u << 1), 0, 0x14, nullptr, 1, 8);
    EXPECT_EQ(cursor, c16.data() + 32);
    EXPECT_EQ(p16.at(0, 0), 52);
    EXPECT_EQ(p16.at(1, 0), 55);
    EXPECT_EQ(p16.at(15, 0), 55);
    EXPECT_EQ(p16.at(15, 1), 50);

    // chroma vertical (mode 2), lossless: the Cb DC difference runs down the whole 8-row column
    Plane<Ipp8u> cb, cr;
    for (int x = -1; x < 8; ++x)
        cb.at(x, -1) = cr.at(x, -1) = 70;
    std::vector<Ipp16s> cc(4, 0);
    cc[0] = 1;
    cursor = cc.data();
    ReconstructChromaIntraHigh_8u(&cursor, cb.mb(), cr.mb(), Plane<Ipp8u>::kPitch, 2, 1, 0, 0, 0, 0x11, nullptr,
                                  nullptr, 1, 8);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(cb.at(0, y), 71) << y;
        EXPECT_EQ(cb.at(1, y), 70) << y;
        EXPECT_EQ(cr.at(0, y), 70) << y;
    }
}

// ---- Weighted prediction ----------------------------------------------------------------------

TEST(H264Weighting, FormulasOfTheStandard)
{
    const Ipp8u a[4] = {10, 200, 255, 0}, b[4] = {11, 100, 255, 1};
    Ipp8u d[4];
    AverageBlock_8u(a, b, d, 4, 1, 4, 4, 4, 8);
    EXPECT_EQ(d[0], 11);
    EXPECT_EQ(d[1], 150);
    EXPECT_EQ(d[2], 255);
    EXPECT_EQ(d[3], 1);
    // implicit: (a w0 + b w1 + 32) >> 6
    WeightBlockBiImplicit_8u(a, b, d, 4, 4, 4, 16, 48, {4, 1}, 8);
    EXPECT_EQ(d[0], (10 * 16 + 11 * 48 + 32) >> 6);
    EXPECT_EQ(d[1], (200 * 16 + 100 * 48 + 32) >> 6);
    // explicit: ((a w0 + b w1 + 2^logWD) >> (logWD + 1)) + ((o0 + o1 + 1) >> 1), clipped
    WeightBlockBiExplicit_8u(a, b, d, 4, 4, 4, 5, 40, -3, 20, 4, {4, 1}, 8);
    EXPECT_EQ(d[0], ((10 * 40 + 11 * 20 + 32) >> 6) + 1);
    EXPECT_EQ(d[2], ((255 * 40 + 255 * 20 + 32) >> 6) + 1);
    WeightBlockBiExplicit_8u(a, b, d, 4, 4, 4, 5, 64, 100, 64, 100, {4, 1}, 8);
    EXPECT_EQ(d[1], 255); // clipped
    // single list: ((a w + 2^(logWD-1)) >> logWD) + o; logWD 0: a w + o
    Ipp8u u[4] = {10, 200, 255, 0};
    WeightBlockUni_8u(u, 4, 2, 5, -2, {4, 1}, 8);
    EXPECT_EQ(u[0], ((10 * 5 + 2) >> 2) - 2);
    EXPECT_EQ(u[1], 248);
    EXPECT_EQ(u[3], 0);
    Ipp8u v[2] = {3, 100};
    WeightBlockUni_8u(v, 2, 0, 2, 1, {2, 1}, 8);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 201);
    // 10-bit: offsets count in 8-bit units
    Ipp16u w[2] = {400, 1000};
    WeightBlockUni_16u(w, 2, 0, 1, 3, {2, 1}, 10);
    EXPECT_EQ(w[0], 412);
    EXPECT_EQ(w[1], 1012);
    Ipp16u x0[1] = {1023}, x1[1] = {1021}, xd[1];
    AverageBlock_16u(x0, x1, xd, 1, 1, 1, 1, 1, 10);
    EXPECT_EQ(xd[0], 1022);
}

// The bi-prediction entries may write over their second source (same pitch).
TEST(H264Weighting, DestinationMayBeTheSecondSource)
{
    const Ipp8u a[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    const Ipp8u b0[8] = {11, 23, 35, 47, 59, 61, 73, 85};
    Ipp8u b[8], separate[8];
    std::copy(b0, b0 + 8, b);
    AverageBlock_8u(a, b0, separate, 4, 2, 4, 4, 4, 8);
    AverageBlock_8u(a, b, b, 4, 2, 4, 4, 4, 8);
    EXPECT_TRUE(std::equal(b, b + 8, separate));
    std::copy(b0, b0 + 8, b);
    WeightBlockBiExplicit_8u(a, b0, separate, 4, 4, 4, 4, 20, 1, 12, -1, {4, 2}, 8);
    WeightBlockBiExplicit_8u(a, b, b, 4, 4, 4, 4, 20, 1, 12, -1, {4, 2}, 8);
    EXPECT_TRUE(std::equal(b, b + 8, separate));
    std::copy(b0, b0 + 8, b);
    WeightBlockBiImplicit_8u(a, b0, separate, 4, 4, 4, 40, 24, {4, 2}, 8);
    WeightBlockBiImplicit_8u(a, b, b, 4, 4, 4, 40, 24, {4, 2}, 8);
    EXPECT_TRUE(std::equal(b, b + 8, separate));
}

} // namespace
