// H.263 recordings (frame types 5 and 6) through the whole program in scripted mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h263/H263StreamUtil.h"
#include "tests/support/BitmapCompare.h"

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
    const std::vector<int> times = e2e::Steps(frames, 80);
    EXPECT_EQ(e2e::NearestPictures(e2e::DecodeBgr(avi, k.width, k.height), pictures), e2e::GridPictures(times));
}

INSTANTIATE_TEST_SUITE_P(Recordings, H263E2e, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A recording with one harmed picture: its record is counted and named as damaged, and every
// other picture is shown whole in its own AVI frame (one record every 40 ms: one frame each),
// matching ffmpeg's decode of the same stream where that is intact.
class H263E2eHarm : public ::testing::TestWithParam<h263test::HarmCase> {};

TEST_P(H263E2eHarm, AHarmedRecordIsCountedAndCostsNoOtherPicture)
{
    const h263test::HarmCase& c = GetParam();
    const int w = h263test::kHarmWidth, h = h263test::kHarmHeight, frames = h263test::kHarmPictures;
    const std::string harmed = h263test::MakeHarmedStream(c);
    ASSERT_FALSE(harmed.empty());
    const e2e::StreamConversion conversion =
        e2e::ConvertStream(std::string("e2e_") + c.name, harmed, frames, 40, "-c h263");
    ASSERT_TRUE(e2e::Converted(conversion));
    const std::vector<std::string> lines = e2e::RunLines(conversion.run.errors);
    ASSERT_FALSE(lines.empty());
    // Shown concealed, not skipped.
    EXPECT_EQ(lines.back(), e2e::RunSummary(frames, 0, 1)) << conversion.run.errors;
    const std::string named = "Record " + std::to_string(c.harmed) + " of " +
                              (conversion.index.parent_path() / "cam").string() +
                              ": its picture is damaged; what could not be decoded is concealed";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(named) != std::string::npos; }),
              1)
        << conversion.run.errors;

    const std::vector<e2e::BgrPicture> shown = e2e::DecodeBgr(conversion.avi, w, h);
    ASSERT_EQ(static_cast<int>(shown.size()), frames);
    const std::vector<uint8_t> ref = h263test::ReferenceDecode(harmed);
    ASSERT_EQ(ref.size(), static_cast<size_t>(frames) * w * h * 3 / 2);
    for (size_t k = 0; k < shown.size(); ++k) {
        if (!c.Intact(k))
            continue;
        const std::vector<uint8_t> expected = lumo_test::ReferenceBgr(ref, w, h, k);
        EXPECT_GE(lumo_test::Psnr(shown[k].data(), expected.data(), expected.size()), c.floor) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Harms, H263E2eHarm, ::testing::ValuesIn(h263test::kHarmCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
