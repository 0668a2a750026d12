#pragma once
// An MPEG-4 file (a container, or a raw stream) made by ffmpeg, packed by the recording packer
// at its own times as a user packs it, and converted by the program (the one LUMO_TEST_PROGRAM
// names): the records packed and the AVI's frames on its 25 per second grid, beside ffmpeg's
// decode of the stream's pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"

namespace mpeg4test {

struct PackedFileRun {
    int records = 0;                        // as lumo-pack --list says
    e2e::RunResult run;
    std::vector<e2e::BgrPicture> frames;    // the AVI's, decoded by ffmpeg
};

// Packs the file as <case folder>/cam and converts it; `width` x `height` the pictures' size.
inline PackedFileRun PackAndConvert(const std::string& caseName, const std::filesystem::path& file, int width,
                                    int height)
{
    PackedFileRun r;
    const std::filesystem::path folder = e2e::CaseFolder(caseName);
    const std::string packer = (std::filesystem::path(LUMO_BINARY_DIR) / "bin" / "lumo-pack").string();
    const e2e::RunResult packed =
        e2e::Shell(e2e::Quote(packer) + " -o " + e2e::Quote((folder / "cam").string()) + " --list -c mpeg4 "
                   + e2e::Quote(file.string()));
    if (packed.status != 0)
        return r;
    // Each line: index, time offset, frame type, key, bytes.
    std::istringstream lines(packed.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            ++r.records;
    r.run = e2e::Convert({folder / "cam.Video.index"});
    if (r.run.status == 0)
        r.frames = e2e::DecodeBgr(folder / "cam.avi", width, height);
    return r;
}

// When ffmpeg shows each picture of the stream, in ms from the first, in display order: the
// stream's own times for its pictures (its VOPs').
inline std::vector<int> ShownTimesMs(const std::filesystem::path& stream)
{
    const e2e::RunResult probed = e2e::Shell("ffprobe -v error -select_streams v -show_entries "
                                             "frame=best_effort_timestamp_time -of csv=p=0 "
                                             + e2e::Quote(stream.string()));
    std::vector<int> times;
    std::istringstream lines(probed.output);
    double first = -1, seconds = 0;
    while (lines >> seconds) {
        if (first < 0)
            first = seconds;
        times.push_back(static_cast<int>(std::lround((seconds - first) * 1000)));
    }
    return times;
}

}  // namespace mpeg4test
