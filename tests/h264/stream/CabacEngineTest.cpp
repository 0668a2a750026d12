// The CABAC decoder against a small encoder written from the standard's encoding process:
// whatever sequence of context-coded, bypass and terminating bins is encoded decodes back,
// the contexts end in the same states, and the reader stands after the last bit afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "tests/h264/stream/StreamHelpers.h"
#include "tests/h264/support/CabacEncoder.h"
#include "umc/h264/mb/CabacSyntax.h"

namespace {

using h264_test::CabacEncoder;

// Encodes bins with a test CABAC encoder, decodes them with the H.264 reader and checks that
// values, context states and bit position agree. The engine test does this for pseudo-random
// Symbol sequences, the block test for whole residual blocks, where WriteBlock mirrors the syntax
// that ResidualBlock reads. Encoder and decoder hold separate context arrays, which must start
// from equal states and pass through the same bins in the same order. A terminating bin of 1
// closes each arithmetic-coded part.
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
            // Of ten remainders, seven give a context-coded bin, two a bypass bin and one a
            // terminating bin. The last is fixed to 0 below, since a 1 would end the arithmetic
            // code in mid-sequence.
            const int kind = r % 10 < 7 ? 0 : (r % 10 < 9 ? 1 : 2);
            const uint32_t ctx = next() % 8;
            // Skewed bins so that states climb and fall.
            const uint32_t bin = kind == 2 ? 0 : (next() % 8 < (ctx < 4 ? 1u : 5u) ? 1 : 0);
            symbols.push_back({kind, ctx, bin});
        }
        h264_test::BitWriter w;
        w.Bits(0x5, 3); // plain bits before the slice data
        // Five zero bits fill the first byte. The reader is started with only the three plain bits
        // read, so StartArithmeticDecoding has to pass this padding itself.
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
        // Computed afresh, because Decision has moved encContexts on from the start states by now.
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
        // Comes out right only if the reader stands on the byte boundary after the last
        // arithmetic-coded bit.
        EXPECT_EQ(u.reader.GetBits(8), 0xA5u);
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(u.reader.Contexts()[c], encContexts[c]);
    }
}

TEST(H264Cabac, ContextStates)
{
    // A state is twice the probability index plus the more probable bin. Here (0 * 26 >> 4) + 41 =
    // 41 is below 64, so the index is 63 - 41 = 22, the bin is 0 and the state 44.
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(0, 41, 26), 44);
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(20, -15, 51), 30);
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(20, 100, 51), 125); // clipped to 126
    EXPECT_EQ(UMC::H264Bitstream::ComputeContextState(-28, 127, -6), UMC::H264Bitstream::ComputeContextState(-28, 127, 0));
}

// One block written by the rules of the residual syntax (significance map, then each level's
// unary prefix, Exp-Golomb suffix and sign in reverse scan order), read back by the decoder's
// block reader with an identity scan.
struct BlockCase {
    const char* name;
    int category;   // 1 Intra16x16 AC, 2 luma 4x4, 3 chroma DC, 4 chroma AC
    int numC8x8;    // chroma DC: 1 for 4:2:0 (4 coefficients), 2 for 4:2:2 (8)
    bool field;
    // In scan order. At least one must be non-zero, because WriteBlock writes no coded-block flag
    // and its syntax cannot express an empty block.
    std::vector<int32_t> coeffs;
};

