// MPEG-2 recordings (frame types 9, 10, 11) through the whole program in scripted mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/mpeg2/Mpeg2Material.h"

namespace fs = std::filesystem;

namespace {

TEST(Mpeg2E2e, RecordingConvertsWithTheRightFrameCount)
{
    const mpeg2_test::StreamSpec spec{"e2e_mpeg2", 176, 144, 12, "-c:v mpeg2video -g 6 -bf 2 -q:v 4"};
    const std::string stream = mpeg2_test::MakeStream(spec);
    ASSERT_FALSE(stream.empty());
    // One record every 80 ms: two AVI frames per record on the 25 per second grid.
    const e2e::StreamConversion c = e2e::ConvertStream("mpeg2_recording", stream, spec.frames, 80, "-c mpeg2");
    ASSERT_TRUE(e2e::Converted(c));
    const fs::path& avi = c.avi;
    EXPECT_EQ(e2e::FrameRate(avi), "25/1");
    // Each picture at its own record's time although the decoder holds one back: 11 pictures
    // of two grid frames each, then the last picture once.
    EXPECT_EQ(e2e::CountFrames(avi), 2 * (spec.frames - 1) + 1);
}

}  // namespace
