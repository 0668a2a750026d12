// lumo-pack's refusals of what would make a recording that converts to nothing, or to what the
// user did not ask for: no picture packed, option values that are no such values, a record's
// time that is no date, times fewer than the pictures, and an output that cannot be written,
// each named (exit status 1 for a usage error, in one line that points to --help; 2 for the
// output); and a start time written as ISO 8601 writes it taken as such.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/e2e/ContainerFrames.h"
#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string kPacker = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";

// Ten pictures of the test pattern, 25 a second.
fs::path TenPictures(const fs::path& folder)
{
    const fs::path made = MadeOnce("x264.h264", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4 -c:v libx264 "
                                                "-pix_fmt yuv420p -f h264");
    fs::copy_file(made, folder / "x264.h264", fs::copy_options::overwrite_existing);
    return folder / "x264.h264";
}

RunResult PackIn(const fs::path& folder, const std::string& arguments)
{
    return Shell("cd " + Quote(folder.string()) + " && " + Quote(kPacker) + " " + arguments + " 2>&1");
}

TEST(PackerOptions, WhatWouldPackNothingOrNoDateIsRefusedSayingWhy)
{
    const fs::path folder = CaseFolder("packer-options");
    TenPictures(folder);
    // A phone's file of the same ten pictures, timed by its container.
    const fs::path phone = MadeOnce("ten.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4 -c:v libx264 "
                                               "-pix_fmt yuv420p -f mp4");
    fs::copy_file(phone, folder / "ten.mp4", fs::copy_options::overwrite_existing);
    fs::create_directories(folder / "taken.Video.index");
    fs::create_directories(folder / "folder");
    const std::string startWords = "bad start time (days since 1899-12-30, or YYYY-MM-DD hh:mm:ss[.zzz] of the years 1 "
                                   "to 9999, a T for the space as ISO 8601 writes it)";
    const struct {
        const char* arguments;
        int status;
        std::string line;   // without "lumo-pack: "; a usage error's is followed by where the help is
    } cases[] = {
        {"--pictures 20:5 x264.h264", 1, "--pictures 20:5 packs nothing: x264.h264 holds 10 pictures (0 to 9)"},
        {"--pictures 10:1 x264.h264", 1, "--pictures 10:1 packs nothing: x264.h264 holds 10 pictures (0 to 9)"},
        {"--pictures 0:0 x264.h264", 1, "--pictures 0:0 packs nothing: x264.h264 holds 10 pictures (0 to 9)"},
        {"--version 3 x264.h264", 1, "bad index format version (1 or 2)"},
        {"--version 0 x264.h264", 1, "bad index format version (1 or 2)"},
        {"--version 1.5 x264.h264", 1, "bad index format version (1 or 2)"},
        {"--start nan x264.h264", 1, startWords},
        {"--start inf x264.h264", 1, startWords},
        {"--start 1e300 x264.h264", 1, startWords},
        {"--start 2024-05-01X12:00:00 x264.h264", 1, startWords},
        {"--start '2024-05-01 12:00' x264.h264", 0, ""},
        {"--step-ms 1e300 x264.h264", 1,
         "--step-ms 1e300 puts the last of the 10 pictures past the year 9999, the last a record's time can lie in"},
        {"--start 2958465.5 --step-ms 86400000 x264.h264", 1,
         "--step-ms 86400000 puts the last of the 10 pictures past the year 9999, the last a record's time can lie in"},
        // The last second a record's time can lie in, for a stream and a container's video alike.
        {"--start '9999-12-31 23:59:59.7' x264.h264", 1,
         "--start puts the last of the 10 pictures past the year 9999, the last a record's time can lie in"},
        {"--start '9999-12-31 23:59:59.7' ten.mp4", 1,
         "--start puts the last of the 10 pictures past the year 9999, the last a record's time can lie in"},
        {"--start '9999-12-31 23:59:59.6' --pictures 0:1 ten.mp4", 0, ""},
        // One time a picture: fewer, or one that is no number or no date, is refused.
        {"--times-ms 0,40,80 x264.h264", 1, "--times-ms gives 3 times for 10 pictures: one for each picture packed"},
        {"--times-ms 0,40,80 ten.mp4", 1, "--times-ms gives 3 times for 10 pictures: one for each picture packed"},
        {"--times-ms 7 x264.h264", 1, "--times-ms gives 1 time for 10 pictures: one for each picture packed"},
        {"--times-ms 0,40,80 --pictures 2:3 x264.h264", 0, ""},
        {"--times-ms 0,nan,80 --pictures 2:3 x264.h264", 1, "bad time list (comma-separated milliseconds, one per picture)"},
        {"--times-ms 0,inf,80 --pictures 2:3 x264.h264", 1, "bad time list (comma-separated milliseconds, one per picture)"},
        {"--times-ms 0,1e300,80 --pictures 2:3 x264.h264", 1,
         "--times-ms puts picture 1 (1e+300 ms from --start) beyond the years 1 to 9999, where a record's time lies"},
        {"--times-ms 0,40,-1e15 --pictures 2:3 x264.h264", 1,
         "--times-ms puts picture 2 (-1e+15 ms from --start) beyond the years 1 to 9999, where a record's time lies"},
        // Every value --rotate does not take, as every other option's: a usage error.
        {"--rotate 45 x264.h264", 1, "bad rotation (0, 90, 180 or 270)"},
        {"--rotate -90 x264.h264", 1, "bad rotation (0, 90, 180 or 270)"},
        {"--rotate 360 x264.h264", 1, "bad rotation (0, 90, 180 or 270)"},
        {"--rotate 90.5 x264.h264", 1, "bad rotation (0, 90, 180 or 270)"},
        {"--rotate x x264.h264", 1, "bad rotation (0, 90, 180 or 270)"},
        {"--rotate 270 x264.h264", 0, ""},
        // A base name that is a folder's would write hidden files in it.
        {"-o folder/ x264.h264", 1, "-o folder/ names a folder, not the recording's base name in it (as folder/cam)"},
        {"-o folder/. x264.h264", 1, "-o folder/. names a folder, not the recording's base name in it (as folder/cam)"},
        {"-o .. x264.h264", 1, "-o .. names a folder, not the recording's base name in it (as ../cam)"},
        {"-o new/ x264.h264", 1, "-o new/ names a folder, not the recording's base name in it (as new/cam)"},
        {"-c x264.h264", 1, "no output base name (-o)"},
        {"--frobnicate x264.h264", 1, "unknown option --frobnicate"},
        // A folder where the index goes.
        {"-o taken x264.h264", 2, "cannot write taken.Video.index: a folder of that name is in its place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string output =
            std::string(c.arguments).starts_with("-o ") || std::string(c.arguments).starts_with("-c ") ? "" : "-o refused ";
        const RunResult packed = PackIn(folder, output + c.arguments);
        EXPECT_EQ(packed.status, c.status) << packed.output;
        if (c.status == 1)
            EXPECT_EQ(packed.output, "lumo-pack: " + c.line + "; see lumo-pack --help\n");
        else if (c.status == 2)
            EXPECT_EQ(packed.output, "lumo-pack: " + c.line + "\n");
        const bool named = std::string(c.arguments).starts_with("-o ") || std::string(c.arguments).starts_with("-c ");
        if (!named)
            EXPECT_EQ(fs::exists(folder / "refused.Video.index"), c.status == 0);
        EXPECT_FALSE(fs::exists(folder / "folder" / ".Video.index"));
        EXPECT_FALSE(fs::exists(folder / ".Video.index"));
        fs::remove(folder / "refused.Video.index");
        fs::remove(folder / "refused.Video.data");
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken.Video.index"));
}

// Every record's time must lie in the years 1 to 9999: a start in the last second of 9999,
// swept over it 25 ms at a time, is refused exactly where the last of ten pictures 40 ms apart
// (360 ms after the first) would lie past it; for a stream and a container's video alike.
TEST(PackerOptions, AStartThatPutsTheLastPicturePastTheYear9999IsRefusedForEachInput)
{
    const fs::path folder = CaseFolder("packer-options-last-second");
    TenPictures(folder);
    const fs::path phone = MadeOnce("ten.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=0.4 -c:v libx264 "
                                               "-pix_fmt yuv420p -f mp4");
    fs::copy_file(phone, folder / "ten.mp4", fs::copy_options::overwrite_existing);
    for (const char* input : {"x264.h264", "ten.mp4"}) {
        for (int ms = 5; ms < 1000; ms += 25) {
            char start[64];
            std::snprintf(start, sizeof start, "'9999-12-31 23:59:59.%03d'", ms);
            SCOPED_TRACE(std::string(input) + " " + start);
            const RunResult packed = PackIn(folder, std::string("-o last --start ") + start + " " + input);
            if (ms + 360 < 1000) {
                EXPECT_EQ(packed.status, 0) << packed.output;
            } else {
                EXPECT_EQ(packed.status, 1);
                EXPECT_EQ(packed.output, "lumo-pack: --start puts the last of the 10 pictures past the year 9999, the "
                                         "last a record's time can lie in; see lumo-pack --help\n");
            }
        }
    }
}

// A folder that cannot be written is named as lumo2avi names it; root writes any folder.
TEST(PackerOptions, AnOutputFolderThatCannotBeWrittenIsNamed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes any folder";
    const fs::path folder = CaseFolder("packer-options-read-only");
    TenPictures(folder);
    fs::create_directories(folder / "read-only");
    fs::permissions(folder / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult packed = PackIn(folder, "-o read-only/cam x264.h264");
    fs::permissions(folder / "read-only", fs::perms::owner_all);
    EXPECT_EQ(packed.status, 2);
    EXPECT_EQ(packed.output, "lumo-pack: the output folder read-only cannot be written: Permission denied\n");
}

// The start written with the T of ISO 8601 is the start written with a space, to the
// millisecond's fraction: the same recording, byte for byte; and not midnight's.
TEST(PackerOptions, AStartWithTheIsoTIsThatTime)
{
    const fs::path folder = CaseFolder("packer-options-iso");
    TenPictures(folder);
    const struct {
        const char* base;
        const char* start;
    } starts[] = {
        {"space", "'2024-05-01 12:00:00.250'"},
        {"iso", "2024-05-01T12:00:00.25"},
        {"midnight", "2024-05-01"},
    };
    for (const auto& s : starts)
        ASSERT_EQ(PackIn(folder, std::string("-o ") + s.base + " --start " + s.start + " x264.h264").status, 0) << s.base;
    EXPECT_EQ(ReadText(folder / "iso.Video.index"), ReadText(folder / "space.Video.index"));
    EXPECT_EQ(ReadText(folder / "iso.Video.data"), ReadText(folder / "space.Video.data"));
    EXPECT_NE(ReadText(folder / "iso.Video.index"), ReadText(folder / "midnight.Video.index"));
}

}  // namespace
