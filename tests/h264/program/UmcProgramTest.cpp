// An intra H.264 recording converts through the program with the framework decoder into the
// same AVI pictures as through the default program (libavcodec); inter recordings, which that
// decoder does not take yet, still end the run cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

const std::string kUmcProgram = std::string(LUMO_BINARY_DIR) + "/bin/lumo2avi-h264umc";

// The AVI's pictures as raw BGR, decoded by ffmpeg.
std::vector<uint8_t> AviPictures(const fs::path& avi)
{
    const fs::path raw = avi.string() + ".bgr";
    fs::remove(raw);
    if (!lumo_test::RunQuiet("ffmpeg -y -nostdin -loglevel error -i " + e2e::Quote(avi.string()) +
                             " -f rawvideo -pix_fmt bgr24 " + e2e::Quote(raw.string())))
        return {};
    return lumo_test::ReadFile(raw.string());
}

struct Converted {
    e2e::RunResult run;
    fs::path avi;
};

Converted ConvertWith(const std::string& program, const std::string& caseName, const fs::path& stream, int records)
{
    const fs::path folder = e2e::CaseFolder(caseName);
    std::vector<int> times;
    for (int i = 0; i < records; ++i)
        times.push_back(40 * i);
    const fs::path index = e2e::Pack(folder / "cam", stream, times);
    if (program.empty())
        unsetenv("LUMO2AVI_PROGRAM");
    else
        setenv("LUMO2AVI_PROGRAM", program.c_str(), 1);
    Converted c{e2e::Convert({index}), folder / "cam.avi"};
    unsetenv("LUMO2AVI_PROGRAM");
    return c;
}

// CAVLC without the 8x8 transform: the intra streams the framework decoder takes.
struct IntraCase {
    const char* name;
    const char* params;
    const char* size;
};

class H264UmcProgram : public ::testing::TestWithParam<IntraCase> {};

TEST_P(H264UmcProgram, IntraRecordingGivesTheSamePicturesAsLibavcodec)
{
    const IntraCase& c = GetParam();
    const fs::path stream = e2e::H264Stream(std::string("umc_cavlc_") + c.name, 12, c.params, c.size);
    ASSERT_TRUE(fs::exists(stream));
    const Converted reference = ConvertWith("", std::string("h264-avcodec-") + c.name, stream, 12);
    const Converted umc = ConvertWith(kUmcProgram, std::string("h264-umc-") + c.name, stream, 12);
    ASSERT_EQ(reference.run.status, 0) << reference.run.output;
    ASSERT_EQ(umc.run.status, 0) << umc.run.output;
    const std::vector<uint8_t> expected = AviPictures(reference.avi);
    const std::vector<uint8_t> actual = AviPictures(umc.avi);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "the framework decoder's AVI differs from libavcodec's";
}

INSTANTIATE_TEST_SUITE_P(Streams, H264UmcProgram,
                         ::testing::Values(IntraCase{"intra", "cabac=0:8x8dct=0:weightp=0:keyint=1", "96x64"},
                                           IntraCase{"intra_slices",
                                                     "cabac=0:8x8dct=0:weightp=0:keyint=1:slices=3:qp=30",
                                                     "176x144"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(H264UmcProgramInter, InterRecordingEndsTheRunCleanly)
{
    const fs::path stream = e2e::H264Stream("umc_gop", 12, "keyint=6:min-keyint=6");
    ASSERT_TRUE(fs::exists(stream));
    const Converted umc = ConvertWith(kUmcProgram, "h264-umc-gop", stream, 12);
    EXPECT_TRUE(umc.run.status == 0 || umc.run.status == 1) << umc.run.output;
}

} // namespace
