// Neighbouring blocks in frames with macroblock-adaptive frame/field coding, where the left and
// upper pairs may be coded differently from the current one.
#include <gtest/gtest.h>

#include <vector>

#include "tests/h264/mb/MbTestSupport.h"

using namespace UMC;
using h264_mb_test::Picture;

namespace {

struct MbaffCase {
    bool currentField;
    bool bottom;
    bool leftField;
    bool aboveField;
    H264BlockLocation left[4];
    H264BlockLocation above;
    H264BlockLocation aboveLeft;
};

// Walks the current pair (3) up to its top or bottom macroblock: the top macroblock finds the
// neighbouring pairs, the bottom one keeps them.
void VisitCurrentPair(Picture& pic, bool bottom)
{
    for (int32_t mb = 6; mb <= (bottom ? 7 : 6); ++mb) {
        pic.sd.CurrentMBAddr = mb;
        pic.sd.PairMBAddr = mb ^ 1;
        pic.sd.MBX = 1;
        pic.sd.MBY = 2 + (mb & 1);
        pic.sd.CurMBInfo = &pic.global[mb];
        pic.sd.CurLocalInfo = &pic.local[mb];
        pic.sd.UpdateNeighbourMBs();
    }
}

// Two pairs wide, two pair rows: pairs 0 (addresses 0, 1), 1 (2, 3), 2 (4, 5), 3 (6, 7). The
// current macroblock is in pair 3; its left pair is 2, the pair above 1, above left 0.
TEST(MbaffNeighbours, LocationsFollowThePairCoding)
{
    const MbaffCase cases[] = {
        {false, false, false, false, {{4, 3}, {4, 7}, {4, 11}, {4, 15}}, {3, 12}, {1, 15}},
        {false, false, true, false, {{4, 3}, {4, 3}, {4, 7}, {4, 7}}, {3, 12}, {1, 15}},
        // Above left of a bottom frame macroblock beside a field pair: frame row 15 of the pair,
        // row 7 of its bottom field (as ffmpeg predicts vectors from it).
        {false, true, true, false, {{4, 11}, {4, 11}, {4, 15}, {4, 15}}, {6, 12}, {5, 7}},
        {false, true, false, false, {{5, 3}, {5, 7}, {5, 11}, {5, 15}}, {6, 12}, {4, 15}},
        {true, false, false, false, {{4, 3}, {4, 11}, {5, 3}, {5, 11}}, {3, 12}, {1, 15}},
        {true, false, false, true, {{4, 3}, {4, 11}, {5, 3}, {5, 11}}, {2, 12}, {1, 15}},
        {true, true, false, false, {{4, 3}, {4, 11}, {5, 3}, {5, 11}}, {3, 12}, {1, 15}},
        {true, true, true, true, {{5, 3}, {5, 7}, {5, 11}, {5, 15}}, {3, 12}, {1, 15}},
    };
    for (const auto& c : cases) {
        Picture pic(2, 4);
        pic.sd.IsMBAFF = 1;
        auto setPair = [&pic](int pair, bool field) {
            for (int i = 0; i < 2; ++i)
                pic.global[2 * pair + i].mbFlags = field ? MBFLAG_FIELD : 0;
        };
        setPair(0, false);
        setPair(1, c.aboveField);
        setPair(2, c.leftField);
        setPair(3, c.currentField);
        VisitCurrentPair(pic, c.bottom);
        pic.sd.DeriveNeighbourBlockLocations(1);
        const H264NeighbourBlockLocations& b = pic.sd.MBNeighbourhood.blocks;
        const char* what = c.currentField ? (c.bottom ? "field bottom" : "field top") : (c.bottom ? "frame bottom" : "frame top");
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(b.lumaLeft[r].mbAddr, c.left[r].mbAddr) << what << " left field " << c.leftField << " row " << r;
            EXPECT_EQ(b.lumaLeft[r].block, c.left[r].block) << what << " left field " << c.leftField << " row " << r;
        }
        EXPECT_EQ(b.lumaAbove.mbAddr, c.above.mbAddr) << what;
        EXPECT_EQ(b.lumaAbove.block, c.above.block) << what;
        EXPECT_EQ(b.lumaAboveLeft.mbAddr, c.aboveLeft.mbAddr) << what;
        EXPECT_EQ(b.lumaAboveLeft.block, c.aboveLeft.block) << what;
        EXPECT_EQ(b.lumaAboveRight.mbAddr, -1) << what; // the pair is in the last column
    }
}

// Intra availability under constrained intra prediction beside a pair of one intra and one inter
// macroblock (pairs as above; every other macroblock intra; the pair has nothing above right).
// A field macroblock beside a frame pair: its upper 8 rows lie beside the pair's top macroblock,
// its lower 8 rows beside the bottom one, and the lower half's corner (row 7) beside the top one;
// the split form holds both halves. A frame macroblock beside a field pair: its rows alternate
// between the two, so the column is unavailable, while the corners of its lower left blocks (odd
// rows) lie in the bottom macroblock.
TEST(MbaffNeighbours, ConstrainedIntraAvailabilityBesideMixedPairs)
{
    struct Case {
        bool currentField, bottom, leftField, leftTopIntra, leftBottomIntra;
        uint16_t mask;
    };
    const Case cases[] = {
        {true, false, false, true, false, 0x8000 | (0x20 << 8) | 0x21},
        {true, true, false, true, false, 0x8000 | (0x20 << 8) | 0x21},
        {true, false, false, false, true, 0x8000 | (0x21 << 8) | 0x30},
        {true, false, false, false, false, 0x21},
        {true, false, false, true, true, 0x20},
        {false, false, true, false, true, 0x23},
        {false, true, true, false, true, 0x23},
        {false, false, true, true, false, 0x21},
        {false, false, true, true, true, 0x20},
        {true, false, true, true, false, 0x20},  // field beside field: the top one alone
        {true, true, true, true, false, 0x21},   // and the bottom one alone
        {false, true, false, true, false, 0x21}, // frame beside frame: the bottom one
    };
    for (const auto& c : cases) {
        Picture pic(2, 4);
        pic.sd.IsMBAFF = 1;
        pic.sd.ConstrainedIntraPred = true;
        for (auto& g : pic.global)
            g.mbType = MBTYPE_INTRA;
        for (int i = 0; i < 2; ++i) {
            pic.global[4 + i].mbFlags = c.leftField ? MBFLAG_FIELD : 0;
            pic.global[6 + i].mbFlags = c.currentField ? MBFLAG_FIELD : 0;
        }
        pic.global[4].mbType = c.leftTopIntra ? MBTYPE_INTRA : MBTYPE_FORWARD;
        pic.global[5].mbType = c.leftBottomIntra ? MBTYPE_INTRA : MBTYPE_FORWARD;
        VisitCurrentPair(pic, c.bottom);
        pic.sd.DeriveNeighbourBlockLocations(1);
        pic.sd.ComputeIntraNeighbourAvailability();
        EXPECT_EQ(pic.sd.CurLocalInfo->intraAvailability, c.mask)
            << "current field " << c.currentField << " bottom " << c.bottom << " left field " << c.leftField
            << " left intra " << c.leftTopIntra << c.leftBottomIntra;
    }
}

} // namespace
