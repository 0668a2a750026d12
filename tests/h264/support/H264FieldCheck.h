#pragma once
// Test-support check of a hand-built interlaced stream: lumo-h264dec (one and four threads)
// against ffmpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace h264_test {
namespace fields {

inline void ExpectSameAsFfmpeg(const std::string& name, const std::vector<Picture>& pictures, const StreamOptions& options)
{
    const std::string path = h264_test::Dir() + "/" + name + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, BuildStream(pictures, options)));
    const std::string format = options.bitDepth > 8 ? "yuv420p10le" : "yuv420p";
    std::remove((path + ".ref." + format + ".yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path, format);
    const size_t pictureBytes = kWidth * kHeight * 3 / 2 * (options.bitDepth > 8 ? 2 : 1);
    ASSERT_EQ(reference.size(), pictureBytes * pictures.size());
    // Also with several decoding threads: direct prediction waits for its co-located picture.
    for (const char* threads : {"", "--threads 4"}) {
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, threads);
        ASSERT_TRUE(run.exited) << threads;
        EXPECT_EQ(run.exitCode, 0) << threads;
        ASSERT_EQ(run.output.size(), reference.size()) << threads;
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1) << threads;
    }
}

} // namespace fields
} // namespace h264_test
