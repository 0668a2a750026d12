#pragma once
// What the rule shows of pieces of cameras' streams, from ffmpeg's view of each stream (its
// pictures in stored order, their types and places in display order): each series of pieces
// decoded as one stream from its first piece's first key picture, the pictures it decodes
// taking its records' times in ascending order as they are shown. Of a series that starts at a
// key picture, the pictures stored before it are not fed, and those stored after it to be shown
// before it (an open GOP's leading pictures) cannot be decoded: their times show the picture
// before. Every record 40 ms after the one before within its piece.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"

namespace e2e {

struct ShownPiece {
    int camera = 0;         // its stream among the cameras'
    int first = 0;          // stored pictures [first, first + count)
    int count = 0;
    double shownMs = 0;     // where its first record is shown: its clock, less any step taken out
    bool goesOn = false;    // decoded as the continuation of the piece before it in the list
};

// What a piece that starts a series does not show: its pictures stored before its first key
// picture (record `key` of the piece), and `leading` stored after it to be shown before it.
struct Unshown {
    int key = 0;
    int leading = 0;
    int Count() const { return key + leading; }
};

inline Unshown UnshownOf(const std::vector<StoredPicture>& stored, int first, int count)
{
    int key = first;
    while (key < first + count && stored[static_cast<size_t>(key)].type != 'I')
        ++key;
    Unshown u {key - first, 0};
    for (int k = key + 1; k < first + count; ++k)
        u.leading += stored[static_cast<size_t>(k)].shown < stored[static_cast<size_t>(key)].shown;
    return u;
}

// The line a recording that starts at its key picture says, where it leaves pictures unshown.
inline std::string UnshownLine(const std::filesystem::path& base, const Unshown& u)
{
    const int n = u.Count();
    std::string what = n == 1 ? "the picture before it" : "the " + std::to_string(n) + " pictures before it";
    if (u.leading > 0)
        what += u.leading == n ? " (stored after it)" : " (" + std::to_string(u.leading) + " of them stored after it)";
    return "Recording " + base.string() + " starts at its first key picture, record " + std::to_string(u.key) + ": " +
           what + (n == 1 ? " needs earlier ones it does not go on from, and is not shown"
                          : " need earlier ones it does not go on from, and are not shown");
}

// For each AVI frame the picture it shows, among all cameras' pictures laid end to end (the
// cameras' stored pictures in their order).
inline std::vector<int> ShownFrames(const std::vector<std::vector<StoredPicture>>& cameras,
                                    const std::vector<ShownPiece>& pieces)
{
    std::vector<std::pair<double, int>> shown;   // time, picture
    for (size_t k = 0; k < pieces.size();) {
        const ShownPiece& head = pieces[k];
        const std::vector<StoredPicture>& stored = cameras[static_cast<size_t>(head.camera)];
        int offset = 0;
        for (int c = 0; c < head.camera; ++c)
            offset += static_cast<int>(cameras[static_cast<size_t>(c)].size());
        const int key = head.first + UnshownOf(stored, head.first, head.count).key;
        const int keyShown = stored[static_cast<size_t>(key)].shown;
        std::vector<double> times;
        std::vector<int> places;
        size_t j = k;
        for (; j < pieces.size() && (j == k || pieces[j].goesOn); ++j) {
            const ShownPiece& p = pieces[j];
            for (int s = j == k ? key : p.first; s < p.first + p.count; ++s) {
                times.push_back(p.shownMs + (s - p.first) * 40.0);
                places.push_back(stored[static_cast<size_t>(s)].shown);
            }
        }
        std::sort(times.begin(), times.end());
        std::sort(places.begin(), places.end());
        // A leading picture's time shows the picture before: the next one's frame comes later.
        for (size_t i = 0; i < times.size(); ++i)
            if (places[i] >= keyShown)
                shown.push_back({times[i], places[i] + offset});
        k = j;
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> timesMs;
    for (const auto& s : shown)
        timesMs.push_back(static_cast<int>(s.first - shown.front().first + 0.5));
    std::vector<int> frames;
    for (const int k : GridPictures(timesMs))
        frames.push_back(shown[static_cast<size_t>(k)].second);
    return frames;
}

// The frames of the AVI file against the frames expected (pictures among `pictures`, which
// ffmpeg decoded): each its picture, none below 30 dB. Of a long file, its first and last
// thousand frames, and its count of frames: the frames between would fill memory.
inline void ExpectShownFrames(const std::filesystem::path& avi, int width, int height,
                              const std::vector<BgrPicture>& pictures, const std::vector<int>& expected,
                              const std::string& trace)
{
    constexpr size_t kEnds = 1000;
    std::vector<int> checked = expected;
    std::string filter;
    if (expected.size() > 2 * kEnds) {
        const size_t last = expected.size() - kEnds;
        filter = "select=lt(n\\," + std::to_string(kEnds) + ")+gte(n\\," + std::to_string(last) + ")";
        checked.erase(checked.begin() + static_cast<std::ptrdiff_t>(kEnds), checked.begin() + static_cast<std::ptrdiff_t>(last));
        EXPECT_EQ(CountFrames(avi), static_cast<int>(expected.size())) << trace;
    }
    const std::vector<BgrPicture> frames = DecodeBgr(avi, width, height, "", filter);
    ASSERT_EQ(frames.size(), checked.size()) << trace;
    EXPECT_EQ(NearestAround(frames, pictures, checked), checked) << trace;
    EXPECT_GE(LeastPsnr(frames, pictures, checked), 30.0) << trace;
}

} // namespace e2e
