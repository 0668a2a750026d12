// Streams at the sizes cameras record (1920x1080, 1280x720), long enough for the picture buffer
// to fill with references and pictures waiting to go out: x264 at its defaults and with other
// reference counts, B picture runs and pyramids, slices, MBAFF of either field order, field
// pictures and 10 bits. Every picture must be ffmpeg's, in ffmpeg's order, byte for byte, at 1 and
// 4 threads, fed an access unit a call (lumo-h264dec) and the whole stream as one input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/h264/support/H264FieldPairRewrite.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"

namespace {

constexpr int kPictures = 24;
// Moving content that stays small at a high crf.
constexpr const char* kNoise = "noise=alls=20:allf=t";

struct SizeCase {
    const char* name;
    int width, height; // of the pictures x264 codes
    const char* options;
    const char* pixelFormat = "yuv420p";
    const char* filter = "";
    // x264's pictures become the fields of pairs of reference fields (a frame twice as high).
    bool fields = false;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// The whole stream as one input (called until it is read), at that many threads: the raw planes
// of every picture into `out`.
void DecodeAsOneInput(const std::string& stream, int threads, const std::string& out)
{
    const std::vector<uint8_t> bytes = lumo_test::ReadFile(stream);
    std::FILE* sink = std::fopen(out.c_str(), "wb");
    ASSERT_NE(sink, nullptr);
    {
        lumo::h264dec::RawPlaneWriter writer(sink);
        lumo::h264dec::DecodeStream(bytes.data(), {{0, bytes.size()}}, threads, writer);
    }
    std::fclose(sink);
}

class H264RecordedSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(H264RecordedSizes, PicturesComeInFfmpegsOrder)
{
    const SizeCase& c = GetParam();
    const std::string filter = c.filter[0] ? std::string(kNoise) + "," + c.filter : std::string(kNoise);
    const std::string source = h264_test::MakeX264Stream(std::string("sizes_") + c.name, c.width, c.height,
                                                         kPictures, std::string("-pix_fmt ") + c.pixelFormat + " " +
                                                             c.options, filter);
    ASSERT_FALSE(source.empty());
    std::string stream = source;
    int height = c.height, pictures = kPictures;
    if (c.fields) {
        stream = h264_test::Dir() + "/sizes_" + c.name + "_fields.264";
        ASSERT_TRUE(h264_test::WriteFile(stream, h264_test::AsFieldPairs(lumo_test::ReadFile(source))));
        height *= 2;
        pictures /= 2;
    }
    // Compared by their digests: the raw pictures take hundreds of megabytes at these sizes.
    const size_t pictureBytes = h264_test::PictureBytes(c.width, height, c.pixelFormat);
    const std::vector<uint64_t> reference = h264_test::FfmpegDigests(stream, c.pixelFormat, pictureBytes);
    ASSERT_EQ(static_cast<int>(reference.size()), pictures);
    const std::string out = h264_test::OwnOutputFile(stream);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const h264_test::RunnerResult run =
            h264_test::RunDecoderInto(stream, out, "--threads " + std::to_string(threads));
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(h264_test::FirstDifferentPicture(h264_test::PictureDigests(out, pictureBytes), reference), -1);
        EXPECT_EQ(run.damaged, std::vector<int>{}) << "pictures marked as damaged";
    }
    {
        SCOPED_TRACE("the whole stream as one input");
        DecodeAsOneInput(stream, 4, out);
        EXPECT_EQ(h264_test::FirstDifferentPicture(h264_test::PictureDigests(out, pictureBytes), reference), -1);
    }
    std::filesystem::remove(out);
}

// Each reference count 1 to 5 and each B picture run 1 to 5 comes up, in pairs whose references
// and waiting pictures fill the buffer the level gives (4 frames at 1080p, 5 at 720p). The
// pyramids other than x264's own and the field pairs (references alone, no reordering) add the
// other ways a buffer fills.
const SizeCase kCases[] = {
    {"defaults_1080p", 1920, 1080, "-crf 45"},
    {"ref1_bframes3_1080p", 1920, 1080, "-crf 45 -x264-params ref=1:bframes=3"},
    {"ref2_bframes2_1080p", 1920, 1080, "-crf 45 -x264-params ref=2:bframes=2"},
    {"ref3_bframes2_1080p", 1920, 1080, "-crf 45 -x264-params ref=3:bframes=2"},
    {"ref4_bframes1_1080p", 1920, 1080, "-crf 45 -x264-params ref=4:bframes=1"},
    {"ref4_bframes4_1080p", 1920, 1080, "-crf 45 -x264-params ref=4:bframes=4"},
    {"ref4_bframes5_slices8_1080p", 1920, 1080, "-crf 45 -x264-params ref=4:bframes=5:slices=8"},
    {"ref5_bframes1_720p", 1280, 720, "-crf 45 -x264-params ref=5:bframes=1"},
    {"ref5_bframes3_720p", 1280, 720, "-crf 45 -x264-params ref=5:bframes=3"},
    {"pyramid_none_1080p", 1920, 1080, "-crf 45 -x264-params b-pyramid=none"},
    {"pyramid_strict_1080p", 1920, 1080, "-crf 45 -x264-params b-pyramid=strict"},
    {"mbaff_top_first_1080i", 1920, 1080, "-crf 45 -x264-params interlaced=1:tff=1", "yuv420p",
     "tinterlace=mode=interleave_top"},
    {"mbaff_bottom_first_1080i", 1920, 1080, "-crf 45 -x264-params interlaced=1:bff=1", "yuv420p",
     "tinterlace=mode=interleave_bottom"},
    {"high10_1080p", 1920, 1080, "-crf 45", "yuv420p10le"},
    {"high422_10_1080p", 1920, 1080, "-crf 45", "yuv422p10le"},
    // Pairs of reference fields (1920x1088), the buffer full of references.
    {"field_pairs_1080i", 1920, 544,
     "-profile:v main -bf 0 -x264-params cabac=0:keyint=300:scenecut=0:weightp=0:ref=4:qp=40", "yuv420p", "", true},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264RecordedSizes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

} // namespace
