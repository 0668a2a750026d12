// The decoder's code tables, block decoding rules and its reconstruction primitives.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingMpeg2.h"
#include "platform/ipp/VideoCodingTransform.h"
#include "tests/mpeg2/Mpeg2Writer.h"
#include "umc/mpeg2/Mpeg2Block.h"
#include "umc/mpeg2/Mpeg2Vlc.h"

using namespace UMC;

namespace {

// Owns one built table for the length of a scope, so it is freed even when an ASSERT leaves the
// test early. A failed build is recorded by EXPECT and does not stop the test.
struct Table {
    MPEG2VlcTable t;
    Table(const int* list, int bits) { EXPECT_EQ(BuildVlcTable(list, bits, &t), 0); }
    ~Table() { FreeVlcTable(&t); }
};

// Decodes a code written MSB first (with padding) through the table.
int Decode(const MPEG2VlcTable& t, uint32_t code, int length, int* consumed)
{
    std::vector<uint8_t> buffer(16, 0);
    // Moves the code to the top of the 32-bit word: 0b011 with length 3 becomes 0x60000000, so the
    // first byte is 0x60. The length must be 1 to 32, as a shift by 32 is undefined.
    const uint32_t aligned = code << (32 - length);
    for (int i = 0; i < 4; ++i)
        buffer[i] = static_cast<uint8_t>(aligned >> (24 - 8 * i));
    MPEG2SliceContext c;
    c.bitPtr = buffer.data();
    c.bitOffset = 0;
    // The reader may move both the byte pointer and the bit offset. Joined as bytes * 8 + offset,
    // an 11-bit code counts as 11 however the two are split.
    const int v = VlcDecode(c, t);
    *consumed = static_cast<int>(c.bitPtr - buffer.data()) * 8 + c.bitOffset;
    return v;
}

TEST(Mpeg2Vlc, TablesDecodeTheirEdgeCodes)
{
    Table increment(kMbAddressIncrementCodes, 5), pTypes(kMbTypePCodes, 0), cbp(kCodedBlockPatternCodes, 5),
        motion(kMotionCodeCodes, 5);
    struct Row {
        const MPEG2VlcTable* table;
        uint32_t code;
        int length;
        int value;   // -1000: no code
        // Zero for the rows without a code: a failed lookup must leave the position where it was.
        int consumed;
    };
    // The rows cover short codes, codes longer than the five first-level bits and patterns that
    // match nothing. In the motion rows the last bit of the code is the sign, so 011 gives -1 and
    // 0000110 gives 4.
    const Row rows[] = {
        {&increment.t, 0b1, 1, 1, 1},
        {&increment.t, 0b00000011000, 11, 33, 11},
        {&increment.t, 0b00000001000, 11, -1, 11},      // the escape decodes as -1
        {&increment.t, 0b00000001111, 11, -1000, 0},    // stuffing has no code here
        {&pTypes.t, 0b000000, 6, -1000, 0},
        {&pTypes.t, 0b00010, 5, 26, 5},
        {&cbp.t, 0b000000001, 9, 0, 9},                 // pattern 0 through the second level
        {&cbp.t, 0b111, 3, 60, 3},
        {&cbp.t, 0b000000010, 9, 39, 9},
        {&motion.t, 0b00000011001, 11, -16, 11},
        {&motion.t, 0b011, 3, -1, 3},
        {&motion.t, 0b0000110, 7, 4, 7},
    };
    for (const Row& r : rows) {
        int consumed = -1;
        // On a failure the code is printed in decimal, so 0b011 shows up as 3.
        EXPECT_EQ(Decode(*r.table, r.code, r.length, &consumed), r.value) << r.code;
        EXPECT_EQ(consumed, r.consumed) << r.code;
    }
    // The one-bit code '1' covers the five-bit indexes 10000 to 11111, and this is the lowest of
    // them. Its value and its length are both 1, which packs to 257.
    EXPECT_EQ(increment.t.level1[0b10000], 1 | (1 << 8));
}

TEST(Mpeg2Vlc, InterleavedLongCodesCannotBeSplit)
{
    // Long codes on both sides of a short one.
    const int list[] = {4, 0, 0, 1, 0b010, 1, 2, 0b0000, 2, 0b1111, 3};
    MPEG2VlcTable t;
    // The list gives the longest length, 4, then for each length a count with its code and value
    // pairs. With three first-level bits, 0000 and 1111 fall under the prefixes 000 and 111, with
    // the short code 010 between them, and the build must refuse this with -2.
    EXPECT_EQ(BuildVlcTable(list, 3, &t), -2);
    FreeVlcTable(&t);
}

// Block rules on hand-written bits.
struct BlockCase {
    const char* name;
    // Pairs of value and bit count, written in this order.
    std::vector<std::pair<uint32_t, int>> bits;
    int q;
    int expectedStatus;
    // The first and last coefficients expected after dequantisation; the other 62 are zero. Both
    // are ignored when an error status is expected.
    int16_t expectedF0;
    int16_t expectedF63;
};

TEST(Mpeg2Block, InterBlockRules)
{
    MPEG2InterBlockSpec spec;
    // A null matrix selects the default, flat 16 for inter blocks. Level 1 at q 8 then gives (2 *
    // 1 + 1) * 16 * 8 / 32 = 12.
    LoadInterMatrix(spec, nullptr);
    spec.scan = ScanOrder(0);
    const BlockCase cases[] = {
        // '1s' then end of block, q 8: value 12 (even sum: the last coefficient toggles).
        {"dc_only_positive", {{0b1, 1}, {0, 1}, {0b10, 2}}, 8, 0, 12, 1},
        {"dc_only_negative", {{0b1, 1}, {1, 1}, {0b10, 2}}, 8, 0, -12, 1},
        // Escape with level 2047 saturates to 2047.
        {"escape_saturates", {{0b000001, 6}, {0, 6}, {2047, 12}, {0b10, 2}}, 112, 0, 2047, 0},
        {"escape_negative_saturates", {{0b000001, 6}, {0, 6}, {4096 - 2047, 12}, {0b10, 2}}, 112, 0, -2048, 0},
        // 24 zero bits where a code is expected.
        {"start_code_inside", {{0, 24}, {1, 8}}, 8, kBlockCodeError, 0, 0},
    };
    for (const auto& c : cases) {
        mpeg2_test::BitWriter w;
        for (auto [v, n] : c.bits)
            w.Put(v, n);
        // Zero padding lets the bit reader look ahead past the last code without leaving the
        // buffer.
        w.Put(0, 32);
        w.Align();
        w.bytes.resize(w.bytes.size() + 16, 0);
        // Stands for the prediction: a flat 100 to which the decoded residual is added in place.
        std::vector<uint8_t> picture(8 * 8, 100);
        MPEG2BitPos pos{w.bytes.data(), 0};
        const int st = DecodeInterBlock(pos, spec, picture.data(), 8, c.q);
        EXPECT_EQ(st, c.expectedStatus) << c.name;
        if (st) {
            EXPECT_EQ(pos.bitPtr, w.bytes.data()) << c.name;   // position kept at the block start
            continue;
        }
        // The transform works in place: compare with the expected coefficients' result.
        std::vector<int16_t> coefficients(64, 0);
        coefficients[0] = c.expectedF0;
        coefficients[63] = c.expectedF63;
        // The expected residual comes from the library transform, so the test checks the
        // coefficients, the addition and the clamping, not the transform's own precision.
        ippiIDCT8x8_16s_C1I(coefficients.data());
        for (int i = 0; i < 64; ++i) {
            const int expected = std::clamp(100 + coefficients[i], 0, 255);
            ASSERT_EQ(picture[i], expected) << c.name << " sample " << i;
        }
    }
}

TEST(Mpeg2Block, IntraDcDifferentialAndPredictorRange)
{
    MPEG2IntraBlockSpec spec;
    LoadIntraMatrix(spec, nullptr);
    spec.scan = ScanOrder(0);
    // A shift of 3 turns predictor 123 into coefficient 984. The transform divides a lone DC by 8,
    // so the block comes out flat at 123.
    spec.dcShift = 3;
    // Luma size 3 ('101') with bits '010': 2 - 7 = -5; then end of block.
    mpeg2_test::BitWriter w;
    w.Put(0b101, 3);
    w.Put(0b010, 3);
    w.Put(0b10, 2);
    // A chroma size-11 code (ten ones) pushing the predictor far out of range.
    w.Put(0b1111111111, 10);
    // Eleven one bits are a differential of +2047, which would take the predictor from 200 to
    // 2247.
    w.Put(0x7FF, 11);
    w.Put(0b10, 2);
    w.Put(0, 32);
    w.Align();
    w.bytes.resize(w.bytes.size() + 16, 0);
    std::vector<uint8_t> block(64, 0);
    int16_t predictor = 128;
    MPEG2BitPos pos{w.bytes.data(), 0};
    // Both calls share pos, so the chroma block starts where this one stopped. A failure here has
    // to end the test, because the next result would mean nothing.
    ASSERT_EQ(DecodeIntraBlock(pos, spec, block.data(), 8, predictor, false, 8), 0);
    EXPECT_EQ(predictor, 123);
    EXPECT_EQ(block[0], 123);
    int16_t chroma = 200;
    ASSERT_EQ(DecodeIntraBlock(pos, spec, block.data(), 8, chroma, true, 8), 0);
    EXPECT_EQ(chroma, 255);   // held in range instead of running past the coefficient range
    EXPECT_EQ(block[63], 255);
}

TEST(Mpeg2Primitives, VectorAverageEqualsThePlainForm)
{
    // A fixed seed makes a failing block come back on each run.
    std::mt19937 random(7);
    std::vector<uint8_t> reference(40 * 40);
    for (auto& v : reference)
        v = static_cast<uint8_t>(random());
    // Bit 0 of mode asks for the half sample to the right and bit 1 for the one below. That needs
    // up to 17 columns and 17 rows, which fit in the 40x40 reference even from offset 3.
    for (int width : {8, 16})
        for (int height : {4, 8, 16})
            for (int mode = 0; mode < 4; ++mode) {
                std::vector<uint8_t> a(40 * 40), b;
                for (auto& v : a)
                    v = static_cast<uint8_t>(random());
                // Averaging reads the destination, so both versions must start from the same
                // content. Comparing the whole buffers also catches writes outside the block.
                b = a;
                ippiMCAverage_8u_C1(reference.data() + 3, 40, a.data(), 40, width, height, mode);
                ippiMCAverage_8u_Fast(reference.data() + 3, 40, b.data(), 40, width, height, mode);
                ASSERT_EQ(a, b) << width << "x" << height << " mode " << mode;
            }
}

TEST(Mpeg2Primitives, HalfSampleRoundingOfTheStandard)
{
    // Eight output samples with a horizontal half step read nine columns, and the vertical half
    // step needs the second row.
    const uint8_t src[2 * 17] = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t out[8 * 1] = {};
    ippiCopyHalfpel_8u(src, 17, out, 8, 8, 1, 3, 0);
    EXPECT_EQ(out[0], 3);   // (1 + 2 + 3 + 4 + 2) >> 2
    ippiCopyHalfpel_8u(src, 17, out, 8, 8, 1, 1, 0);
    EXPECT_EQ(out[0], 2);   // (1 + 2 + 1) >> 1
    // The average mixes the prediction with what is already in out, so the old sample is set to a
    // known 10.
    out[0] = 10;
    ippiMCAverage_8u_Fast(src, 17, out, 8, 8, 1, 2);
    EXPECT_EQ(out[0], 6);   // (10 + ((1 + 3 + 1) >> 1) + 1) >> 1
}

}  // namespace
