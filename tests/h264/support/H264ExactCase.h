#pragma once
// One x264 stream against ffmpeg's decode of it: the stream is made from the test pattern, decoded
// by lumo-h264dec at 1, 2, 4 and 8 threads, and every picture must match byte for byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/h264/support/H264Material.h"

namespace h264_test {

struct ExactCase {
    const char* name;
    int width, height, frames;
    const char* options;
    const char* pixelFormat = "yuv420p"; // the stream's own format, as ffmpeg writes it
    const char* filter = "";             // applied to the test pattern before encoding
    const char* source = "testsrc2";     // the lavfi source of the pattern, with its options
};

// Filters weaving each picture from two moments of the moving pattern, top or bottom field first:
// x264 then codes the moving parts as field pairs and the still ones as frame pairs.
constexpr const char* kWeaveTopFirst = "tinterlace=mode=interleave_top";
constexpr const char* kWeaveBottomFirst = "tinterlace=mode=interleave_bottom";

// lumo-h264dec's pictures of `stream` are `reference` byte for byte, whatever the number of
// decoding threads, and none is marked as damaged: the stream is whole.
inline void ExpectDecodesAs(const std::string& stream, const std::vector<uint8_t>& reference, size_t pictureBytes)
{
    for (const char* threads : {"1", "2", "4", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const RunnerResult run = RunDecoder(stream, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_EQ(FirstDifferentPicture(run.output, reference, pictureBytes), -1);
        EXPECT_EQ(run.damaged, std::vector<int>{}) << "pictures marked as damaged";
    }
}

inline size_t PictureBytes(const ExactCase& c) { return PictureBytes(c.width, c.height, c.pixelFormat); }

inline void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

inline void ExpectMatchesFfmpeg(const ExactCase& c)
{
    const std::string stream = MakeX264Stream(c.name, c.width, c.height, c.frames, c.options, c.filter, c.source);
    ASSERT_FALSE(stream.empty()) << "could not make " << c.name;
    const std::vector<uint8_t> reference = FfmpegRaw(stream, c.pixelFormat);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(reference.size(), PictureBytes(c) * c.frames);
    ExpectDecodesAs(stream, reference, PictureBytes(c));
}

} // namespace h264_test
