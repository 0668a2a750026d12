// Boundary strengths of the deblocking filter for frame and field pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "umc/h264/Deblocking.h"
#include "umc/h264/SegmentDecoder.h"

using namespace UMC;

namespace {

// Exposes the strength derivation of the segment decoder.
class Probe : public H264SegmentDecoderMultiThreaded {
public:
    Probe() : H264SegmentDecoderMultiThreaded(nullptr), global(2), local(2), mv0(32), mv1(32), ref0(32, 0), ref1(32, -1)
    {
        WidthMBs = 2;
        HeightMBs = 1;
        GlobalInfo = global.data();
        LocalInfo = local.data();
        MotionVectors[0] = mv0.data();
        MotionVectors[1] = mv1.data();
        RefIdx[0] = ref0.data();
        RefIdx[1] = ref1.data();
        for (auto& g : global)
            g.mbType = MBTYPE_INTER_8x8;
    }
    // Strengths of macroblock 1 (its left neighbour is macroblock 0), frame or field picture.
    EdgeFilterContext Strengths(bool field, bool intraSlice = false)
    {
        EdgeFilterContext ctx{};
        ctx.mbIndex = 1;
        ctx.filterEdge0[0] = 1;
        ctx.filterEdge0[1] = 0;
        ctx.neighbour[0] = 0;
        ctx.neighbour[1] = -1;
        ctx.mvLimit = field ? 2 : 4;
        ctx.isField = field;
        if (intraSlice)
            SetIntraStrengths(ctx);
        else
            SetInterStrengths(ctx);
        return ctx;
    }
    // Marks raster 4x4 block b of macroblock mb as coded.
    void Code(int mb, int b)
    {
        static const int kIdx[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
        local[mb].lumaCodedMask |= 2u << kIdx[b];
    }

    std::vector<GlobalMbInfo> global;
    std::vector<H264MacroblockLocalInfo> local;
    std::vector<MotionVector> mv0, mv1;
    std::vector<int8_t> ref0, ref1;
};

std::vector<int> Edge(const EdgeFilterContext& ctx, int dir, int edge)
{
    return {ctx.bS[dir][4 * edge], ctx.bS[dir][4 * edge + 1], ctx.bS[dir][4 * edge + 2], ctx.bS[dir][4 * edge + 3]};
}

TEST(Strengths, IntraMacroblocks)
{
    Probe p;
    const auto frame = p.Strengths(false, true);
    EXPECT_EQ(Edge(frame, 0, 0), (std::vector<int>{4, 4, 4, 4}));
    EXPECT_EQ(Edge(frame, 0, 2), (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(Edge(frame, 1, 0), (std::vector<int>{0, 0, 0, 0})); // top edge not filtered
    EXPECT_EQ(Edge(frame, 1, 1), (std::vector<int>{3, 3, 3, 3}));
    EXPECT_TRUE(frame.anyStrength[0] && frame.anyStrength[1]);
}

TEST(Strengths, InterNextToIntra)
{
    Probe p;
    p.global[0].mbType = MBTYPE_INTRA_16x16;
    const auto ctx = p.Strengths(false);
    EXPECT_EQ(Edge(ctx, 0, 0), (std::vector<int>{4, 4, 4, 4}));
    EXPECT_EQ(Edge(ctx, 0, 1), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ctx.anyStrength[1], 0u);
}

TEST(Strengths, CodedBlocksGiveTwo)
{
    Probe p;
    p.Code(1, 4);  // current row 1, column 0
    p.Code(0, 11); // left macroblock row 2, right column
    const auto ctx = p.Strengths(false);
    EXPECT_EQ(Edge(ctx, 0, 0), (std::vector<int>{0, 2, 2, 0}));
    EXPECT_EQ(Edge(ctx, 0, 1), (std::vector<int>{0, 2, 0, 0}));
    EXPECT_EQ(Edge(ctx, 1, 1), (std::vector<int>{2, 0, 0, 0})); // above block 4
    EXPECT_EQ(Edge(ctx, 1, 2), (std::vector<int>{2, 0, 0, 0})); // below block 4
    EXPECT_EQ(Edge(ctx, 1, 3), (std::vector<int>{0, 0, 0, 0}));
}

TEST(Strengths, MotionAndReferenceDifferences)
{
    struct Case {
        bool field;
        int dx, dy;
        int8_t leftRef;
        int expected;
    };
    const Case cases[] = {
        {false, 3, 3, 0, 0}, {false, 4, 0, 0, 1}, {false, 0, 4, 0, 1}, {false, -4, 0, 0, 1},
        {true, 0, 2, 0, 1},  {true, 3, 1, 0, 0},  {false, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        Probe p;
        for (int b = 0; b < 16; ++b)
            p.ref0[b] = c.leftRef;
        p.mv0[3] = MotionVector{static_cast<int16_t>(c.dx), static_cast<int16_t>(c.dy)};
        const auto ctx = p.Strengths(c.field);
        EXPECT_EQ(ctx.bS[0][0], c.expected) << c.dx << "," << c.dy << " field " << c.field;
        EXPECT_EQ(ctx.bS[0][1], c.leftRef != 0 ? 1 : 0);
    }
}

TEST(Strengths, BiPredictionFromOnePictureMatchesEitherPairing)
{
    Probe p;
    for (int b = 0; b < 32; ++b)
        p.ref1[b] = 0; // both lists, index 0 of each (one picture)
    // Current block 0: L0 (0,0), L1 (8,0). Left block 3: L0 (8,0), L1 (0,0): crossed pairing fits.
    p.mv1[16 + 0] = MotionVector{8, 0};
    p.mv0[3] = MotionVector{8, 0};
    const auto ctx = p.Strengths(false);
    EXPECT_EQ(ctx.bS[0][0], 0);
}

} // namespace
