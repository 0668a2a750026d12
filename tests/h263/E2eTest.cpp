// H.263 recordings (frame types 5 and 6) through the whole program in scripted mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h263/H263StreamUtil.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    int width, height;
    const char* options;
};

// Baseline H.263, and ffmpeg's H.263+ (slice-structured) at 4CIF, the commonest camera size.
const Case kCases[] = {
    {"e2e_h263", 176, 144, "-c:v h263 -g 6 -q:v 4"},
    {"e2e_h263p_4cif", 704, 576, "-c:v h263p -g 6 -q:v 4"},
};

class H263E2e : public ::testing::TestWithParam<Case> {};

TEST_P(H263E2e, RecordingConvertsEveryPictureInItsPlace)
{
    const Case& k = GetParam();
    const int frames = 12;
    const std::string size = std::to_string(k.width) + "x" + std::to_string(k.height);
    const std::string stream = h263test::MakeStream(k.name, size, frames, k.options);
    ASSERT_FALSE(stream.empty());
    // One record every 80 ms: two AVI frames per record on the 25 per second grid.
    const e2e::StreamConversion c = e2e::ConvertStream(std::string(k.name) + "_recording", stream, frames, 80, "-c h263");
    ASSERT_TRUE(e2e::Converted(c));
    const fs::path& avi = c.avi;
    EXPECT_EQ(e2e::FrameRate(avi), "25/1");
    // Each picture at its own record's time although the decoder holds one back: two frames
    // per picture, the last one once.
    EXPECT_EQ(e2e::CountFrames(avi), 2 * (frames - 1) + 1);
    const std::vector<e2e::BgrPicture> pictures = e2e::DecodeBgr(stream, k.width, k.height, "-f h263");
    ASSERT_EQ(static_cast<int>(pictures.size()), frames);
    std::vector<int> times;
    for (int i = 0; i < frames; ++i)
        times.push_back(80 * i);
    EXPECT_EQ(e2e::NearestPictures(e2e::DecodeBgr(avi, k.width, k.height), pictures), e2e::GridPictures(times));
}

INSTANTIATE_TEST_SUITE_P(Recordings, H263E2e, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
