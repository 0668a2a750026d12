// Boundary strengths of the deblocking filter for frame and field pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "umc/h264/Deblocking.h"
#include "umc/h264/DeblockingStrengthBytes.h"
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

// Random macroblock records around macroblock 3 of a 2x2 picture (left neighbour 2, upper 1)
// against the rule itself: 4 (3 inside a macroblock, and across horizontal edges of a field
// picture) next to an intra macroblock, 2 where either block is coded, else 1 when the two
// blocks use other pictures or another number of vectors, or when a pair of vectors of one
// picture differs by 4 quarter samples across or by the limit down (bi-prediction from one
// picture twice: when neither pairing fits), else 0. Without reference lists, indices name the
// pictures.
class RuleProbe : public H264SegmentDecoderMultiThreaded {
public:
    explicit RuleProbe(std::mt19937& rng)
        : H264SegmentDecoderMultiThreaded(nullptr), global(4), local(4), mv{std::vector<MotionVector>(64),
                                                                            std::vector<MotionVector>(64)},
          ref{std::vector<int8_t>(64), std::vector<int8_t>(64)}
    {
        WidthMBs = 2;
        HeightMBs = 2;
        GlobalInfo = global.data();
        LocalInfo = local.data();
        for (int l = 0; l < 2; ++l) {
            MotionVectors[l] = mv[l].data();
            RefIdx[l] = ref[l].data();
        }
        bSlice = rng() % 2;
        for (int mb = 0; mb < 4; ++mb) {
            global[mb].mbType = (mb < 3 && rng() % 6 == 0) ? MBTYPE_INTRA_16x16 : MBTYPE_INTER_8x8;
            global[mb].sliceNumber = static_cast<uint16_t>(mb < 3 && rng() % 5 == 0 ? 1 : 0);
            local[mb].lumaCodedMask = rng() % 3 == 0 ? 0 : static_cast<uint32_t>(rng() & rng() & 0x1FFFEu);
            // Mostly one motion per macroblock or per 8x8 quadrant, so that equal records meet.
            const int grain = static_cast<int>(rng() % 3);
            // One motion may be told by the type (16x16, or skipped outside B slices).
            if (grain == 0 && global[mb].mbType == MBTYPE_INTER_8x8) {
                static const int8_t kOneMotion[4] = {MBTYPE_INTER_8x8, MBTYPE_FORWARD, MBTYPE_BIDIR, MBTYPE_SKIPPED};
                global[mb].mbType = kOneMotion[rng() % 4];
            }
            int firstOfPart[16];
            std::fill(std::begin(firstOfPart), std::end(firstOfPart), -1);
            for (int b = 0; b < 16; ++b) {
                const int part = grain == 0 ? 0 : grain == 1 ? (b & 2) / 2 + (b & 8) / 4 : b;
                if (const int from = firstOfPart[part]; from >= 0) {
                    for (int l = 0; l < 2; ++l) {
                        ref[l][16 * mb + b] = ref[l][16 * mb + from];
                        mv[l][16 * mb + b] = mv[l][16 * mb + from];
                    }
                    continue;
                }
                firstOfPart[part] = b;
                const int use = bSlice ? 1 + static_cast<int>(rng() % 3) : 1; // bit l: list l used
                for (int l = 0; l < 2; ++l) {
                    const bool used = (use >> l) & 1;
                    ref[l][16 * mb + b] = static_cast<int8_t>(used ? rng() % 4 == 0 ? 1 : 0 : -1);
                    mv[l][16 * mb + b] = used ? MotionVector{static_cast<int16_t>(int(rng() % 11) - 5),
                                                             static_cast<int16_t>(int(rng() % 11) - 5)}
                                              : MotionVector{};
                }
            }
        }
    }

    EdgeFilterContext Strengths(bool field, bool edge0Left, bool edge0Top)
    {
        EdgeFilterContext ctx{};
        ctx.mbIndex = 3;
        ctx.filterEdge0[0] = edge0Left;
        ctx.filterEdge0[1] = edge0Top;
        ctx.neighbour[0] = 2;
        ctx.neighbour[1] = 1;
        ctx.mvLimit = field ? 2 : 4;
        ctx.isField = field;
        ctx.skipIsUniform = !bSlice;
        SetInterStrengths(ctx);
        return ctx;
    }

