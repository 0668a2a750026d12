// MPEG-4 recordings (frame types 3 and 4) through the whole program in scripted mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/mpeg4/Mpeg4StreamUtil.h"

namespace fs = std::filesystem;

namespace {

TEST(Mpeg4E2e, RecordingConvertsWithTheRightFrameCount)
{
    const int frames = 12;
    const std::string stream = mpeg4test::MakeStream("e2e_mpeg4", "176x144", frames, "-c:v mpeg4 -g 6 -bf 1 -q:v 4");
    ASSERT_FALSE(stream.empty());
    // One record every 80 ms: two AVI frames per record on the 25 per second grid.
    const e2e::StreamConversion c = e2e::ConvertStream("mpeg4_recording", stream, frames, 80, "-c mpeg4");
    ASSERT_TRUE(e2e::Converted(c));
    const fs::path& avi = c.avi;
    EXPECT_EQ(e2e::FrameRate(avi), "25/1");
    // Each picture at its own record's time, in display order: two frames per picture, the
    // last one once.
    EXPECT_EQ(e2e::CountFrames(avi), 2 * (frames - 1) + 1);
}

}  // namespace
