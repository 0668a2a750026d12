// Deblocking edge filters: hand-worked lines for the normal and the strong filter, which bS
// and tC0 bytes each entry applies to which samples, bit-depth scaling and the entry tables.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/ipp/VideoCodingH264Deblock.h"

using namespace UMC;

namespace {

constexpr int kPitch = 32;
// A line across an edge: p3 p2 p1 p0 | q0 q1 q2 q3.
constexpr std::array<int, 8> kLine = {60, 62, 64, 66, 74, 76, 78, 80};

template <class T>
struct Block {
    std::vector<T> s = std::vector<T>(kPitch * 32, 0);
    T* origin() { return s.data() + 8 * kPitch + 8; }
    T& at(int x, int y) { return origin()[y * kPitch + x]; }

    // Puts kLine across vertical edge x = edgeX on every row (or horizontal edge on every column).
    void lineAcross(int edgeAt, bool vertical, int rowsOrCols, int scale = 1)
    {
        for (int i = 0; i < rowsOrCols; ++i)
            for (int k = 0; k < 8; ++k) {
                T& v = vertical ? at(edgeAt - 4 + k, i) : at(i, edgeAt - 4 + k);
                v = T(kLine[k] * scale);
            }
    }
    std::array<int, 8> read(int edgeAt, bool vertical, int i)
    {
        std::array<int, 8> r;
        for (int k = 0; k < 8; ++k)
            r[k] = vertical ? at(edgeAt - 4 + k, i) : at(i, edgeAt - 4 + k);
        return r;
    }
};

struct Params {
    Ipp8u alpha[2] = {20, 20};
    Ipp8u beta[2] = {6, 6};
    Ipp8u tc0[16] = {};
    Ipp8u bs[16] = {};
};

using Line = std::array<int, 8>;
const Line kNormalLuma = {60, 62, 66, 69, 71, 74, 78, 80};   // bS 2, tC0 2
const Line kNormalChroma = {60, 62, 64, 69, 71, 76, 78, 80}; // bS 2, tC0 2 (tC 3)
const Line kWeakStrong = {60, 62, 64, 68, 73, 76, 78, 80};   // bS 4, alpha 20: |p0 - q0| not below 7
const Line kStrong = {60, 64, 67, 68, 72, 74, 76, 80};       // bS 4, alpha 40

TEST(H264Deblock, HandWorkedLines)
{
    struct Case {
        const char* name;
        int entry;
        int bs;
        int alpha;
        Line expected;
    };
    const Case cases[] = {
        {"luma normal", 0, 2, 20, kNormalLuma},  {"luma strong, small step", 0, 4, 20, kWeakStrong},
        {"luma strong", 0, 4, 40, kStrong},      {"chroma normal", 2, 2, 20, kNormalChroma},
        {"chroma strong", 2, 4, 40, kWeakStrong}, {"luma bS 0", 0, 0, 40, kLine},
        {"luma beyond alpha", 0, 3, 8, kLine},
    };
    for (const Case& c : cases) {
        Block<Ipp8u> b;
        b.lineAcross(0, true, 16);
        Params p;
        p.alpha[0] = Ipp8u(c.alpha);
        std::fill(p.bs, p.bs + 4, Ipp8u(c.bs));
        std::fill(p.tc0, p.tc0 + 4, Ipp8u(2));
        ASSERT_EQ(DeblockingPrimitiveTable_8u[c.entry](b.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 8), 0);
        EXPECT_EQ(b.read(0, true, 0), c.expected) << c.name;
        // the same on a horizontal edge through the other entry of the pair
        Block<Ipp8u> h;
        h.lineAcross(0, false, 16);
        DeblockingPrimitiveTable_8u[c.entry + 1](h.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 8);
        EXPECT_EQ(h.read(0, false, 0), c.expected) << c.name << " horizontal";
    }
}

// Which samples each entry's bS and tC0 bytes govern.
TEST(H264Deblock, StrengthBytesSelectTheirSegments)
{
    struct Case {
        const char* name;
        int entry;
        int edgeAt;       // sample position of the edge inside the block
        int bsIndex;      // the one non-zero bS byte
        int tcIndex;      // its clip byte
        int length;       // samples along the edge
        int first, count; // samples that may change
        bool chroma;
    };
    const Case cases[] = {
        {"luma vertical edge 2, segment 1", 0, 8, 9, 9, 16, 4, 4, false},
        {"luma horizontal edge 3, segment 3", 1, 12, 15, 15, 16, 12, 4, false},
        {"4:2:0 vertical chroma edge 1, segment 1", 2, 4, 9, 5, 8, 2, 2, true},
        {"4:2:0 horizontal chroma edge 0, segment 3", 3, 0, 3, 3, 8, 6, 2, true},
        {"4:2:2 vertical chroma edge 1, segment 2", 4, 4, 10, 6, 16, 8, 4, true},
        {"4:2:2 horizontal chroma edge 2, segment 2", 5, 8, 10, 10, 8, 4, 2, true},
        {"4:2:2 horizontal chroma edge 3, segment 0", 5, 12, 12, 12, 8, 0, 2, true},
    };
    for (const Case& c : cases) {
        const bool vertical = c.entry % 2 == 0;
        Block<Ipp8u> b;
        b.lineAcross(c.edgeAt, vertical, c.length);
        Params p;
        p.bs[c.bsIndex] = 2;
        p.tc0[c.tcIndex] = 2;
        p.alpha[0] = 0; // edge 0 would filter nothing: the internal edges must use alpha[1]
        if (c.edgeAt == 0) {
            p.alpha[0] = 20;
            p.alpha[1] = 0;
        }
        DeblockingPrimitiveTable_8u[c.entry](b.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 8);
        for (int i = 0; i < c.length; ++i) {
            const bool inside = i >= c.first && i < c.first + c.count;
            EXPECT_EQ(b.read(c.edgeAt, vertical, i), inside ? (c.chroma ? kNormalChroma : kNormalLuma) : kLine)
                << c.name << " sample " << i;
        }
    }
}

TEST(H264Deblock, MixedEdgeHalvesReadOnlyTheFirstThresholds)
{
    Block<Ipp8u> b;
    b.lineAcross(0, true, 8);
    Params p;
    p.alpha[1] = 0;
    p.beta[1] = 0;
    p.bs[0] = 0;
    p.bs[2] = 2; // rows 4 and 5
    p.tc0[2] = 2;
    DeblockingPrimitiveTable_8u[8](b.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 8);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(b.read(0, true, y), (y == 4 || y == 5) ? kNormalLuma : kLine) << y;

    Block<Ipp8u> c;
    c.lineAcross(0, true, 4);
    Params q;
    q.alpha[1] = 0;
    q.bs[3] = 2; // chroma half edge: one bS per row
    q.tc0[3] = 2;
    DeblockingPrimitiveTable_8u[9](c.origin(), kPitch, q.alpha, q.beta, q.tc0, q.bs, 8);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(c.read(0, true, y), y == 3 ? kNormalChroma : kLine) << y;
}

TEST(H264Deblock, SixteenBitEntriesScaleThresholdsToTheBitDepth)
{
    // 10 bits: alpha 40 acts as 160, beta 10 as 40, tC0 5 as 20; 12 bits: 640, 160, 80.
    for (int depth : {10, 12}) {
        const int scale = 1 << (depth - 8);
        for (int step : {40 * scale - 1, 40 * scale}) {
            Block<Ipp16u> b;
            for (int y = 0; y < 16; ++y)
                for (int k = 0; k < 8; ++k)
                    b.at(-4 + k, y) = Ipp16u(k < 4 ? 400 : 400 + step);
            // a step in p1 just below the scaled beta keeps the line filtered
            b.at(-2, 3) = Ipp16u(400 - (10 * scale - 1));
            Params p;
            p.alpha[0] = 40;
            p.beta[0] = 10;
            std::fill(p.bs, p.bs + 4, Ipp8u(1));
            std::fill(p.tc0, p.tc0 + 4, Ipp8u(5));
            DeblockingPrimitiveTable_16u[0](b.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, depth);
            const bool filtered = step < 40 * scale;
            const int tc = 5 * scale + 2; // flat sides: both side checks pass
            // delta = (4 x step + 4) >> 3, far above tC: clipped to it
            EXPECT_EQ(b.at(-1, 0), filtered ? 400 + tc : 400) << depth << " " << step;
            EXPECT_EQ(b.at(0, 0), filtered ? 400 + step - tc : 400 + step) << depth << " " << step;
            EXPECT_EQ(b.at(-2, 0), filtered ? 400 + 5 * scale : 400) << depth << " " << step; // p1 by tC0
            EXPECT_EQ(b.at(0, 3) != 400 + step, filtered) << depth << " " << step << " (row with the p1 step)";
        }
    }
    // at bit depth 8 the 16-bit entry uses the values as they are
    Block<Ipp16u> e;
    e.lineAcross(0, true, 16);
    Params p;
    std::fill(p.bs, p.bs + 4, Ipp8u(2));
    std::fill(p.tc0, p.tc0 + 4, Ipp8u(2));
    DeblockingPrimitiveTable_16u[0](e.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 8);
    EXPECT_EQ(e.read(0, true, 5), kNormalLuma);
    // 12 bits, everything four times larger than at 10 bits: same decisions on a 4x scaled line
    Block<Ipp16u> f;
    f.lineAcross(0, true, 16, 16);
    DeblockingPrimitiveTable_16u[0](f.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 12);
    EXPECT_NE(f.read(0, true, 5)[3], 66 * 16); // filtered: thresholds grew with the samples
}

// 4:4:4 chroma is filtered with the luma rules: the luma results, edge for edge, both families.
TEST(H264Deblock, FourFourFourChromaFollowsTheLumaRules)
{
    for (int entry : {6, 7}) {
        const bool vertical = entry == 6;
        Block<Ipp8u> chroma, luma;
        chroma.lineAcross(8, vertical, 16);
        luma.lineAcross(8, vertical, 16);
        Params p;
        p.bs[8 + 1] = 2; // edge 2, segment 1
        p.tc0[8 + 1] = 2;
        p.bs[12 + 3] = 4; // edge 3 lies off the line: unchanged
        EXPECT_EQ(DeblockingPrimitiveTable_8u[entry](chroma.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 8), 0);
        DeblockingPrimitiveTable_8u[entry - 6](luma.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 8);
        EXPECT_EQ(chroma.s, luma.s);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(chroma.read(8, vertical, i), (i >= 4 && i < 8) ? kNormalLuma : kLine) << entry << " " << i;

        Block<Ipp16u> c16, l16;
        c16.lineAcross(8, vertical, 16, 4);
        l16.lineAcross(8, vertical, 16, 4);
        DeblockingPrimitiveTable_16u[entry](c16.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 10);
        DeblockingPrimitiveTable_16u[entry - 6](l16.origin(), kPitch, p.alpha, p.beta, p.tc0, p.bs, 10);
        EXPECT_EQ(c16.s, l16.s);
        EXPECT_NE(c16.read(8, vertical, 5), (Line{240, 248, 256, 264, 296, 304, 312, 320}));
    }
}

TEST(H264Deblock, TablesHoldTheEntriesInTheirPlaces)
{
    const DeblockingFunction_8u expected8[10] = {
        DeblockLumaVerEdge_8u,      DeblockLumaHorEdge_8u,      DeblockChromaVerEdge_8u,
        DeblockChromaHorEdge_8u,    DeblockChroma422VerEdge_8u, DeblockChroma422HorEdge_8u,
        DeblockChroma444VerEdge_8u, DeblockChroma444HorEdge_8u, DeblockLumaVerEdgeMBAFF_8u,
        DeblockChromaVerEdgeMBAFF_8u};
    const DeblockingFunction_16u expected16[10] = {
        DeblockLumaVerEdge_16u,      DeblockLumaHorEdge_16u,      DeblockChromaVerEdge_16u,
        DeblockChromaHorEdge_16u,    DeblockChroma422VerEdge_16u, DeblockChroma422HorEdge_16u,
        DeblockChroma444VerEdge_16u, DeblockChroma444HorEdge_16u, DeblockLumaVerEdgeMBAFF_16u,
        DeblockChromaVerEdgeMBAFF_16u};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(DeblockingPrimitiveTable_8u[i], expected8[i]) << i;
        EXPECT_EQ(DeblockingPrimitiveTable_16u[i], expected16[i]) << i;
    }
}

} // namespace
