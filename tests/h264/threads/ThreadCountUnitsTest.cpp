// Damaged streams whose pictures once depended on the thread count or on how the stream was cut
// into calls: each gives one output at every thread count, fed one access unit a call or the
// whole stream in one call, with the pictures an independent reference expects.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/h264/H264Units.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/RawPlaneWriter.h"

namespace {

std::string DataFile(const char* name) { return lumo_test::SourceFile("tests/h264/threads/data/", name); }

// The raw planes of every picture, fed as the fuzz target feeds mode 0 (an access unit a call) or
// mode 1 (the whole stream in one call), and how many pictures they were.
struct Decoded {
    int pictures = 0;
    std::vector<uint8_t> planes;
};

Decoded Decode(const std::vector<uint8_t>& stream, uint8_t mode, int threads)
{
    std::vector<uint8_t> unit{mode};
    unit.insert(unit.end(), stream.begin(), stream.end());
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* sink = open_memstream(&buffer, &size);
    if (!sink)
        return {-1, {}};
    lumo::h264dec::RawPlaneWriter writer(sink);
    fuzz_support::DecodeH264Unit(unit.data(), unit.size(), threads, &writer);
    std::fclose(sink);
    Decoded d{writer.Pictures(), std::vector<uint8_t>(buffer, buffer + size)};
    std::free(buffer);
    return d;
}

struct UnitCase {
    const char* file;
    int pictures;      // what the reference counts
    bool ffmpegPlanes; // every picture is ffmpeg's, byte for byte
};

class H264ThreadCountUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(H264ThreadCountUnits, OneOutputAtEveryThreadCountFedEitherWay)
{
    const UnitCase& c = GetParam();
    const std::string path = DataFile(c.file);
    const std::vector<uint8_t> stream = lumo_test::ReadFile(path);
    ASSERT_FALSE(stream.empty()) << path;
    const Decoded first = Decode(stream, 0, 1);
    EXPECT_EQ(first.pictures, c.pictures);
    if (c.ffmpegPlanes) {
        // ffmpeg's decode is cached beside its stream: a copy in the build's data folder.
        const std::string copy = lumo_test::DataDir("h264-thread-units") + "/" + c.file;
        ASSERT_TRUE(lumo_test::RunQuiet("cp " + path + " " + copy));
        const std::vector<uint8_t> reference = h264_test::FfmpegRaw(copy);
        ASSERT_FALSE(reference.empty());
        EXPECT_TRUE(first.planes == reference) << "not ffmpeg's pictures";
    }
    for (const uint8_t mode : {0, 1}) {
        for (const int threads : {1, 2, 3, 4, 8, 16}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", threads " + std::to_string(threads));
            const Decoded d = Decode(stream, mode, threads);
            EXPECT_EQ(d.pictures, first.pictures);
            EXPECT_TRUE(d.planes == first.planes) << "other pictures than one thread's, a unit a call";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Units, H264ThreadCountUnits,
    testing::Values(
        // Baseline, its last picture's slice repeated at the end: refused, 9 pictures as ffmpeg
        // decodes them.
        UnitCase{"repeated-last-slice.264", 9, true},
        // The last picture's frame_num jumps from 4 to 68: 9 pictures, as ffmpeg and ffprobe count
        // (the gap's frames are grey placeholders where ffmpeg copies, so the planes differ).
        UnitCase{"frame-num-gap-fed-whole.264", 9, false},
        // x264 CABAC, three slices a picture, B pyramid: the order counts of three pictures set
        // back to those of pictures two, three and five before them (ties included); every
        // access unit gives a picture, as ffprobe counts them.
        UnitCase{"poc-goes-back-three-times.264", 40, false},
        // x264 High, slices of three macroblocks: one slice of the fourth picture says it starts
        // at macroblock 97 (not 120) and comes after slices that start past it, when the threads
        // already decode the picture. It is decoded where it says, up to the next slice: 10
        // pictures, as ffprobe counts the stream with its first_mb set back to 120 (ffmpeg
        // begins a picture at the slice and counts 11; its first three pictures are ours).
        UnitCase{"late-slice-first-mb-97.264", 10, false}),
    [](const testing::TestParamInfo<UnitCase>& info) {
        std::string name;
        for (const char* p = info.param.file; *p && *p != '.'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

} // namespace
