// The fast forms of the H.263 primitives give the same samples as the reference forms,
// on random pictures, vectors and rounding types.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"

namespace {

constexpr int kPitch = 64;

struct Plane {
    std::vector<Ipp8u> data = std::vector<Ipp8u>(kPitch * 64);
    Ipp8u* At(int x, int y) { return data.data() + y * kPitch + x; }
};

Plane RandomPlane(std::mt19937& rng, bool smooth)
{
    Plane p;
    for (size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = static_cast<Ipp8u>(smooth ? 100 + (rng() % 24) : rng() % 256);
    return p;
}

TEST(H263Primitives, OverlappedCompensationMatchesReference)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        const Plane ref = RandomPlane(rng, false);
        auto v = [&]() { return IppMotionVector{static_cast<Ipp16s>(int(rng() % 33) - 16), static_cast<Ipp16s>(int(rng() % 33) - 16)}; };
        const IppMotionVector own = v(), l = v(), r = v(), a = v(), b = v();
        const int rounding = static_cast<int>(rng() & 1);
        Plane x, y;
        const Ipp8u* src = ref.data.data() + 24 * kPitch + 24;
        ippiOBMC8x8_8u(src, kPitch, x.At(8, 8), kPitch, own, l, r, a, b, rounding, false);
        ippiOBMC8x8_H263_8u(src, kPitch, y.At(8, 8), kPitch, own, l, r, a, b, rounding);
        ASSERT_EQ(x.data, y.data) << "case " << n;
    }
}

TEST(H263Primitives, EdgeFiltersMatchReference)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 4000; ++n) {
        const Plane p = RandomPlane(rng, (n & 1) != 0);
        const int quant = 1 + static_cast<int>(rng() % 31);
        Plane a = p, b = p;
        ippiFilterDeblockingHorEdge_H263_8u_C1IR(a.At(8, 8), kPitch, quant);
        ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(b.At(8, 8), kPitch, quant);
        ASSERT_EQ(a.data, b.data) << "horizontal, case " << n;
        ippiFilterDeblockingVerEdge_H263_8u_C1IR(a.At(8, 8), kPitch, quant);
        ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(b.At(8, 8), kPitch, quant);
        ASSERT_EQ(a.data, b.data) << "vertical, case " << n;
    }
}

TEST(H263Primitives, BlockCopiesAndResidualsMatchReference)
{
    std::mt19937 rng(13);
    for (int n = 0; n < 2000; ++n) {
        const Plane p = RandomPlane(rng, false);
        const int size = (n & 1) ? 16 : 8, mode = static_cast<int>(rng() % 4), rounding = static_cast<int>(rng() & 1);
        Plane a, b;
        ippiCopyHalfpel_8u(p.data.data() + 9 * kPitch + 7, kPitch, a.At(0, 0), kPitch, size, size, mode, rounding);
        ippiCopyHalfpel_H263_8u(p.data.data() + 9 * kPitch + 7, kPitch, b.At(0, 0), kPitch, size, size, mode, rounding);
        ASSERT_EQ(a.data, b.data) << "half-sample copy, case " << n;
        Ipp16s residual[64];
        for (Ipp16s& r : residual)
            r = static_cast<Ipp16s>(int(rng() % 1024) - 512);
        ippiAddResidual_8u(residual, 8, a.At(3, 5), kPitch, 8, 8);
        ippiAddResidual8x8_H263_8u(residual, b.At(3, 5), kPitch);
        ASSERT_EQ(a.data, b.data) << "residual, case " << n;
    }
}

} // namespace
