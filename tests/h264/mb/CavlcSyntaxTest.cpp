// CAVLC macroblock syntax: mb_type, coded_block_pattern, mb_qp_delta and the intra 4x4 modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/h264/mb/MbTestSupport.h"
#include "umc/h264/H264Exception.h"

using namespace UMC;
using h264_mb_test::BitWriter;
using h264_mb_test::Picture;

namespace {

// One row of the mb_type table: the value written as ue(v) and what the reader must make of it.
// mode and cbp are compared only when mbType is MBTYPE_INTRA_16x16; the other rows leave them at
// 0.
struct IntraTypeCase {
    uint32_t code;
    int mbType;
    uint32_t mode;
    int cbp;
};

TEST(CavlcSyntax, IntraMbTypesFollowTheTable)
{
    // Codes 1 to 24 pack three values as code - 1 = mode + 4 * chroma + 12 * (luma coded), with
    // chroma stored from bit 4 of cbp. Code 24 gives 23 = 3 + 4 * 2 + 12, so mode 3 and cbp 0x2F;
    // code 12 gives 11 = 3 + 4 * 2, so mode 3 and 0x20.
    const IntraTypeCase cases[] = {
        {0, MBTYPE_INTRA, 0, 0},           {1, MBTYPE_INTRA_16x16, 0, 0},     {4, MBTYPE_INTRA_16x16, 3, 0},
        {5, MBTYPE_INTRA_16x16, 0, 0x10},  {12, MBTYPE_INTRA_16x16, 3, 0x20}, {13, MBTYPE_INTRA_16x16, 0, 15},
        {24, MBTYPE_INTRA_16x16, 3, 0x2F}, {25, MBTYPE_PCM, 0, 0},
    };
    for (const auto& c : cases) {
        Picture pic(2, 2);
        pic.At(0);
        BitWriter bw;
        bw.ue(c.code);
        pic.Read(bw);
        pic.sd.ReadIMBTypeCAVLC();
        EXPECT_EQ(pic.global[0].mbType, c.mbType) << c.code;
        if (c.mbType == MBTYPE_INTRA_16x16) {
            // Only the low two bits of Intra16x16Params are the prediction mode, so the rest is
            // masked off and stays unchecked.
            EXPECT_EQ(pic.sd.Intra16x16Params & 3, c.mode) << c.code;
            EXPECT_EQ(pic.local[0].cbp, c.cbp) << c.code;
        }
    }
}

TEST(CavlcSyntax, IntraMbTypeBeyondTheRangeIsRejected)
{
    Picture pic(2, 2);
    pic.At(0);
    BitWriter bw;
    // 25 (PCM) is the last intra mb_type, so 26 is the smallest value that must throw.
    bw.ue(26);
    pic.Read(bw);
    EXPECT_THROW(pic.sd.ReadIMBTypeCAVLC(), h264_exception);
}

// One coded_block_pattern mapping. Bits 0 to 3 of cbp stand for the four luma 8x8 blocks and the
// bits from 4 up for chroma, so 47 is all luma plus chroma value 2.
struct CbpCase {
    int chromaFormat;
    int mbType;
    uint32_t code;
    int cbp; // -1: rejected
};

TEST(CavlcSyntax, CodedBlockPatternMapping)
{
    // The same code maps differently for intra and inter: code 0 is 47 for intra but 0 for inter.
    // Format 0 has no chroma and uses its own table of 16 codes, so 16 is its first rejected
    // value, while format 1 accepts up to 47 and rejects 48.
    const CbpCase cases[] = {
        {1, MBTYPE_INTRA, 0, 47},  {1, MBTYPE_FORWARD, 0, 0},  {1, MBTYPE_INTRA, 47, 41}, {1, MBTYPE_FORWARD, 47, 41},
        {1, MBTYPE_INTRA, 3, 0},   {1, MBTYPE_FORWARD, 1, 16}, {1, MBTYPE_INTRA, 48, -1}, {0, MBTYPE_INTRA, 0, 15},
        {0, MBTYPE_FORWARD, 0, 0}, {0, MBTYPE_INTRA, 15, 9},   {0, MBTYPE_INTRA, 16, -1}, {2, MBTYPE_INTRA, 29, 1},
    };
    for (const auto& c : cases) {
        Picture pic(2, 2);
        pic.At(0);
        // The type must be in place before the read, because it selects the intra or the inter
        // column.
        pic.global[0].mbType = static_cast<int8_t>(c.mbType);
        BitWriter bw;
        bw.ue(c.code);
        pic.Read(bw);
        if (c.cbp < 0)
            EXPECT_THROW(pic.sd.ReadCodedBlockPatternCAVLC(c.chromaFormat), h264_exception) << c.code;
        else
            EXPECT_EQ(pic.sd.ReadCodedBlockPatternCAVLC(c.chromaFormat), c.cbp) << c.code;
    }
}

// One mb_qp_delta step from qp. The rejection marker -100 lies below every qp used here, the
// lowest being -12 at 10 bits, so it can't be mistaken for a result.
struct QpCase {
    int bitDepth;
    int qp;
    int delta;
    int result; // -100: rejected
};

TEST(CavlcSyntax, QpDeltaWrapsAroundTheRange)
{
    // qp runs from -6 * (bitDepth - 8) to 51 and wraps at both ends: at 8 bits 51 + 1 becomes 0,
    // at 10 bits it becomes -12. The delta has its own limits, -26 to 25 at 8 bits and -32 to 31
    // at 10 bits; the rows just past them are rejected even where the sum would be a valid qp, as
    // in 20 + 26 = 46.
    const QpCase cases[] = {
        {8, 51, 1, 0},   {8, 0, -1, 51},  {8, 26, 25, 51},  {8, 26, -26, 0},  {8, 20, 26, -100},
        {8, 20, -27, -100}, {10, -12, -1, 51}, {10, 51, 1, -12}, {10, 0, 32, -100}, {10, 0, 31, 31}, {10, 0, -33, -100},
    };
    for (const auto& c : cases) {
        Picture pic(2, 2);
        pic.At(0);
        // The depth sets both the wrap and the accepted deltas, so it's assigned before the read.
        pic.sd.BitDepthLuma = c.bitDepth;
        pic.local[0].qp = static_cast<int8_t>(c.qp);
        BitWriter bw;
        bw.se(c.delta);
        pic.Read(bw);
        if (c.result == -100)
            EXPECT_THROW(pic.sd.ReadMBQPDeltaCAVLC(), h264_exception) << c.qp << " " << c.delta;
        else {
            pic.sd.ReadMBQPDeltaCAVLC();
            EXPECT_EQ(pic.local[0].qp, c.result) << c.qp << " " << c.delta;
        }
    }
}

// Intra 4x4 mode prediction on a 4x4 grid of blocks with one column of left neighbours and
// one row of top neighbours, as the standard states it: predicted = min(left, top), DC (2)
// when a neighbour is unavailable, a neighbour that is not Intra4x4 counting as DC.
std::array<int, 16> ExpectedModes(const int leftModes[4], const int topModes[4], const std::vector<int>& rem)
{
    // Row 0 and column 0 hold the neighbours. The corner grid[0][0] is never set and never read,
    // since each block looks only left and up.
    int grid[5][5]; // [row + 1][col + 1]; -1 unavailable
    for (int r = 0; r < 4; ++r)
        grid[r + 1][0] = leftModes[r];
    for (int c = 0; c < 4; ++c)
        grid[0][c + 1] = topModes[c];
    std::array<int, 16> out{};
    // Maps coding order to raster position, 8x8 quarter by quarter. It guarantees that the left
    // and top blocks of each block are already in the grid when it is reached.
    static const int kOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    for (int k = 0; k < 16; ++k) {
        const int r = kOrder[k] / 4, c = kOrder[k] % 4;
        const int a = grid[r + 1][c], b = grid[r][c + 1];
        const int predicted = (a < 0 || b < 0) ? 2 : std::min(a, b);
        // A negative rem means "take the prediction". Otherwise three bits name one of the eight
        // other modes, so values from the predicted one upwards shift by one: with prediction 0,
        // rem 5 gives mode 6; with prediction 2, rem 0 stays 0.
        const int mode = rem[k] < 0 ? predicted : (rem[k] < predicted ? rem[k] : rem[k] + 1);
        grid[r + 1][c + 1] = mode;
        out[k] = mode;
    }
    return out;
}

TEST(CavlcSyntax, Intra4x4ModesArePredictedFromTheNeighbours)
{
    // 2x2 macroblocks; the current one is macroblock 3 (bottom right). Left: Intra16x16 (DC);
    // top: Intra4x4 with bottom-row modes 0, 7, 1, 5.
    Picture pic(2, 2);
    pic.global[2].mbType = MBTYPE_INTRA_16x16;
    pic.global[1].mbType = MBTYPE_INTRA;
    const int topRow[4] = {0, 7, 1, 5};
    const int rasterBottom[4] = {12, 13, 14, 15};
    // This permutation is its own inverse, so the table that turns coding order into raster order
    // also serves the other way. The bottom row 12, 13, 14, 15 lands on indices 10, 11, 14, 15 of
    // macroblock 1's sixteen modes.
    static const int kRasterToIdx[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    for (int c = 0; c < 4; ++c)
        pic.modes[16 * 1 + kRasterToIdx[rasterBottom[c]]] = topRow[c];
    pic.At(3);
    const std::vector<int> rem = {5, -1, -1, 0, -1, 7, -1, -1, 1, -1, -1, -1, 2, -1, -1, 3};
    BitWriter bw;
    for (int r : rem) {
        if (r < 0) {
            // A single 1 bit selects the predicted mode; a 0 bit is followed by the three-bit
            // remainder.
            bw.put(1, 1);
        } else {
            bw.put(0, 1);
            bw.put(static_cast<uint32_t>(r), 3);
        }
    }
    pic.Read(bw);
    int32_t modes[16];
    pic.sd.ReadIntraPredModes4x4CAVLC(modes, false);
    // The Intra16x16 left neighbour counts as DC, mode 2, on all four rows.
    const int left[4] = {2, 2, 2, 2};
    const auto expected = ExpectedModes(left, topRow, rem);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(modes[k], expected[k]) << k;
}

TEST(CavlcSyntax, ConstrainedIntraMakesInterNeighboursUnavailable)
{
    for (const bool constrained : {false, true}) {
        Picture pic(2, 2);
        pic.global[2].mbType = MBTYPE_FORWARD; // inter left neighbour
        pic.global[1].mbType = MBTYPE_INTRA;   // top: all modes 0 (vertical)
        pic.At(3);
        BitWriter bw;
        bw.put(1, 1); // block 0 takes its predicted mode
        pic.Read(bw);
        int32_t modes[16] = {};
        // Only the first block's bit is written, so reading the other fifteen modes may throw. The
        // exception is swallowed because only modes[0] matters here.
        try {
            pic.sd.ReadIntraPredModes4x4CAVLC(modes, constrained);
        } catch (const h264_exception&) {
        }
        // Unconstrained: the inter neighbour counts as DC, min(2, 0) = 0; constrained: DC.
        EXPECT_EQ(modes[0], constrained ? 2 : 0);
    }
}

} // namespace
