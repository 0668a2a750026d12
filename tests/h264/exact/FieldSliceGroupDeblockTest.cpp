// Field pairs of several slices deblocked as whole pictures: a picture of more than one slice
// group is deblocked after all its slices, each macroblock under the header of its own slice,
// which for a bottom-first pair has to be looked up among the second field's slices. The
// hand-built pairs of the sliced-field test (each slice with its own offsets, QP and idc 2 at
// slice edges) get a picture parameter set of two slice groups whose first holds every
// macroblock; ffmpeg reads no slice groups, so its decode of the unchanged stream is the reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"

namespace {

using namespace h264_test::fields;

TEST(H264FieldSliceGroups, BottomFirstPairsDeblockEachMacroblockWithItsOwnSlice)
{
    const std::vector<Picture> pictures = SlicedFieldPairs();
    const std::vector<uint8_t> plain = BuildStream(pictures, {});
    const std::string plainPath = h264_test::Dir() + "/field_groups_plain.264";
    ASSERT_TRUE(h264_test::WriteFile(plainPath, plain));
    std::remove((plainPath + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(plainPath);
    const size_t pictureBytes = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(reference.size(), pictureBytes * pictures.size());
    const std::string path = h264_test::Dir() + "/field_groups.264";
    ASSERT_TRUE(h264_test::WriteFile(path, h264_test::WithTwoSliceGroups(plain)));
    h264_test::ExpectDecodesAs(path, reference, pictureBytes);
}

} // namespace
