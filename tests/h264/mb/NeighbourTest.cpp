// Neighbouring macroblocks inside a slice and the intra availability mask.
#include <gtest/gtest.h>

#include "tests/h264/mb/MbTestSupport.h"

using namespace UMC;
using h264_mb_test::Picture;

namespace {

// Checks which macroblocks and blocks around the current one count as neighbours, and the intra
// mask built from that. Each test sets up a small Picture, and At() selects the current macroblock
// and refreshes the neighbour addresses and block locations held in the segment decoder.
// ComputeIntraNeighbourAvailability() then turns those addresses into a mask in the current local
// record, so it has to run after At(). The last test writes that record by hand and only splits
// it.
struct NeighbourCase {
    int32_t mb;
    int32_t firstMb;
    int32_t a, b, c, d;
};

TEST(Neighbours, MacroblocksOutsideThePictureOrSliceAreUnavailable)
{
    // 4 x 3 macroblocks.
    const NeighbourCase cases[] = {
        {0, 0, -1, -1, -1, -1}, {1, 0, 0, -1, -1, -1}, {5, 0, 4, 1, 2, 0},  {4, 0, -1, 0, 1, -1},
        {7, 0, 6, 3, -1, 2},    {5, 2, 4, -1, 2, -1},  {5, 1, 4, 1, 2, -1}, {9, 6, 8, -1, 6, -1},
        {6, 6, -1, -1, -1, -1},
    };
    // A neighbour needs to be inside the picture and not before firstMb. For macroblock 5 of a
    // slice starting at 2, A = 4 and C = 2 remain, while B = 1 and D = 0 become -1. Macroblock 7
    // ends its row, so it has no C.
    for (const auto& c : cases) {
        Picture pic(4, 3);
        pic.At(c.mb, c.firstMb);
        const H264NeighbourMBs& n = pic.sd.MBNeighbourhood.mbs;
        EXPECT_EQ(n.mbAddrA, c.a) << c.mb << " from " << c.firstMb;
        EXPECT_EQ(n.mbAddrB, c.b) << c.mb << " from " << c.firstMb;
        EXPECT_EQ(n.mbAddrC, c.c) << c.mb << " from " << c.firstMb;
        EXPECT_EQ(n.mbAddrD, c.d) << c.mb << " from " << c.firstMb;
    }
}

TEST(Neighbours, SliceNumbersDecideWhenNeighboursMayBeInOtherSlices)
{
    Picture pic(4, 3);
    pic.sd.SliceGroups = 2;
    // The slice starts at 0 here, so the address test alone would accept 0, 1 and 2. They are
    // rejected because they carry slice number 1 while macroblock 5 carries 2; only A = 4 matches.
    pic.sd.CheckNeighbourSlices = true;
    for (int i = 0; i < 12; ++i)
        pic.global[i].sliceNumber = i < 3 ? 1 : 2;
    pic.global[5].sliceNumber = 2;
    pic.sd.CurMBInfo = &pic.global[5];
    pic.At(5);
    const H264NeighbourMBs& n = pic.sd.MBNeighbourhood.mbs;
    EXPECT_EQ(n.mbAddrA, 4);
    EXPECT_EQ(n.mbAddrB, -1);
    EXPECT_EQ(n.mbAddrC, -1);
    EXPECT_EQ(n.mbAddrD, -1);
}

TEST(Neighbours, BlockLocationsPointAtTheFacingEdges)
{
    Picture pic(3, 3);
    pic.At(4);
    const H264NeighbourBlockLocations& b = pic.sd.MBNeighbourhood.blocks;
    // Blocks are numbered in raster order, so the left neighbour's facing column is 3, 7, 11, 15,
    // and the bottom row of the one above starts at 12.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(b.lumaLeft[r].mbAddr, 3);
        EXPECT_EQ(b.lumaLeft[r].block, 4 * r + 3);
    }
    EXPECT_EQ(b.lumaAbove.mbAddr, 1);
    EXPECT_EQ(b.lumaAbove.block, 12);
    EXPECT_EQ(b.lumaAboveRight.mbAddr, 2);
    EXPECT_EQ(b.lumaAboveLeft.mbAddr, 0);
    EXPECT_EQ(b.lumaAboveLeft.block, 15);
    // Chroma blocks follow the 16 luma blocks, four per component in rows of two: 16 to 19, then
    // 20 to 23. The right column is thus 17, 19 and 21, 23, and the bottom rows start at 18 and
    // 22.
    EXPECT_EQ(b.chromaLeft[0][0].block, 17);
    EXPECT_EQ(b.chromaLeft[0][1].block, 19);
    EXPECT_EQ(b.chromaLeft[1][0].block, 21);
    EXPECT_EQ(b.chromaLeft[1][1].block, 23);
    EXPECT_EQ(b.chromaAbove[0].block, 18);
    EXPECT_EQ(b.chromaAbove[1].block, 22);
}

