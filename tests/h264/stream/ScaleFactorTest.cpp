// Temporal direct scale factors and implicit weights from order counts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "umc/core/MemoryAllocator.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Slice.h"

namespace {

// Each row gives the order counts of the current picture and its two references, which of them are
// long-term, and the two results expected for that pair. Both results are in units of 1/256, so a
// weight of 128 is an even split.
struct Case {
    int currPoc, poc0, poc1;
    bool long0, long1;
    int weight, direct;
};

TEST(H264ScaleFactors, PairValuesFollowTheOrderCounts)
{
    // For {80, 0, 40}, tx = (16384 + 20) / 40 = 410 and (80 * 410 + 32) >> 6 = 513; 513 >> 2 = 128
    // is still in the weight range -64..128. For -9, the factor -288 gives -72, so the weight
    // falls back to 128 while direct keeps -288. For 300, the distance clips to 127 and the factor
    // to 1023.
    const Case cases[] = {
        {4, 0, 8, false, false, 128, 128},   // midway
        {2, 0, 8, false, false, 64, 64},
        {4, 8, 0, false, false, 128, 128},   // reversed order
        {4, 6, 6, false, false, 128, 256},   // no distance
        {4, 0, 8, true, false, 128, 256},    // long-term list 0 reference
        {4, 0, 8, false, true, 128, 128},    // long-term list 1 reference
        {80, 0, 40, false, false, 513, 513}, // largest weight still used
        {-8, 0, 8, false, false, -256, -256}, // smallest weight still used
        {-9, 0, 8, false, false, 128, -288},  // below it: default weights
        {300, 0, 1, false, false, 128, 1023},
    };
    UMC::DefaultMemoryAllocator allocator;
    allocator.Init(nullptr);
    for (const Case& c : cases) {
        auto make = [&](int poc, bool longTerm) {
            auto f = std::make_unique<UMC::H264DecoderFrame>(&allocator);
            f->poc[0] = f->poc[1] = poc;
            f->bottomFieldFlag[0] = 0;
            f->bottomFieldFlag[1] = 1;
            f->structureForRef = f->structureForDec = 2;
            f->isLongTermRef[0] = f->isLongTermRef[1] = longTerm ? 1 : 0;
            f->isShortTermRef[0] = f->isShortTermRef[1] = longTerm ? 0 : 1;
            return f;
        };
        auto current = make(c.currPoc, false);
        auto ref0 = make(c.poc0, c.long0);
        auto ref1 = make(c.poc1, c.long1);
        UMC::H264PicParamSet pps;
        // Value 2 selects implicit bi-prediction, where weights come from order counts, not the
        // slice header.
        pps.weighted_bipred_idc = 2;
        UMC::H264Slice slice;
        slice.frame = current.get();
        slice.pps = &pps;
        UMC::H264DecoderFrame* list0[1] = {ref0.get()};
        UMC::H264DecoderFrame* list1[1] = {ref1.get()};
        // Both lists share this flag even in long-term rows; there only the frame's own marks
        // differ.
        const int8_t flags[1] = {UMC::REF_FLAG_SHORT_TERM};
        // List 1 is passed before list 0; swapping them would reverse the distances.
        slice.ComputeScaleFactors(1, 1, flags, flags, list1, list0);
        ASSERT_TRUE(slice.ImplicitWeights && !slice.ImplicitWeights->empty());
        EXPECT_EQ(slice.ImplicitWeight(0), c.weight) << c.currPoc << " " << c.poc0 << " " << c.poc1;
        EXPECT_EQ(slice.DirectScaleFactors[0], c.direct) << c.currPoc << " " << c.poc0 << " " << c.poc1;
        slice.pps = nullptr;
    }
}

} // namespace
