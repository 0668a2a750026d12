// Field pairs of several slices deblocked as whole pictures: a picture of more than one slice
// group is deblocked after all its slices, each macroblock under the header of its own slice,
// which for a bottom-first pair has to be looked up among the second field's slices. The
// hand-built pairs of the sliced-field test (each slice with its own offsets, QP and idc 2 at
// slice edges) get a picture parameter set of two slice groups whose first holds every
// macroblock; ffmpeg reads no slice groups, so its decode of the unchanged stream is the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"

namespace {

using namespace h264_test::fields;

TEST(H264FieldSliceGroups, BottomFirstPairsDeblockEachMacroblockWithItsOwnSlice)
{
    const std::vector<Picture> pictures = {
        {Structure::BottomFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "IiiIi", true, 3},
        {Structure::BottomFirst, 5, 1, 2, 12, {2, 3}, {0, 0}, "0hI8vSi0", false, 3},
        {Structure::TopFirst, 5, 2, 2, 24, {4, 5}, {0, 0}, "v0i8S0Ih", false, 2},
        {Structure::BottomFirst, 6, 3, 0, 6, {4, 4}, {4, 4}, "DS012I8hvS", false, 3},
        {Structure::BottomFirst, 6, 3, 1, 18, {6, 7}, {6, 7}, "2D8vS1h0I", false, 2},
    };
    const std::vector<uint8_t> plain = BuildStream(pictures, {});
    const std::string plainPath = h264_test::Dir() + "/field_groups_plain.264";
    ASSERT_TRUE(h264_test::WriteFile(plainPath, plain));
    std::remove((plainPath + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(plainPath);
    const size_t pictureBytes = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(reference.size(), pictureBytes * pictures.size());

    h264_test::ParameterSets sets;
    std::vector<uint8_t> grouped;
    for (const auto& unit : h264_test::SplitUnits(plain)) {
        const int type = unit[0] & 31;
        if (type == 7)
            h264_test::ReadSps(unit, sets);
        std::vector<uint8_t> nal;
        if (type == 8) {
            nal = h264_test::RewritePpsTwoGroups(unit, sets);
        } else {
            nal = {0, 0, 0, 1};
            nal.insert(nal.end(), unit.begin(), unit.end());
        }
        grouped.insert(grouped.end(), nal.begin(), nal.end());
    }
    const std::string path = h264_test::Dir() + "/field_groups.264";
    ASSERT_TRUE(h264_test::WriteFile(path, grouped));
    for (const char* threads : {"", "--threads 4"}) {
        SCOPED_TRACE(threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
    }
}

} // namespace
