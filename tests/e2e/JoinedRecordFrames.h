#pragma once
// Which picture (display order) each frame shows where record `joined` holds its own picture and
// the next record's (that record taken out), records every stepMs: the pictures with records of
// their own take the records' times in ascending order; the joined pair's later picture in display
// order has no time of its own and takes the frames of the picture before it.
#include <algorithm>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"

namespace e2e {

// shown: each stored picture's place in display order.
inline std::vector<int> JoinedRecordFrames(const std::vector<int>& shown, int joined, int stepMs)
{
    const int pictures = static_cast<int>(shown.size());
    std::vector<int> times = Steps(pictures, stepMs);
    times.erase(times.begin() + joined + 1);
    const int extra = std::max(shown[static_cast<size_t>(joined)], shown[static_cast<size_t>(joined) + 1]);
    std::vector<int> own;
    for (int d = 0; d < pictures; ++d)
        if (d != extra)
            own.push_back(d);
    std::vector<int> frames = GridPictures(times);
    for (int& f : frames) {
        f = own[static_cast<size_t>(f)];
        if (f == extra - 1)
            f = extra;
    }
    return frames;
}

} // namespace e2e
