// Selection of the macroblock-layer instance by bit depths, structure, chroma format, profile.
#include <gtest/gtest.h>

#include <set>

#include "umc/h264/mb/SegmentDecoderHPBase.h"

using namespace UMC;

namespace {

// Checks that equal lookup keys yield one shared instance and different keys separate ones. The
// first test builds the instances, walks both flags and chroma formats 0 to 3 at depths 8 and 10,
// and gathers the pointers in sets. The second pins down which depth pairs share a family and
// which requests return null.
TEST(InstanceSelection, EveryKeyHasItsOwnLastingInstance)
{
    CreateAllSegmentDecoderHP();
    std::set<SegmentDecoderHPBase*> eight, sixteen;
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 4; ++c)
            for (int m = 0; m < 2; ++m) {
                SegmentDecoderHPBase* a = GetSegmentDecoderHP(8, 8, f != 0, c, m != 0);
                SegmentDecoderHPBase* b = GetSegmentDecoderHP(10, 10, f != 0, c, m != 0);
                ASSERT_NE(a, nullptr);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(a, GetSegmentDecoderHP(8, 8, f != 0, c, m != 0)); // same object every time
                eight.insert(a);
                sixteen.insert(b);
            }
    // 2 * 4 * 2 = 16 keys are walked per depth, so a pointer shared by two keys would leave the
    // set smaller than 16.
    EXPECT_EQ(eight.size(), 16u);
    EXPECT_EQ(sixteen.size(), 16u);
    for (SegmentDecoderHPBase* p : eight)
        EXPECT_EQ(sixteen.count(p), 0u);
    CreateAllSegmentDecoderHP(); // builds nothing new
    EXPECT_EQ(GetSegmentDecoderHP(8, 8, true, 1, false), GetSegmentDecoderHP(7, 8, true, 1, false));
}

TEST(InstanceSelection, OneDeepComponentSelectsTheWideFamily)
{
    // One depth above 8 is enough, in either position: (8, 9) meets (12, 12), and (9, 8) meets
    // (14, 10).
    EXPECT_EQ(GetSegmentDecoderHP(8, 9, false, 1, true), GetSegmentDecoderHP(12, 12, false, 1, true));
    EXPECT_EQ(GetSegmentDecoderHP(9, 8, true, 2, true), GetSegmentDecoderHP(14, 10, true, 2, true));
    EXPECT_NE(GetSegmentDecoderHP(8, 9, false, 1, true), GetSegmentDecoderHP(8, 8, false, 1, true));
    // The 16u lookup has no instance when both depths are 8, and chroma format 4 lies just past
    // the range 0 to 3.
    EXPECT_EQ(GetSegmentDecoderHP_16u(8, 8, false, 1, false), nullptr);
    EXPECT_EQ(GetSegmentDecoderHP(8, 8, false, 4, false), nullptr);
}

} // namespace
