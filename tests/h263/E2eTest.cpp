// H.263 recordings (frame types 5 and 6) through the whole program in scripted mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h263/H263StreamUtil.h"

namespace fs = std::filesystem;

namespace {

TEST(H263E2e, RecordingConvertsWithTheRightFrameCount)
{
    const int frames = 12;
    const std::string stream = h263test::MakeStream("e2e_h263", "176x144", frames, "-c:v h263 -g 6 -q:v 4");
    ASSERT_FALSE(stream.empty());
    // One record every 80 ms: two AVI frames per record on the 25 per second grid.
    const e2e::StreamConversion c = e2e::ConvertStream("h263_recording", stream, frames, 80, "-c h263");
    ASSERT_TRUE(e2e::Converted(c));
    const fs::path& avi = c.avi;
    EXPECT_EQ(e2e::FrameRate(avi), "25/1");
    // Each picture at its own record's time although the decoder holds one back: two frames
    // per picture, the last one once.
    EXPECT_EQ(e2e::CountFrames(avi), 2 * (frames - 1) + 1);
}

} // namespace
