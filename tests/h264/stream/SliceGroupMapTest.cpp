// Slice group maps and the next-macroblock links the segment loops walk: small maps worked out
// by hand from the standard's equations, and the links of every map type for picture sizes whose
// macroblock count leaves 1, 2, 5 or 6 over a multiple of 16 (720x480 among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "umc/h264/H264Headers.h"
#include "umc/h264/H264SliceGroupMap.h"

namespace {

using UMC::H264PicParamSet;
using UMC::SliceGroupPictureShape;

SliceGroupPictureShape Frame(int w, int h)
{
    SliceGroupPictureShape s;
    s.widthMbs = w;
    s.heightInMapUnits = h;
    return s;
}

H264PicParamSet Groups(int count, int type)
{
    H264PicParamSet pps;
    pps.num_slice_groups = static_cast<uint32_t>(count);
    pps.slice_group_map_type = static_cast<uint8_t>(type);
    return pps;
}

std::vector<int> Map(const H264PicParamSet& pps, const SliceGroupPictureShape& shape, uint32_t cycle = 0)
{
    std::vector<uint8_t> groups;
    EXPECT_TRUE(UMC::BuildMapUnitSliceGroups(pps, shape, cycle, groups));
    return {groups.begin(), groups.end()};
}

TEST(SliceGroupMap, InterleavedRunsOfTwoAndThree)
{
    H264PicParamSet pps = Groups(2, 0);
    pps.run_length[0] = 2;
    pps.run_length[1] = 3;
    EXPECT_EQ(Map(pps, Frame(4, 2)), (std::vector<int>{0, 0, 1, 1, 1, 0, 0, 1}));
    std::vector<int32_t> next(8);
    std::vector<uint8_t> scratch;
    ASSERT_TRUE(UMC::BuildNextMacroblockLinks(pps, Frame(4, 2), 0, 0, next.data(), scratch));
    EXPECT_EQ(next, (std::vector<int32_t>{1, 5, 3, 4, 7, 6, -1, -1}));
}

TEST(SliceGroupMap, DispersedTwoGroups)
{
    EXPECT_EQ(Map(Groups(2, 1), Frame(4, 2)), (std::vector<int>{0, 1, 0, 1, 1, 0, 1, 0}));
}

TEST(SliceGroupMap, ForegroundRectanglesOverwriteHigherGroups)
{
    H264PicParamSet pps = Groups(3, 2);
    pps.top_left[0] = 0;  // (0,0)..(1,1)
    pps.bottom_right[0] = 5;
    pps.top_left[1] = 1;  // (1,0)..(2,1)
    pps.bottom_right[1] = 6;
    EXPECT_EQ(Map(pps, Frame(4, 2)), (std::vector<int>{0, 0, 1, 2, 0, 0, 1, 2}));
}

// Box-out without the direction flag on 3x3 from the centre: left, up, then clockwise round.
TEST(SliceGroupMap, BoxOutGrowsClockwiseFromTheCentre)
{
    H264PicParamSet pps = Groups(2, 3);
    pps.slice_group_change_rate = 1;
    const int order[9] = {4, 3, 0, 1, 2, 5, 8, 7, 6};
    for (uint32_t cycle = 0; cycle <= 9; ++cycle) {
        std::vector<int> expected(9, 1);
        for (uint32_t k = 0; k < cycle; ++k)
            expected[order[k]] = 0;
        EXPECT_EQ(Map(pps, Frame(3, 3), cycle), expected) << "cycle " << cycle;
    }
}

TEST(SliceGroupMap, RasterScanAndWipeFollowTheDirection)
{
    H264PicParamSet pps = Groups(2, 4);
    pps.slice_group_change_rate = 2;
    EXPECT_EQ(Map(pps, Frame(3, 2), 2), (std::vector<int>{0, 0, 0, 0, 1, 1}));
    pps.slice_group_change_direction_flag = 1;
    EXPECT_EQ(Map(pps, Frame(3, 2), 2), (std::vector<int>{1, 1, 0, 0, 0, 0}));
    pps.slice_group_map_type = 5;
    pps.slice_group_change_direction_flag = 0;
    EXPECT_EQ(Map(pps, Frame(3, 2), 1), (std::vector<int>{0, 1, 1, 0, 1, 1}));
    pps.slice_group_change_direction_flag = 1;
    EXPECT_EQ(Map(pps, Frame(3, 2), 1), (std::vector<int>{1, 1, 0, 1, 1, 0}));
}

// A frame of a stream that may hold fields: a map unit covers two macroblocks one above the other.
TEST(SliceGroupMap, FrameOfFieldStreamSpansMapUnitsOverTwoRows)
{
    SliceGroupPictureShape shape = Frame(2, 2);
    shape.frameMbsOnly = false;
    H264PicParamSet pps = Groups(2, 4);
    pps.slice_group_change_rate = 1;
    std::vector<int32_t> next(8);
    std::vector<uint8_t> scratch;
    ASSERT_TRUE(UMC::BuildNextMacroblockLinks(pps, shape, 1, 0, next.data(), scratch));
    // Unit 0 (group 0) is macroblocks 0 and 2; the other units form group 1.
    EXPECT_EQ(next, (std::vector<int32_t>{2, 3, -1, 4, 5, 6, 7, -1}));
}

// Every map type over sizes with N mod 16 of 1, 2, 5 and 6, for a frame and for the bottom field
// of a pair: the links stay inside the picture and the array, walk each group in increasing
// order and end with the sentinel.
TEST(SliceGroupMap, LinksOfEveryTypeStayInsideTheirPicture)
{
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{45, 30}, Size{7, 7}, Size{5, 10}, Size{3, 7}, Size{45, 15}}) {
        for (int type = 0; type <= 6; ++type) {
            for (const bool field : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " type " << type << " field " << field);
                const int frameMbs = size.w * size.h * (field ? 2 : 1);
                SliceGroupPictureShape shape = Frame(size.w, size.h);
                shape.frameMbsOnly = !field;
                shape.fieldPicture = field;
                const int mbs = shape.Macroblocks();
                const int offset = field ? frameMbs / 2 : 0;
                H264PicParamSet pps = Groups(type >= 3 && type <= 5 ? 2 : 3, type);
                pps.run_length[0] = 5;
                pps.run_length[1] = 1;
                pps.run_length[2] = 17;
                pps.top_left[0] = 1;
                pps.bottom_right[0] = static_cast<uint32_t>(size.w + 2);
                pps.top_left[1] = static_cast<uint32_t>(size.w);
                pps.bottom_right[1] = static_cast<uint32_t>(mbs - 1);
                pps.slice_group_change_rate = 3;
                for (int i = 0; i < mbs; ++i)
                    pps.slice_group_id.push_back(static_cast<uint8_t>((i * 5 + i / 3) % 3));
                // Canaries on both sides of the picture's part of the array.
                constexpr int32_t kCanary = 0x5a5a5a5a;
                std::vector<int32_t> next(static_cast<size_t>(frameMbs) + 32, kCanary);
                int32_t* base = next.data() + 16;
                std::vector<uint8_t> scratch;
                ASSERT_TRUE(UMC::BuildNextMacroblockLinks(pps, shape, 7, offset, base, scratch));
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(next[i], kCanary);
                for (int i = 0; i < offset; ++i)
                    ASSERT_EQ(base[i], kCanary);
                for (size_t i = 16 + static_cast<size_t>(offset + mbs); i < next.size(); ++i)
                    ASSERT_EQ(next[i], kCanary);
                const std::vector<int> groups = Map(pps, shape, 7);
                int seen = 0;
                for (int g = 0; g < static_cast<int>(pps.num_slice_groups); ++g) {
                    const auto first = std::find(groups.begin(), groups.end(), g);
                    if (first == groups.end())
                        continue;
                    int a = offset + static_cast<int>(first - groups.begin());
                    for (int steps = 0;; ++steps) {
                        ASSERT_LT(steps, mbs);
                        ASSERT_EQ(groups[a - offset], g);
                        ++seen;
                        const int32_t n = base[a];
                        if (n == UMC::kNoNextMacroblock)
                            break;
                        ASSERT_GT(n, a);
                        ASSERT_LT(n, offset + mbs);
                        for (int between = a + 1; between < n; ++between)
                            ASSERT_NE(groups[between - offset], g);
                        a = n;
                    }
                }
                EXPECT_EQ(seen, mbs);
            }
        }
    }
}

// Parameters that cannot describe the picture: no link at all, so no slice walks past its first
// macroblock.
TEST(SliceGroupMap, InvalidMapLeavesOnlySentinels)
{
    H264PicParamSet explicitMap = Groups(2, 6);
    explicitMap.slice_group_id.assign(5, 1); // one entry short of 3x2
    H264PicParamSet boxOut = Groups(3, 3);
    H264PicParamSet rectangle = Groups(2, 2);
    rectangle.top_left[0] = 0;
    rectangle.bottom_right[0] = 40;
    for (const H264PicParamSet* pps : {&explicitMap, &boxOut, &rectangle}) {
        std::vector<int32_t> next(6, 77);
        std::vector<uint8_t> scratch;
        EXPECT_FALSE(UMC::BuildNextMacroblockLinks(*pps, Frame(3, 2), 1, 0, next.data(), scratch));
        EXPECT_EQ(next, std::vector<int32_t>(6, UMC::kNoNextMacroblock));
    }
}

} // namespace