    // The rule's strength of the edge between block bq of macroblock 3 and block bp of mbP.
    int Rule(bool field, int dir, int32_t mbP, int bp, int bq) const
    {
        if (IsIntraMbType(global[mbP].mbType) || IsIntraMbType(global[3].mbType))
            return mbP != 3 && !(dir == 1 && field) ? 4 : 3;
        auto coded = [&](int mb, int b) {
            static const int kIdx[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
            return (local[mb].lumaCodedMask >> (1 + kIdx[b])) & 1u;
        };
        if (coded(3, bq) || coded(mbP, bp))
            return 2;
        struct Use {
            int picture;
            MotionVector v;
        };
        auto uses = [&](int mb, int b) {
            std::vector<Use> u;
            for (int l = 0; l < 2; ++l)
                if (ref[l][16 * mb + b] >= 0)
                    u.push_back({ref[l][16 * mb + b], mv[l][16 * mb + b]});
            return u;
        };
        const std::vector<Use> q = uses(3, bq), p = uses(mbP, bp);
        auto far = [&](const MotionVector& a, const MotionVector& b) {
            return std::abs(a.mvx - b.mvx) >= 4 || std::abs(a.mvy - b.mvy) >= (field ? 2 : 4);
        };
        if (q.size() != p.size())
            return 1;
        if (q.size() == 1)
            return q[0].picture != p[0].picture || far(q[0].v, p[0].v);
        const bool straightPictures = q[0].picture == p[0].picture && q[1].picture == p[1].picture;
        const bool crossedPictures = q[0].picture == p[1].picture && q[1].picture == p[0].picture;
        const bool straightFits = straightPictures && !far(q[0].v, p[0].v) && !far(q[1].v, p[1].v);
        const bool crossedFits = crossedPictures && !far(q[0].v, p[1].v) && !far(q[1].v, p[0].v);
        return (straightFits || crossedFits) ? 0 : 1;
    }

    bool bSlice = false;
    std::vector<GlobalMbInfo> global;
    std::vector<H264MacroblockLocalInfo> local;
    std::vector<MotionVector> mv[2];
    std::vector<int8_t> ref[2];
};

TEST(Strengths, RandomRecordsFollowTheRule)
{
    std::mt19937 rng(19);
    int counts[5] = {};
    for (int trial = 0; trial < 4000; ++trial) {
        RuleProbe probe(rng);
        const bool field = trial % 3 == 0, left = trial % 5 != 0, top = trial % 7 != 0;
        const EdgeFilterContext ctx = probe.Strengths(field, left, top);
        for (int dir = 0; dir < 2; ++dir) {
            bool any = false;
            for (int e = 0; e < 4; ++e)
                for (int k = 0; k < 4; ++k) {
                    const int bq = dir == 0 ? 4 * k + e : 4 * e + k;
                    const int32_t mbP = e > 0 ? 3 : dir == 0 ? 2 : 1;
                    const int bp = e > 0 ? (dir == 0 ? bq - 1 : bq - 4) : (dir == 0 ? bq + 3 : bq + 12);
                    const bool filtered = e > 0 || (dir == 0 ? left : top);
                    const int expected = filtered ? probe.Rule(field, dir, mbP, bp, bq) : 0;
                    ASSERT_EQ(ctx.bS[dir][4 * e + k], expected)
                        << "trial " << trial << " dir " << dir << " edge " << e << " segment " << k;
                    any = any || expected != 0;
                    ++counts[expected];
                }
            EXPECT_EQ(ctx.anyStrength[dir] != 0, any) << "trial " << trial << " dir " << dir;
        }
    }
    for (int v = 0; v < 5; ++v)
        EXPECT_GT(counts[v], 500) << "bS " << v << " reached";
}

TEST(Strengths, StrengthBytesVectorFormMatchesPlain)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 2000; ++trial) {
        const uint32_t twos = rng() & 0xFFFFu;
        const uint32_t ones = rng() & 0xFFFFu & ~twos;
        uint8_t vec[2][16], plain[2][16];
        StrengthBytes<0>(twos, ones, vec[0]);
        StrengthBytes<1>(twos, ones, vec[1]);
        StrengthBytesPlain<0>(twos, ones, plain[0]);
        StrengthBytesPlain<1>(twos, ones, plain[1]);
        ASSERT_EQ(0, std::memcmp(vec, plain, sizeof(vec))) << "trial " << trial;
    }
    // Edge-major order: direction 0 byte 4e + k is raster block (row k, column e).
    uint8_t out[16];
    StrengthBytesPlain<0>(1u << (4 * 2 + 1), 0, out);
    EXPECT_EQ(out[4 * 1 + 2], 2);
    StrengthBytesPlain<1>(0, 1u << (4 * 2 + 1), out);
    EXPECT_EQ(out[4 * 2 + 1], 1);
}