// Indexes ctx by the standard's absolute context numbers and updates it in place, so a second call
// continues from the states the first one left.
void WriteBlock(CabacEncoder& enc, uint8_t* ctx, const BlockCase& c)
{
    static constexpr int kOffset[] = {0, 15, 29, 44, 47};
    static constexpr int kLevelOffset[] = {0, 10, 20, 30, 39};
    const int count = static_cast<int>(c.coeffs.size());
    int last = 0;
    for (int i = 0; i < count; ++i)
        if (c.coeffs[i])
            last = i;
    // The final position gets no flags: if no earlier coefficient was marked last, the decoder
    // infers that it is non-zero. "last position only" thus writes fifteen zero flags and nothing
    // for position 15.
    for (int i = 0; i < count - 1; ++i) {
        // Chroma DC shares contexts between positions: with numC8x8 = 2, positions 0 to 6 use
        // increments 0, 0, 1, 1, 2, 2, 2.
        const int inc = c.category == 3 ? std::min(i / c.numC8x8, 2) : i;
        const bool nz = c.coeffs[i] != 0;
        enc.Decision(ctx[(c.field ? 277 : 105) + kOffset[c.category] + inc], nz ? 1 : 0);
        if (nz) {
            enc.Decision(ctx[(c.field ? 338 : 166) + kOffset[c.category] + inc], i == last ? 1 : 0);
            if (i == last)
                break;
        }
    }
    const int base = 227 + kLevelOffset[c.category];
    int equal1 = 0, greater1 = 0;
    for (int i = last; i >= 0; --i) {
        const int32_t v = c.coeffs[i];
        if (!v)
            continue;
        const int32_t minus1 = std::abs(v) - 1;
        // Until a level above one is met, the context follows the count of ones so far, capped at
        // 4; afterwards it stays at 0. For {2, -1, 9, 1}, read backwards, the increments are 1, 2,
        // 0, 0.
        enc.Decision(ctx[base + (greater1 ? 0 : std::min(4, 1 + equal1))], minus1 > 0 ? 1 : 0);
        if (minus1 > 0) {
            const int inc = 5 + std::min(4 - (c.category == 3 ? 1 : 0), greater1);
            // With the bin above, the prefix has at most 14 bins. A minus1 of 13 ends in a zero;
            // 14 or more gives fourteen ones and no closing zero, which announces the suffix.
            for (int k = 1; k < 14; ++k) {
                enc.Decision(ctx[base + inc], minus1 > k ? 1 : 0);
                if (minus1 <= k)
                    break;
            }
            // Level 15 leaves a rest of 0 and writes just 0; level 17 leaves 2 and writes 1, 0, 1.
            if (minus1 >= 14) { // Exp-Golomb (k = 0) suffix of minus1 - 14
                int32_t rest = minus1 - 14;
                int k = 0;
                while (rest >= (1 << k)) {
                    enc.Bypass(1);
                    rest -= 1 << k;
                    ++k;
                }
                enc.Bypass(0);
                while (k--)
                    enc.Bypass(static_cast<uint32_t>(rest >> k) & 1u);
            }
            ++greater1;
        } else {
            ++equal1;
        }
        enc.Bypass(v < 0 ? 1 : 0);
    }
}

TEST(H264Cabac, ResidualBlocksDecodeWhatTheEncoderWrote)
{
    const BlockCase cases[] = {
        {"ones and twos", 2, 1, false, {1, -1, 0, 2, 1, 0, 0, -2, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"last position only", 2, 1, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3}},
        {"first position only", 2, 1, true, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"all sixteen", 2, 1, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -15, 16}},
        {"prefix limits", 2, 1, false, {14, -15, 16, 17, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"long suffixes", 2, 1, true, {1000, 0, -4097, 70000, -131086, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"many levels above one", 1, 1, false, {3, 3, 3, 3, 3, 3, -2, 1, 1, 1, 0, 0, 0, 0, 1}},
        {"chroma AC", 4, 1, true, {0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 5}},
        {"chroma DC 4:2:0", 3, 1, false, {2, -1, 9, 1}},
        {"chroma DC 4:2:2", 3, 2, false, {0, 1, 0, 3, -20, 1, 1, 0}},
        {"chroma DC 4:2:2 to the end", 3, 2, true, {1, 1, 1, 1, 1, 1, 2, -2}},
        {"chroma DC 4:2:2 many above one", 3, 2, false, {3, -4, 5, 2, 2, 7, 1, 2}},
    };
    static constexpr int32_t kIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (const BlockCase& c : cases) {
        uint8_t encContexts[1024];
        for (int i = 0; i < 1024; ++i)
            encContexts[i] = UMC::H264Bitstream::ComputeContextState((i * 7) % 40 - 20, 30 + (i * 13) % 60, 28);
        // Kept before encoding, because WriteBlock changes encContexts and the decoder needs the
        // start states.
        uint8_t initial[1024];
        std::copy(std::begin(encContexts), std::end(encContexts), initial);
        h264_test::BitWriter w;
        CabacEncoder enc(w);
        // Two blocks in a row, so that the contexts carried from the first matter for the second.
        WriteBlock(enc, encContexts, c);
        WriteBlock(enc, encContexts, c);
        enc.Terminate(1);
        w.AlignZero();

        h264_test::PackedUnit u(w.Data());
        u.reader.StartArithmeticDecoding();
        std::copy(std::begin(initial), std::end(initial), u.reader.Contexts());
        const int count = static_cast<int>(c.coeffs.size());
        const int nonZero = static_cast<int>(std::count_if(c.coeffs.begin(), c.coeffs.end(), [](int32_t v) { return v != 0; }));
        for (int round = 0; round < 2; ++round) {
            std::vector<int32_t> out(static_cast<size_t>(count), 0);
            EXPECT_EQ(UMC::cabac::ResidualBlock(&u.reader, out.data(), kIdentity, 0, count, c.category, c.field, c.numC8x8),
                      nonZero)
                << c.name;
            EXPECT_EQ(out, c.coeffs) << c.name << " round " << round;
        }
        // Reading the end bin here shows that the two blocks consumed exactly the bins written for
        // them.
        EXPECT_EQ(u.reader.DecodeFinalBinCABAC(), 1u) << c.name;
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(u.reader.Contexts()[i], encContexts[i]) << c.name << " context " << i;
    }
}

} // namespace
