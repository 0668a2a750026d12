// Interlaced x264 streams with P and B pictures coded as MBAFF frames (field and frame macroblock
// pairs side by side) decoded by lumo-h264dec must give ffmpeg's pictures byte for byte, at one
// and at several decoding threads. The pattern is interlaced first (two moments per frame), so
// that the encoder picks field pairs where the fields differ and frame pairs elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/h264/support/H264Material.h"

namespace {

struct MbaffCase {
    const char* name;
    int width, height, frames;
    const char* options;
    const char* pixelFormat = "yuv420p";
    bool bottomFirst = false;
};

void PrintTo(const MbaffCase& c, std::ostream* os) { *os << c.name; }

size_t PictureBytes(const MbaffCase& c)
{
    const std::string f = c.pixelFormat;
    const size_t samples = static_cast<size_t>(c.width) * c.height;
    const size_t perPicture = f.rfind("yuv422p", 0) == 0 ? samples * 2 : samples * 3 / 2;
    return f.find("10") != std::string::npos ? perPicture * 2 : perPicture;
}

// ffprobe reports every picture of the stream as interlaced (x264 wrote MBAFF frames).
bool AllInterlaced(const std::string& stream)
{
    const std::string cmd = "ffprobe -v error -show_entries frame=interlaced_frame -of csv=p=0 " + stream +
                            " | tr -d ', ' | grep -v '^$' | grep -qv '^1$'";
    return std::system(cmd.c_str()) != 0;
}

class H264MbaffInter : public ::testing::TestWithParam<MbaffCase> {};

TEST_P(H264MbaffInter, MatchesFfmpeg)
{
    const MbaffCase& c = GetParam();
    const std::string filter = c.bottomFirst ? "tinterlace=interleave_bottom" : "tinterlace=interleave_top";
    const std::string stream = h264_test::MakeX264Stream(c.name, c.width, c.height, c.frames, c.options, filter);
    ASSERT_FALSE(stream.empty()) << "could not make " << c.name;
    ASSERT_TRUE(AllInterlaced(stream));
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(stream, c.pixelFormat);
    ASSERT_EQ(reference.size(), PictureBytes(c) * c.frames);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(stream, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, PictureBytes(c)), -1);
    }
}

// Without the loop filter: the prediction alone decides the pictures.
const MbaffCase kCases[] = {
    // P pictures: vectors predicted across field and frame pairs, P_Skip, field references of
    // either parity, every partition.
    {"mbaff_p_cavlc_main_tff", 720, 576, 6,
     "-profile:v main -bf 0 -x264-params tff=1:cabac=0:ref=3:partitions=all:no-deblock=1"},
    {"mbaff_p_cabac_high_bff", 720, 576, 6, "-profile:v high -bf 0 -x264-params bff=1:ref=2:no-deblock=1", "yuv420p",
     true},
    // B pictures: spatial and temporal direct over field and frame co-located pairs, implicit
    // weights of field macroblocks (x264's default weightb), pyramids.
    {"mbaff_b_cabac_spatial_pyramid", 720, 576, 8,
     "-profile:v high -bf 3 -x264-params tff=1:b-pyramid=normal:direct=spatial:ref=3:no-deblock=1"},
    {"mbaff_b_cavlc_temporal_pyramid", 720, 576, 8,
     "-profile:v main -bf 3 -x264-params tff=1:cabac=0:b-pyramid=normal:direct=temporal:ref=3:no-deblock=1"},
    {"mbaff_b_cabac_temporal_unweighted_bff", 720, 576, 7,
     "-profile:v main -bf 2 -x264-params bff=1:direct=temporal:weightb=0:no-deblock=1", "yuv420p", true},
    {"mbaff_b_cavlc_spatial_unweighted_8x8", 720, 576, 7,
     "-profile:v high -bf 2 -x264-params tff=1:cabac=0:direct=spatial:weightb=0:partitions=all:no-deblock=1"},
    {"mbaff_b_slices4", 720, 576, 7, "-profile:v high -bf 2 -x264-params tff=1:slices=4:direct=auto:no-deblock=1"},
    {"mbaff_b_1080i", 1920, 1080, 4, "-profile:v high -bf 2 -x264-params tff=1:ref=3:no-deblock=1"},
    // The same body over 16-bit samples and 4:2:2 chroma (no chroma field offset there).
    {"mbaff_b_10bit", 720, 576, 6, "-profile:v high10 -pix_fmt yuv420p10le -bf 2 -x264-params tff=1:no-deblock=1",
     "yuv420p10le"},
    {"mbaff_b_422", 720, 576, 6, "-profile:v high422 -pix_fmt yuv422p -bf 2 -x264-params tff=1:no-deblock=1",
     "yuv422p"},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264MbaffInter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MbaffCase>& info) { return std::string(info.param.name); });

} // namespace
