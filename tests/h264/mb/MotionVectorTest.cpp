// Motion vector prediction from the neighbouring partitions and the P_Skip vector.
#include <gtest/gtest.h>

#include <vector>

#include "tests/h264/mb/MbTestSupport.h"

using namespace UMC;
using h264_mb_test::Picture;

namespace {

// A picture of 3 x 2 macroblocks with list-0 motion per 4x4 block.
struct MotionPicture : Picture {
    MotionPicture() : Picture(3, 2), mv(16 * 6), ref(16 * 6, -1)
    {
        sd.MotionVectors[0] = mv.data();
        sd.RefIdx[0] = ref.data();
    }
    void Fill(int mb, int8_t r, int16_t x, int16_t y)
    {
        for (int b = 0; b < 16; ++b) {
            ref[16 * mb + b] = r;
            mv[16 * mb + b] = MotionVector{x, y};
        }
    }
    MotionVector Predict(int mb, int x, int y, int w, int refIdx, int shape)
    {
        At(mb);
        return sd.PredictMotionVector(0, x, y, w, refIdx, shape);
    }
    std::vector<MotionVector> mv;
    std::vector<int8_t> ref;
};

void ExpectMv(MotionVector got, int x, int y, const char* what)
{
    EXPECT_EQ(got.mvx, x) << what;
    EXPECT_EQ(got.mvy, y) << what;
}

TEST(MotionVectors, MedianOfTheThreeNeighbours)
{
    MotionPicture p; // macroblock 4: A 3, B 1, C 2, D 0
    p.Fill(3, 0, 1, 10);
    p.Fill(1, 0, 5, 2);
    p.Fill(2, 0, 3, 7);
    p.Fill(0, 0, 100, 100);
    ExpectMv(p.Predict(4, 0, 0, 4, 0, 0), 3, 7, "median");
    p.Fill(3, 1, 1, 10);
    p.Fill(2, 2, 3, 7);
    ExpectMv(p.Predict(4, 0, 0, 4, 0, 0), 5, 2, "only B has the reference");
}

TEST(MotionVectors, AboveLeftStandsInForAMissingAboveRight)
{
    MotionPicture p; // macroblock 5: A 4, B 2, no C, D 1
    p.Fill(4, 0, -4, 0);
    p.Fill(2, 0, 8, 8);
    p.Fill(1, 0, 2, -6);
    ExpectMv(p.Predict(5, 0, 0, 4, 0, 0), 2, 0, "median with D");
}

TEST(MotionVectors, OnlyTheLeftNeighbourInTheTopRow)
{
    MotionPicture p; // macroblock 1: A 0, nothing above
    p.Fill(0, 3, 9, -5);
    ExpectMv(p.Predict(1, 0, 0, 4, 0, 0), 9, -5, "A alone, other reference");
    ExpectMv(p.Predict(1, 0, 0, 4, 3, 0), 9, -5, "A alone, same reference");
}

TEST(MotionVectors, DirectionalPredictionOfTwoPartitions)
{
    MotionPicture p;
    p.Fill(3, 1, 1, 1);  // A
    p.Fill(1, 0, 6, 6);  // B
    p.Fill(2, 1, 7, 7);  // C
    ExpectMv(p.Predict(4, 0, 0, 4, 0, 1), 6, 6, "16x8 upper takes B");
    ExpectMv(p.Predict(4, 0, 2, 4, 1, 2), 1, 1, "16x8 lower takes A");
    ExpectMv(p.Predict(4, 0, 0, 2, 1, 3), 1, 1, "8x16 left takes A");
    ExpectMv(p.Predict(4, 2, 0, 2, 1, 4), 7, 7, "8x16 right takes C");
    // Without a matching directional neighbour the rest applies. The lower 16x8 partition's B
    // is the upper partition of its own macroblock (reference 0, (6, -2)); C is not decoded, so D
    // (reference 1) stands in: B is the only match.
    for (int b = 0; b < 8; ++b) {
        p.ref[16 * 4 + b] = 0;
        p.mv[16 * 4 + b] = MotionVector{6, -2};
    }
    ExpectMv(p.Predict(4, 0, 2, 4, 0, 2), 6, -2, "16x8 lower falls back");
}

TEST(MotionVectors, BlocksOfTheCurrentMacroblockDecodedLaterAreUnavailable)
{
    MotionPicture p;
    p.Fill(3, 0, 0, 0);
    p.Fill(1, 0, 0, 0);
    p.Fill(2, 0, 0, 0);
    p.At(4);
    // 8x8 block 3 at (2, 2): its above right (4, 1) is not decoded, so D (1, 1) of this
    // macroblock stands in; A is (1, 2), B (2, 1).
    for (int b = 0; b < 16; ++b)
        p.ref[16 * 4 + b] = 0;
    p.mv[16 * 4 + 5] = MotionVector{10, 0};  // (1, 1) D
    p.mv[16 * 4 + 9] = MotionVector{20, 0};  // (1, 2) A
    p.mv[16 * 4 + 6] = MotionVector{30, 0};  // (2, 1) B
    p.mv[16 * 4 + 7] = MotionVector{99, 0};  // (3, 1) would be C's neighbour if it counted
    ExpectMv(p.sd.PredictMotionVector(0, 2, 2, 2, 0, 0), 20, 0, "median of A, B, D");
}

TEST(MotionVectors, SkippedMacroblockVector)
{
    MotionPicture p;
    p.Fill(3, 0, 4, 4);
    p.Fill(1, 0, 8, 8);
    p.Fill(2, 0, 6, 6);
    p.At(4);
    ExpectMv(p.sd.PredictSkipMotionVector(), 6, 6, "median");
    p.Fill(1, 0, 0, 0);
    p.At(4);
    ExpectMv(p.sd.PredictSkipMotionVector(), 0, 0, "B uses reference 0 with a zero vector");
    p.Fill(1, 1, 0, 0);
    p.At(4);
    ExpectMv(p.sd.PredictSkipMotionVector(), 4, 4, "B zero but another reference: median");
    p.At(3); // first column: no A
    ExpectMv(p.sd.PredictSkipMotionVector(), 0, 0, "no left neighbour");
}

} // namespace
