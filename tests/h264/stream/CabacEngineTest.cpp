// The CABAC decoder against a small encoder written from the standard's encoding process:
// whatever sequence of context-coded, bypass and terminating bins is encoded decodes back,
// the contexts end in the same states, and the reader stands after the last bit afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/h264/stream/StreamHelpers.h"
#include "tests/h264/support/CabacEncoder.h"

namespace {

using h264_test::CabacEncoder;

struct Symbol {
    int kind; // 0 context-coded, 1 bypass, 2 terminate (0)
    uint32_t ctx;
    uint32_t bin;
};

TEST(H264Cabac, DecodesWhatTheStandardEncoderWrote)
{
    for (uint32_t seed : {1u, 7u, 12345u}) {
        std::vector<Symbol> symbols;
        uint32_t s = seed;
        auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return s >> 8;
        };
        for (int i = 0; i < 3000; ++i) {
            const uint32_t r = next();
            const int kind = r % 10 < 7 ? 0 : (r % 10 < 9 ? 1 : 2);
            const uint32_t ctx = next() % 8;
            // Skewed bins so that states climb and fall.
            const uint32_t bin = kind == 2 ? 0 : (next() % 8 < (ctx < 4 ? 1u : 5u) ? 1 : 0);
            symbols.push_back({kind, ctx, bin});
        }
        h264_test::BitWriter w;
        w.Bits(0x5, 3); // plain bits before the slice data
        w.AlignZero();
        uint8_t encContexts[8];
        for (int c = 0; c < 8; ++c)
            encContexts[c] = UMC::H264Bitstream::ComputeContextState(c * 5 - 20, 40 + c * 7, 30);
        CabacEncoder enc(w);
        for (const Symbol& sym : symbols) {
            if (sym.kind == 0)
                enc.Decision(encContexts[sym.ctx], sym.bin);
            else if (sym.kind == 1)
                enc.Bypass(sym.bin);
            else
                enc.Terminate(0);
        }
        enc.Terminate(1);
        w.AlignZero();
        w.Bits(0xA5, 8); // plain data after the arithmetic-coded part (as PCM samples follow)

        h264_test::PackedUnit u(w.Data());
        EXPECT_EQ(u.reader.GetBits(3), 0x5u);
        u.reader.StartArithmeticDecoding();
        for (int c = 0; c < 8; ++c)
            u.reader.Contexts()[c] = UMC::H264Bitstream::ComputeContextState(c * 5 - 20, 40 + c * 7, 30);
        for (size_t i = 0; i < symbols.size(); ++i) {
            const Symbol& sym = symbols[i];
            const uint32_t bin = sym.kind == 0   ? u.reader.DecodeSingleBinCABAC(sym.ctx)
                                 : sym.kind == 1 ? u.reader.DecodeBypassCABAC()
                                                 : u.reader.DecodeFinalBinCABAC();
            ASSERT_EQ(bin, sym.bin) << "symbol " << i << " seed " << seed;
        }
        EXPECT_EQ(u.reader.DecodeFinalBinCABAC(), 1u);
        u.reader.FinishArithmeticDecoding();
        EXPECT_EQ(u.reader.GetBits(8), 0xA5u);
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(u.reader.Contexts()[c], encContexts[c]);
    }
}

TEST(H264Cabac, ContextStatesAndLevels)
{
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(0, 41, 26), 44);
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(20, -15, 51), 30);
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(20, 100, 51), 125); // clipped to 126
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(-28, 127, -6), UMC::H264Bitstream::ComputeContextState(-28, 127, 0));

    // Levels: unary prefix through context bins, then the bypass Exp-Golomb suffix and the sign.
    struct Case {
        int prefixOnes;          // ones after the first 1 bin (13 = all fourteen prefix bins 1)
        std::vector<uint32_t> suffix;
        int sign;
        int expected;
    };
    const Case cases[] = {{0, {}, 0, 2},   {3, {}, 1, -5},         {13, {0}, 0, 15},
                          {13, {1, 0, 0}, 0, 16}, {13, {1, 1, 0, 0, 1}, 1, -19}};
    for (const Case& c : cases) {
        h264_test::BitWriter w;
        uint8_t ctx[16];
        for (auto& v : ctx)
            v = 62; // pStateIdx 31, valMPS 0
        CabacEncoder enc(w);
        enc.Decision(ctx[1], 1);
        for (int i = 0; i < c.prefixOnes; ++i)
            enc.Decision(ctx[5], 1);
        if (c.prefixOnes < 13)
            enc.Decision(ctx[5], 0);
        for (uint32_t b : c.suffix)
            enc.Bypass(b);
        enc.Bypass(static_cast<uint32_t>(c.sign));
        enc.Terminate(1);
        w.AlignZero();
        h264_test::PackedUnit u(w.Data());
        u.reader.StartArithmeticDecoding();
        for (int i = 0; i < 16; ++i)
            u.reader.Contexts()[i] = 62;
        EXPECT_EQ(u.reader.DecodeFirstCoeffLevelCABAC(0), c.expected);
    }
}

} // namespace
