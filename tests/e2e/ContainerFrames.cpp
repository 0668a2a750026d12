#include "tests/e2e/ContainerFrames.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {

fs::path MadeOnce(const std::string& name, const std::string& recipe)
{
    const fs::path cache = fs::path(LUMO_TEST_DATA_DIR) / "e2e-streams" / "packed-inputs";
    const fs::path file = cache / name;
    if (!fs::exists(file)) {
        fs::create_directories(cache);
        const std::string part = std::to_string(getpid()) + ".part." + name;
        Shell("cd " + Quote(cache.string()) + " && ffmpeg -nostdin -v error -y " + recipe + " " + Quote(part));
        if (fs::exists(cache / part))
            fs::rename(cache / part, file);
    }
    return file;
}

// The times of a file's pictures, in display order, in ms from the first: ffmpeg's as it
// decodes them, or for an AVI file, which keeps a picture rate and no times, a picture each
// interval of its rate.
std::vector<double> ShownTimesMs(const fs::path& file)
{
    const std::string probe = "ffprobe -v error -select_streams v:0 -of csv=p=0 ";
    std::vector<double> times;
    if (file.extension() == ".avi") {
        int num = 0, den = 0, pictures = 0;
        const std::string probed =
            Shell(probe + "-count_frames -show_entries stream=avg_frame_rate,nb_read_frames " + Quote(file.string())).output;
        EXPECT_EQ(std::sscanf(probed.c_str(), "%d/%d,%d", &num, &den, &pictures), 3) << probed;
        for (int k = 0; k < pictures && num > 0; ++k)
            times.push_back(k * 1000.0 * den / num);
        return times;
    }
    std::istringstream lines(Shell(probe + "-show_entries frame=best_effort_timestamp_time " + Quote(file.string())).output);
    for (std::string line; std::getline(lines, line);) {
        double seconds = 0;
        if (line.empty())   // side data of a picture
            continue;
        if (std::sscanf(line.c_str(), "%lf", &seconds) == 1)
            times.push_back(seconds * 1000);
        else
            ADD_FAILURE() << "no time for a picture of " << file << ": " << line;
    }
    const double first = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
    for (double& t : times)
        t -= first;
    return times;
}

// A container's pictures as ffmpeg decodes them, each once (an AVI file's too, which DecodeBgr
// would take on the grid of the program's AVI files).
std::vector<BgrPicture> ContainerPictures(const fs::path& container, int width, int height)
{
    if (container.extension() != ".avi")
        return DecodeBgr(container, width, height);
    const fs::path alias = container.string() + ".pictures";
    fs::remove(alias);
    fs::create_symlink(container.filename(), alias);
    return DecodeBgr(alias, width, height, "-f avi");
}

void ExpectEachPictureAtItsTime(const fs::path& container, const fs::path& avi, int width, int height, double leastPsnr,
                                size_t first, size_t count)
{
    std::vector<double> shown = ShownTimesMs(container);
    std::vector<BgrPicture> pictures = ContainerPictures(container, width, height);
    ASSERT_EQ(pictures.size(), shown.size());
    ASSERT_LT(first, shown.size()) << container;
    const size_t end = count == 0 ? shown.size() : first + count;
    ASSERT_LE(end, shown.size()) << container;
    std::vector<int> times;
    for (size_t k = first; k < end; ++k)
        times.push_back(static_cast<int>(std::lround(shown[k])));
    pictures.erase(pictures.begin() + static_cast<std::ptrdiff_t>(end), pictures.end());
    pictures.erase(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(first));
    const std::vector<BgrPicture> frames = DecodeBgr(avi, width, height);
    const std::vector<int> expected = GridPictures(times);
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_EQ(NearestAround(frames, pictures, expected), expected);
    EXPECT_GE(LeastPsnr(frames, pictures, expected), leastPsnr);
}

}  // namespace e2e
