// The largest downward motion vector of a macroblock over the blocks that refer to a picture:
// hand-worked cases, and the SSE2 form equal to the plain one over random blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "umc/h264/ReferenceReach.h"

namespace {

struct Blocks {
    int8_t refIdx[2][16];
    UMC::MotionVector vectors[2][16];
};

Blocks AllIntra()
{
    Blocks b{};
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 16; ++i) {
            b.refIdx[l][i] = -1;
            b.vectors[l][i] = UMC::MotionVector{static_cast<int16_t>(5 * i), static_cast<int16_t>(100 + i)};
        }
    return b;
}

int32_t Both(const Blocks& b, bool list1 = true, bool vectorsOfList1 = true)
{
    const int8_t* const refs[2] = {b.refIdx[0], list1 ? b.refIdx[1] : nullptr};
    const UMC::MotionVector* const mvs[2] = {b.vectors[0], vectorsOfList1 ? b.vectors[1] : nullptr};
    const int32_t plain = UMC::LargestDownwardVectorPlain(refs, mvs);
    EXPECT_EQ(UMC::LargestDownwardVectorSse2(refs, mvs), plain);
    return plain;
}

TEST(H264ReferenceReach, OnlyBlocksThatReferToAPictureCount)
{
    Blocks b = AllIntra();
    EXPECT_EQ(Both(b), UMC::kNoReference);
    b.refIdx[0][3] = 0;
    b.vectors[0][3].mvy = -40;
    EXPECT_EQ(Both(b), -40); // upward vectors count too: the largest of them
    b.refIdx[1][15] = 2;
    b.vectors[1][15].mvy = 37;
    EXPECT_EQ(Both(b), 37);
    b.vectors[1][14].mvy = 32767; // its reference index is negative
    EXPECT_EQ(Both(b), 37);
    EXPECT_EQ(Both(b, false), -40);       // list 1 absent
    EXPECT_EQ(Both(b, true, false), -40); // list 1 without vectors
    b.refIdx[0][8] = 127;
    b.vectors[0][8].mvy = -32768;
    b.refIdx[1][15] = -1;
    EXPECT_EQ(Both(b), -40);
}

TEST(H264ReferenceReach, VectorFormEqualsPlainOverRandomBlocks)
{
    std::mt19937 random(19);
    std::uniform_int_distribution<int> ref(-3, 40);
    std::uniform_int_distribution<int> component(-32768, 32767);
    std::uniform_int_distribution<int> small(-64, 64);
    for (int round = 0; round < 20000; ++round) {
        Blocks b{};
        const bool wide = round % 2 == 0;
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 16; ++i) {
                b.refIdx[l][i] = static_cast<int8_t>(round % 5 == 0 ? -1 : ref(random));
                b.vectors[l][i] = UMC::MotionVector{static_cast<int16_t>(component(random)),
                                                    static_cast<int16_t>(wide ? component(random) : small(random))};
            }
        Both(b, round % 7 != 0, round % 11 != 0);
    }
}

} // namespace
