// Which of ffmpeg's MJPEG recordings convert: the JPEG decoder takes chroma sampled 1x1 only,
// and ffmpeg writes 4:2:2 with chroma 1x2 (luma 2x2) and 4:4:4 with 1x2 throughout, the latter
// also by default for an RGB source.
#include <gtest/gtest.h>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct Sampling {
    std::string name;
    std::string pixelFormat;   // empty: the encoder's choice
    std::string filter;        // the source's format, when it matters
    bool converts;
    std::string sampled = "";  // the failure names the sampling (horizontal x vertical per component)
};

void PrintTo(const Sampling& s, std::ostream* os) { *os << s.name; }

class FfmpegMjpegSampling : public ::testing::TestWithParam<Sampling> {};

TEST_P(FfmpegMjpegSampling, ConvertsOnlyWithChromaSampledOnce)
{
    const Sampling& s = GetParam();
    const std::string format = s.pixelFormat.empty() ? "" : " -pix_fmt " + s.pixelFormat;
    const fs::path stream =
        FfmpegStream("sampling-" + s.name, "mjpeg", 3, "-c:v mjpeg" + format + " -f mjpeg", "96x64", s.filter);
    ASSERT_TRUE(fs::exists(stream));
    const fs::path folder = CaseFolder("sampling-" + s.name);
    const fs::path index = Pack(folder / "cam", stream, { 0, 40, 80 }, "-c mjpeg");
    const RunResult run = Convert({ index });

    if (s.converts) {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(CountFrames(folder / "cam.avi"), 3);
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("no picture could be decoded from \"" + index.string()
                                  + "\": its JPEG pictures are sampled " + s.sampled + " "),
                  std::string::npos)
            << run.errors;
        EXPECT_FALSE(fs::exists(folder / "cam.avi"));
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, FfmpegMjpegSampling,
                         ::testing::Values(Sampling { "yuvj420p", "yuvj420p", "", true },
                                           Sampling { "yuvj422p", "yuvj422p", "", false, "2x2, 1x2, 1x2" },
                                           Sampling { "yuvj444p", "yuvj444p", "", false, "1x2, 1x2, 1x2" },
                                           Sampling { "rgb_source", "", "format=rgb24", false, "1x2, 1x2, 1x2" }),
                         [](const ::testing::TestParamInfo<Sampling>& info) { return info.param.name; });

} // namespace
