// CAVLC residual in field pictures with many and large coefficients: x264 streams of a noisy
// pattern at low QP, their frames turned into fields (and the frames themselves, which bring the
// same residual to the frame instances, e.g. 10-bit monochrome). Every block context (coefficient counts of
// the left and top blocks, both in 4x4 and in 8x8 blocks, chroma DC of 4:2:0 and 4:2:2), long
// levels with growing suffixes and escapes, every total_zeros table and the field scans of 4x4 and
// 8x8 blocks come up; each stream must decode to ffmpeg's pictures of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264FieldPairRewrite.h"
#include "tests/h264/support/H264Material.h"

namespace {

constexpr int kWidth = 176, kFieldHeight = 144;
constexpr int kFields = 10;

struct FieldCase {
    const char* name;
    const char* pixelFormat;
    const char* options; // after -pix_fmt
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class H264FieldResidual : public ::testing::TestWithParam<FieldCase> {};

// lumo-h264dec's pictures of the stream are ffmpeg's, pictures of width x height; a monochrome
// picture comes out with mid-grey 4:2:0 chroma planes after its luma.
void ExpectSameAsFfmpeg(const std::string& path, const std::string& format, int height, int pictures)
{
    std::remove((path + ".ref." + format + ".yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path, format);
    const bool gray = format.rfind("gray", 0) == 0;
    const size_t planeBytes = h264_test::PictureBytes(kWidth, height, format);
    ASSERT_EQ(reference.size(), planeBytes * static_cast<size_t>(pictures));
    if (!gray) {
        h264_test::ExpectDecodesAs(path, reference, planeBytes);
        return;
    }
    const bool words = format != "gray";
    const int grey = words ? 512 : 128;
    std::vector<uint8_t> expected;
    for (size_t at = 0; at < reference.size(); at += planeBytes) {
        expected.insert(expected.end(), reference.begin() + static_cast<long>(at),
                        reference.begin() + static_cast<long>(at + planeBytes));
        for (size_t i = 0; i < planeBytes / 2; i += words ? 2 : 1) {
            expected.push_back(static_cast<uint8_t>(grey & 0xFF));
            if (words)
                expected.push_back(static_cast<uint8_t>(grey >> 8));
        }
    }
    h264_test::ExpectDecodesAs(path, expected, planeBytes * 3 / 2);
}

// The x264 stream itself (frames) and its pictures as fields.
TEST_P(H264FieldResidual, FramesAndFieldsMatchFfmpeg)
{
    const FieldCase& c = GetParam();
    const std::string source =
        h264_test::MakeX264Stream(std::string("field_source_") + c.name, kWidth, kFieldHeight, kFields,
                                  std::string("-pix_fmt ") + c.pixelFormat + " " + c.options, "noise=alls=40:allf=t");
    ASSERT_FALSE(source.empty());
    {
        SCOPED_TRACE("frames");
        ExpectSameAsFfmpeg(source, c.pixelFormat, kFieldHeight, kFields);
    }
    const std::string path = h264_test::Dir() + "/field_residual_" + c.name + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, h264_test::AsFieldPairs(lumo_test::ReadFile(source))));
    SCOPED_TRACE("fields");
    ExpectSameAsFfmpeg(path, c.pixelFormat, 2 * kFieldHeight, kFields / 2);
}

// x264 with one IDR picture (or one every other picture for intra pairs), no B pictures and no
// weighted prediction, so that every picture becomes a field of a pair of reference fields.
const FieldCase kCases[] = {
    // 4x4 transform, 4:2:0, I and P macroblocks of every partition, several references.
    {"main_qp6", "yuv420p", "-profile:v main -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=3:partitions=all:qp=6"},
    {"main_qp24", "yuv420p", "-profile:v main -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=2:qp=24"},
    // Fields cut into slices of two macroblocks, as an interlaced camera may send them.
    {"main_tiny_slices_qp24", "yuv420p",
     "-profile:v main -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=2:qp=24:slice-max-mbs=2"},
    // IDR first fields with intra second fields beside them.
    {"intra_pairs_qp2", "yuv420p", "-profile:v high -bf 0 -x264-params cabac=0:keyint=2:min-keyint=2:scenecut=0:qp=2"},
    // The 8x8 transform: four interleaved 4x4 blocks per 8x8 block, their counts as neighbours.
    {"high_8x8_qp4", "yuv420p", "-profile:v high -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=3:qp=4"},
    {"high_8x8_qp16", "yuv420p", "-profile:v high -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:qp=16"},
    // 4:2:2: chroma DC of eight coefficients, eight chroma AC blocks per component.
    {"high422_qp4", "yuv422p", "-profile:v high422 -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=2:qp=4"},
    {"high422_4x4_qp12", "yuv422p",
     "-profile:v high422 -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:8x8dct=0:qp=12"},
    // Monochrome: luma alone, with and without the 8x8 transform.
    {"gray_qp4", "gray", "-profile:v high -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=2:qp=4"},
    {"gray_4x4_qp10", "gray", "-profile:v high -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:8x8dct=0:qp=10"},
    // 10 bits: the wider coefficients, largest levels.
    {"high10_qp1", "yuv420p10le", "-profile:v high10 -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=2:qp=1"},
    {"high422_10_qp1", "yuv422p10le", "-profile:v high422 -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:qp=1"},
    {"gray10_qp1", "gray10le", "-profile:v high10 -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:qp=1"},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264FieldResidual, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// Fields of slices of two macroblocks with slices lost: the threads deblock a first field row by
// row, looking up the slice of each macroblock (a concealed one has none), while its second field
// still takes in slices. Every run ends by itself with every picture, and every thread count gives
// the same pictures.
TEST(H264FieldTinySlices, LostSlicesEndCleanlyAtEveryThreadCount)
{
    const std::string source = h264_test::MakeX264Stream(
        "field_source_lost_tiny_slices", kWidth, kFieldHeight, kFields,
        "-pix_fmt yuv420p -profile:v main -bf 0 -x264-params "
        "cabac=0:keyint=300:scenecut=0:weightp=0:ref=2:qp=24:slice-max-mbs=2",
        "noise=alls=40:allf=t");
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> fields = h264_test::AsFieldPairs(lumo_test::ReadFile(source));
    // Every seventh slice left out.
    std::vector<uint8_t> damaged;
    int slices = 0, lost = 0;
    for (size_t at = 0; at + 3 < fields.size();) {
        size_t end = at + 3;
        while (end + 3 < fields.size() && !(fields[end] == 0 && fields[end + 1] == 0 && fields[end + 2] == 1))
            ++end;
        if (end + 3 >= fields.size())
            end = fields.size();
        const size_t header = at + 3 < fields.size() && fields[at + 2] == 1 ? at + 3 : at + 4;
        const int type = header < fields.size() ? fields[header] & 0x1F : 0;
        const bool drop = (type == 1 || type == 5) && ++slices % 7 == 3;
        lost += drop ? 1 : 0;
        if (!drop)
            damaged.insert(damaged.end(), fields.begin() + static_cast<long>(at), fields.begin() + static_cast<long>(end));
        at = end;
    }
    ASSERT_GE(lost, 20);
    const std::string path = h264_test::Dir() + "/field_lost_tiny_slices.264";
    ASSERT_TRUE(h264_test::WriteFile(path, damaged));
    const size_t pictureBytes = h264_test::PictureBytes(kWidth, 2 * kFieldHeight, "yuv420p");
    const h264_test::RunnerResult two = h264_test::RunDecoder(path, "--threads 2");
    for (const char* threads : {"1", "2", "4", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output.size(), pictureBytes * (kFields / 2));
        EXPECT_TRUE(run.output == two.output);
    }
}

} // namespace
