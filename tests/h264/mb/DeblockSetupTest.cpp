// Which macroblock edges the deblocking filter takes, and where it finds the samples.
#include <gtest/gtest.h>

#include <vector>

#include "umc/h264/Deblocking.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/SegmentDecoder.h"

using namespace UMC;

namespace {

// Fills in by hand the decoder state that edge setup reads, then exposes the resulting context for
// one macroblock. Planes use a fixed luma pitch of 64 and chroma pitch of 32, enough for the three
// macroblocks per row the tests use.
class SetupProbe : public H264SegmentDecoderMultiThreaded {
public:
    SetupProbe(int w, int h, int structure)
        : H264SegmentDecoderMultiThreaded(nullptr), frame(nullptr), global(w * h), local(w * h),
          y(64 * 16 * h), u(32 * 8 * h), v(32 * 8 * h)
    {
        WidthMBs = w;
        HeightMBs = h;
        GlobalInfo = global.data();
        LocalInfo = local.data();
        frame.planeY = y.data();
        frame.planeU = u.data();
        frame.planeV = v.data();
        frame.lumaPitch = 64;
        frame.chromaPitch = 32;
        frame.chromaFormat = 1;
        frame.structureForDec = structure;
        Frame = &frame;
        PPS = &pps;
        header.slice_alpha_c0_offset = -4;
        header.slice_beta_offset = 6;
    }
    // The planes belong to the vectors, so the frame gives up its pointers before it is destroyed.
    ~SetupProbe() override { frame.planeY = frame.planeU = frame.planeV = nullptr; }
    // The macroblock index is the only input placed in the context; the rest starts at zero and
    // comes from the setup call.
    EdgeFilterContext Setup(int mb)
    {
        EdgeFilterContext ctx{};
        ctx.mbIndex = mb;
        EXPECT_TRUE(SetupEdgeFilterContext(ctx, &header));
        return ctx;
    }

    H264DecoderFrame frame;
    H264PicParamSet pps;
    H264SliceHeader header;
    std::vector<GlobalMbInfo> global;
    std::vector<H264MacroblockLocalInfo> local;
    std::vector<uint8_t> y, u, v;
};

TEST(DeblockSetup, PictureEdgesAreNotFiltered)
{
    SetupProbe p(3, 3, 2);
    // Each pair is {left, top}: column 0 has no left edge to filter and row 0 no top edge.
    const int expected[9][2] = {{0, 0}, {1, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 1}};
    for (int mb = 0; mb < 9; ++mb) {
        const auto ctx = p.Setup(mb);
        EXPECT_EQ(ctx.filterEdge0[0], static_cast<uint32_t>(expected[mb][0])) << mb;
        EXPECT_EQ(ctx.filterEdge0[1], static_cast<uint32_t>(expected[mb][1])) << mb;
    }
    const auto ctx = p.Setup(4);
    // Macroblock 4 is row 1, column 1: 16 rows of 64 bytes down and 16 bytes across.
    EXPECT_EQ(ctx.lumaPlane, p.y.data() + 16 * 64 + 16);
    EXPECT_EQ(ctx.cbPlane, p.u.data() + 8 * 32 + 8);
    EXPECT_EQ(ctx.crPlane, p.v.data() + 8 * 32 + 8);
    EXPECT_EQ(ctx.lumaStep, 64);
    EXPECT_EQ(ctx.mvLimit, 4);
    EXPECT_EQ(ctx.alphaOffset, -4);
    EXPECT_EQ(ctx.betaOffset, 6);
    // Index 0 is the left neighbour, 4 - 1 = 3, and index 1 the one above, 4 - 3 = 1.
    EXPECT_EQ(ctx.neighbour[0], 3);
    EXPECT_EQ(ctx.neighbour[1], 1);
}

TEST(DeblockSetup, SliceEdgesUnderIdc2)
{
    // Idc 0 filters across slice boundaries, while idc 2 stops at them but still filters edges
    // inside a slice.
    for (const uint32_t idc : {0u, 2u}) {
        SetupProbe p(3, 3, 2);
        p.header.disable_deblocking_filter_idc = idc;
        for (auto& g : p.global)
            g.sliceNumber = 2;
        p.global[3].sliceNumber = 1; // left of 4 in another slice
        const auto ctx = p.Setup(4);
        EXPECT_EQ(ctx.filterEdge0[0], idc == 2 ? 0u : 1u);
        EXPECT_EQ(ctx.filterEdge0[1], 1u);
        p.global[1].sliceNumber = 3; // above too
        EXPECT_EQ(p.Setup(4).filterEdge0[1], idc == 2 ? 0u : 1u);
    }
}

TEST(DeblockSetup, BottomFieldStartsOneFrameRowDown)
{
    SetupProbe p(3, 4, 0);
    p.IsBottomField = 1;
    // The bottom field's macroblocks follow the top field's: index 7 is field row 0, column 1.
    const auto first = p.Setup(7);
    EXPECT_EQ(first.lumaPlane, p.y.data() + 64 + 16);
    EXPECT_EQ(first.cbPlane, p.u.data() + 32 + 8);
    // Stepping two frame rows at a time keeps the filter within one field.
    EXPECT_EQ(first.lumaStep, 128);
    EXPECT_EQ(first.chromaStep, 64);
    // Field rows lie two frame rows apart, so the limit is 2 instead of the frame picture's 4.
    EXPECT_EQ(first.mvLimit, 2);
    EXPECT_EQ(first.isField, 1u);
    // Index 7 - 3 = 4 exists but belongs to the top field, so it must not be taken as the
    // macroblock above.
    EXPECT_EQ(first.filterEdge0[1], 0u);
    const auto second = p.Setup(10); // field row 1, column 1
    EXPECT_EQ(second.lumaPlane, p.y.data() + 64 + 16 * 128 + 16);
    EXPECT_EQ(second.filterEdge0[1], 1u);
    EXPECT_EQ(second.neighbour[1], 7);
}

} // namespace
