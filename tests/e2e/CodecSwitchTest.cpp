// Which decoder the built program gives MPEG-4 and MPEG-2 records: the framework's in
// lumo2avi, libavcodec's in lumo2avi-switched (built with the wrappers' switches set). Only
// libavcodec's path reports a payload that gave no picture (a debug line), as both decoders
// hold the first reference picture of a stream with B pictures back.
#include <gtest/gtest.h>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct Coding {
    std::string name;
    std::string extension;
    std::string encode;
    std::string pack;
};

void PrintTo(const Coding& c, std::ostream* os) { *os << c.name; }

class CodecSwitch : public ::testing::TestWithParam<Coding> {};

TEST_P(CodecSwitch, RecordsGoToTheDecoderTheProgramWasBuiltWith)
{
    const Coding& c = GetParam();
    const fs::path stream = FfmpegStream("switch-" + c.name, c.extension, 6, c.encode);
    ASSERT_TRUE(fs::exists(stream));
    const fs::path folder = CaseFolder("switch-" + c.name);
    const fs::path index = Pack(folder / "cam", stream, {0, 40, 80, 120, 160, 200}, "-c " + c.pack);
    ASSERT_TRUE(fs::exists(index));
    const RunResult run = Convert({index}, "uncompressed", "LUMO2AVI_DEBUG=1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(CountFrames(folder / "cam.avi"), 6);
    const bool onLibavcodec = ProgramName() == "lumo2avi-switched";
    const bool reported = run.errors.find("Decoding went ok, but we did not receive a picture") != std::string::npos;
    EXPECT_EQ(reported, onLibavcodec) << ProgramName() << ":\n" << run.errors;
}

const Coding kCodings[] = {
    {"mpeg4", "m4v", "-c:v mpeg4 -g 6 -bf 2 -q:v 4 -f m4v", "mpeg4"},
    {"mpeg2", "m2v", "-c:v mpeg2video -g 6 -bf 2 -q:v 4 -f mpeg2video", "mpeg2"},
};

INSTANTIATE_TEST_SUITE_P(Codings, CodecSwitch, ::testing::ValuesIn(kCodings),
                         [](const auto& info) { return info.param.name; });

}  // namespace