struct AvailabilityCase {
    int32_t mb;
    int32_t firstMb;
    bool constrained;
    int8_t neighbourType; // type of every other macroblock
    uint16_t mask;
};

// A set bit marks a missing neighbour: 0x01 left, 0x04 above, 0x10 above left, 0x20 above right.
// With none present they add up to 0x35; in the first column 0x01 + 0x10 gives 0x11.
TEST(IntraAvailability, MaskOfUnavailableNeighbours)
{
    const AvailabilityCase cases[] = {
        {0, 0, false, MBTYPE_INTRA, 0x35},       // top-left of the slice
        {1, 0, false, MBTYPE_INTRA, 0x34},       // top row, left in the slice
        {5, 0, false, MBTYPE_FORWARD, 0x00},     // inter neighbours count without constraint
        {5, 0, true, MBTYPE_FORWARD, 0x35},      // and not with it
        {5, 0, true, MBTYPE_PCM, 0x00},          // I_PCM neighbours are intra
        {7, 0, false, MBTYPE_INTRA, 0x20},       // last column: no above right
        {4, 0, false, MBTYPE_INTRA, 0x11},       // first column
        {5, 2, false, MBTYPE_INTRA, 0x14},       // slice starts at 2: above and above left outside
    };
    for (const auto& c : cases) {
        Picture pic(4, 3);
        for (auto& g : pic.global)
            g.mbType = c.neighbourType;
        pic.sd.ConstrainedIntraPred = c.constrained;
        pic.At(c.mb, c.firstMb);
        pic.sd.ComputeIntraNeighbourAvailability();
        EXPECT_EQ(pic.local[c.mb].intraAvailability, c.mask) << c.mb << " " << c.constrained;
    }
}

TEST(IntraAvailability, SplitFormIsTakenApart)
{
    Picture pic(2, 2);
    pic.At(0);
    uint8_t upper = 0, lower = 0;
    int32_t selector = -1;
    // Bit 15 marks the split form, with the upper half's mask in bits 8 and up and the lower
    // half's in the low byte. Here only the lower half lacks its left neighbour (0x21 has bit 0),
    // giving selector 1; in the next value only the upper half does (0x05), giving 2.
    pic.local[0].intraAvailability = 0x8000 | (0x24 << 8) | 0x21;
    pic.sd.SplitIntraAvailabilityMBAFF(upper, lower, selector);
    EXPECT_EQ(selector, 1);
    EXPECT_EQ(upper, 0x24);
    EXPECT_EQ(lower, 0x21);
    pic.local[0].intraAvailability = 0x8000 | (0x05 << 8) | 0x30;
    pic.sd.SplitIntraAvailabilityMBAFF(upper, lower, selector);
    EXPECT_EQ(selector, 2);
    pic.local[0].intraAvailability = 0x35;
    // Clears the 0x30 left by the previous call, so the final check holds whether the unsplit form
    // writes lower as zero or leaves it alone.
    lower = 0;
    pic.sd.SplitIntraAvailabilityMBAFF(upper, lower, selector);
    EXPECT_EQ(selector, 0);
    EXPECT_EQ(upper, 0x35);
    EXPECT_EQ(lower, 0);
}

} // namespace
