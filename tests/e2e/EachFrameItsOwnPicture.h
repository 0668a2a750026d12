#pragma once
// A stream packed as a recording, a picture every stepMs, and converted by the program (the one
// LUMO_TEST_PROGRAM names): each AVI frame shows its own picture of ffmpeg's decode, in display
// order on the 25 per second grid, the first and the last included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"

namespace e2e {

struct OwnPictureRun {
    std::string stream;      // the stream packed and converted
    std::string reference;   // the stream ffmpeg decodes for the pictures: the same pictures
    int pictures = 0;
    int width = 0, height = 0;   // the size the pictures are compared at
    int stepMs = 40;
    std::string caseName;
    std::string compressor = "uncompressed";
    std::string extra;       // before the program on the command line (e.g. "taskset -c 0")
    std::string input = "-f h264";   // ffmpeg's input format of the streams
    std::string pack;                // to the packer (e.g. "-c mpeg4")
};

inline void ExpectEachFrameItsOwnPicture(const OwnPictureRun& r)
{
    const std::string scale = "scale=" + std::to_string(r.width) + ":" + std::to_string(r.height);
    const std::vector<BgrPicture> decoded = DecodeBgr(r.reference, r.width, r.height, "-flags unaligned " + r.input, scale);
    ASSERT_EQ(static_cast<int>(decoded.size()), r.pictures);

    const std::filesystem::path folder = CaseFolder(r.caseName);
    const std::vector<int> times = Steps(r.pictures, r.stepMs);
    const std::filesystem::path index = Pack(folder / "cam", r.stream, times, r.pack);
    ASSERT_TRUE(std::filesystem::exists(index));
    const RunResult run = Convert({index}, r.compressor, r.extra);
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam.avi", r.width, r.height, "", scale);
    const std::vector<int> expected = GridPictures(times);
    EXPECT_EQ(NearestPictures(frames, decoded), expected);
    if (frames.size() == expected.size()) {
        EXPECT_GT(LeastPsnr(frames, decoded, expected), 30.0);
    }
}

} // namespace e2e
