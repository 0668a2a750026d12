// The fast forms of the H.263 primitives give the same samples as the reference forms,
// on random pictures, vectors and rounding types; the escaped coefficient levels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"
#include "tests/h263/H263Writer.h"

namespace {

// Row length of every test plane; with 64 rows a plane holds 4096 samples, and the block positions
// in the tests leave room around each block.
constexpr int kPitch = 64;

struct Plane {
    // Starts zeroed, so two fresh planes are equal. The tests compare whole planes rather than
    // blocks, and a stray write beside the block by only one of the two forms also fails.
    std::vector<Ipp8u> data = std::vector<Ipp8u>(kPitch * 64);
    // No bounds check: x and y must stay within 0..63.
    Ipp8u* At(int x, int y) { return data.data() + y * kPitch + x; }
};

// Smooth planes hold 100..123, so neighbours differ by 23 at most, the small steps a deblocking
// filter acts on; the others use the full 0..255 range.
Plane RandomPlane(std::mt19937& rng, bool smooth)
{
    Plane p;
    for (size_t i = 0; i < p.data.size(); ++i)
        p.data[i] = static_cast<Ipp8u>(smooth ? 100 + (rng() % 24) : rng() % 256);
    return p;
}

TEST(H263Primitives, OverlappedCompensationMatchesReference)
{
    // A fixed seed makes the sequence repeatable, so a reported case number leads back to the same
    // input.
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        const Plane ref = RandomPlane(rng, false);
        // The cast to int comes before the subtraction because rng() is unsigned and would wrap
        // below zero. Components run from -16 to 16, which in half samples is 8 whole ones: the
        // block at 24..31 reads no further than 16..39 of the plane.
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
        // 1..31, the whole range of the H.263 quantiser.
        const int quant = 1 + static_cast<int>(rng() % 31);
        Plane a = p, b = p;
        ippiFilterDeblockingHorEdge_H263_8u_C1IR(a.At(8, 8), kPitch, quant);
        ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(b.At(8, 8), kPitch, quant);
        ASSERT_EQ(a.data, b.data) << "horizontal, case " << n;
        // Runs on the output of the horizontal filter; the assertion above guarantees that both
        // forms start from the same samples here.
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
        // Residuals of -512..511 added to samples of 0..255 often leave the 8-bit range at both
        // ends, so the treatment of such sums is compared too.
        for (Ipp16s& r : residual)
            r = static_cast<Ipp16s>(int(rng() % 1024) - 512);
        // Adds onto the copied block at an unaligned position. With size 8 the residual area,
        // columns 3..10 and rows 5..12, also reaches samples that are still zero.
        ippiAddResidual_8u(residual, 8, a.At(3, 5), kPitch, 8, 8);
        ippiAddResidual8x8_H263_8u(residual, b.At(3, 5), kPitch);
        ASSERT_EQ(a.data, b.data) << "residual, case " << n;
    }
}

// One escaped event (last, run 0) and what it decodes to: the 8-bit level -128 is no level
// of its own; with modified quantisation it announces the extended level (five low bits,
// then six high bits with the sign), where every value of -1024..1023 but 0 is a level.
struct EscapeCase {
    const char* name;
    bool modifiedQuant;
    int level8;   // the 8-bit level field
    int extended; // the extended level written after -128 (modified quantisation)
    bool valid;
    // Read only when valid is true; the 0 in the other rows is a filler.
    int expected;
};

const EscapeCase kEscapes[] = {
    {"plain_127", false, 127, 0, true, 127},
    {"plain_minus_127", false, -127, 0, true, -127},
    {"plain_minus_128_is_no_code", false, -128, 0, false, 0},
    {"plain_zero_is_no_code", false, 0, 0, false, 0},
    {"extended_minus_128", true, -128, -128, true, -128},
    {"extended_128", true, -128, 128, true, 128},
    {"extended_minus_96", true, -128, -96, true, -96},
    {"extended_minus_1024", true, -128, -1024, true, -1024},
    {"extended_1023", true, -128, 1023, true, 1023},
    {"extended_200", true, -128, 200, true, 200},
    {"extended_zero_is_no_code", true, -128, 0, false, 0},
    {"modified_short_5", true, 5, 0, true, 5},
};

TEST(H263Primitives, EscapedLevels)
{
    for (const EscapeCase& c : kEscapes) {
        h263test::BitWriter w;
        w.Code("0000011"); // escape
        w.Put(1, 1);       // last
        w.Put(0, 6);       // run
        // The mask keeps the two's complement byte: -127 is written as 0x81, -128 as 0x80.
        w.Put(static_cast<uint32_t>(c.level8) & 0xFF, 8);
        if (c.level8 == -128 && c.modifiedQuant) {
            // 200 is written as 8 then 6 (6 * 32 + 8); -96 as 0 then 61, which is -3 in six signed
            // bits (-3 * 32 + 0).
            w.Put(static_cast<uint32_t>(c.extended) & 31, 5);
            w.Put(static_cast<uint32_t>(c.extended >> 5) & 63, 6);
        }
        // Zero bits after the event keep the data from ending right at its last bit.
        w.Put(0, 16);
        const std::vector<uint8_t> bytes = w.Bytes();
        // An escaped event spells out its level, so the same result is expected with either table.
        for (const bool intraTable : {false, true}) {
            IppBitReader bs{bytes.data(), 0, bytes.data() + bytes.size()};
            IppH263CoefOptions opt;
            opt.modifiedQuant = c.modifiedQuant;
            opt.intraTable = intraTable;
            Ipp16s levels[64];
            // Starts at a value no case expects, so a decoder that never sets it fails. Run 0 puts
            // the single level at index 0, hence last must become 0.
            int last = -1;
            const IppStatus st = ippiDecodeLevels_H263(bs, levels, &last, 0, opt);
            // Also requires an error for the invalid rows; levels is uninitialised and is
            // therefore examined only after a valid decode.
            ASSERT_EQ(st == ippStsNoErr, c.valid) << c.name;
            if (c.valid) {
                EXPECT_EQ(last, 0) << c.name;
                EXPECT_EQ(levels[0], c.expected) << c.name;
            }
        }
    }
}

} // namespace
