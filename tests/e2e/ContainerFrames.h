#pragma once
// A container's pictures as ffmpeg shows them (its edit list and its turn honoured), at their
// times, against the frames of the AVI made from it.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"

namespace e2e {

// A file ffmpeg makes from the recipe (its arguments before the output's name, run in the cache
// folder, where a recipe may name another file made so), made once for every case and kept in
// the test-data folder. Cases run side by side: each makes its own copy and the first rename
// wins.
std::filesystem::path MadeOnce(const std::string& name, const std::string& recipe);

// The times of a file's pictures, in display order, in ms from the first: ffmpeg's as it
// decodes them, or for an AVI file, which keeps a picture rate and no times, a picture each
// interval of its rate.
std::vector<double> ShownTimesMs(const std::filesystem::path& file);

// A container's pictures as ffmpeg decodes them, each once (an AVI file's too, which DecodeBgr
// would take on the grid of the program's AVI files).
std::vector<BgrPicture> ContainerPictures(const std::filesystem::path& container, int width, int height);

// The container's pictures from the `first` shown on (`count` of them, 0: all) against the AVI's
// frames: each frame shows the picture the time rule gives it at the container's times, first
// and last included.
// ffmpeg's MJPEG decoder upsamples chroma otherwise than libjpeg, whose pictures ours agree
// with: its pictures and ours lie some 25 dB apart.
void ExpectEachPictureAtItsTime(const std::filesystem::path& container, const std::filesystem::path& avi, int width,
                                int height, double leastPsnr = 30, size_t first = 0, size_t count = 0);

}  // namespace e2e
