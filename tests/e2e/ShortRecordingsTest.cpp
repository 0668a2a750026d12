// A recorder that cuts its files after every picture, or every second or third: 75 pictures of
// one camera's stream (groups of pictures left open, B pictures) in as many files, stamped 40 ms
// or a second apart in stored order, or in display order. Chosen together, in the order of their
// names, they convert to the very frames the uncut recording gives, each frame ffmpeg's picture
// of the whole stream that the 25 per second grid puts there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/StreamPieces.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96, kPictures = 75;

const Codec kCodecs[] = {
    {"mpeg2_open_gop", "m2v", "-c:v mpeg2video -g 25 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo", "mpeg2"},
    {"h264_open_gop", "h264",
     "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=25:bframes=2:open-gop=1:scenecut=0 -f h264", "-f h264",
     "h264"},
};

struct Cutting {
    int per;       // pictures a file
    int stepMs;    // between pictures
    bool display;  // stamped in display order
};

const Cutting kCuttings[] = {{1, 40, false}, {2, 40, false}, {1, 1000, false}, {3, 40, true}};

constexpr double kStart = 45292.0;   // 2024-01-01
constexpr double kMsPerDay = 86400000.0;

class ShortRecordings : public ::testing::TestWithParam<Codec> {};

TEST_P(ShortRecordings, ConvertAsTheUncutRecording)
{
    const Codec& codec = GetParam();
    const fs::path stream = FfmpegStream("short-" + codec.name, codec.extension, kPictures, codec.encode);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, codec.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    const std::vector<int> places = DisplayPlaces(stream, codec.input);
    ASSERT_EQ(static_cast<int>(places.size()), kPictures);
    const StreamPieces pieces(stream, codec.pack);
    ASSERT_EQ(pieces.Count(), kPictures);
    for (const Cutting& cutting : kCuttings) {
        const std::string name = std::to_string(cutting.per) + "-" + std::to_string(cutting.stepMs) + "ms-" +
                                 (cutting.display ? "display" : "stored");
        SCOPED_TRACE(name);
        // Pictures [first, first + count) of the stream, each at its place x stepMs.
        const auto piece = [&](const fs::path& base, int first, int count) {
            std::vector<double> at;
            for (int k = first; k < first + count; ++k)
                at.push_back((cutting.display ? places[static_cast<size_t>(k)] : k) * cutting.stepMs);
            const double start = *std::min_element(at.begin(), at.end());
            for (double& t : at)
                t -= start;
            return pieces.Pack(base, first, count, at, kStart + start / kMsPerDay);
        };
        const fs::path whole = CaseFolder("short-" + codec.name + "-" + name + "-whole");
        const RunResult uncut = Convert({piece(whole / "cam", 0, kPictures)});
        ASSERT_EQ(uncut.status, 0) << uncut.errors;
        const std::vector<BgrPicture> uncutFrames = DecodeBgr(whole / "cam.avi", kWidth, kHeight);
        std::vector<int> times;
        for (int k = 0; k < kPictures; ++k)
            times.push_back(k * cutting.stepMs);
        const std::vector<int> expected = GridPictures(times);
        ASSERT_EQ(NearestPictures(uncutFrames, pictures), expected);

        const fs::path folder = CaseFolder("short-" + codec.name + "-" + name);
        std::vector<fs::path> files;
        for (int first = 0; first < kPictures; first += cutting.per) {
            char file[16];
            std::snprintf(file, sizeof file, "R%03d", first / cutting.per);
            files.push_back(piece(folder / file, first, std::min(cutting.per, kPictures - first)));
        }
        const RunResult run = Convert(files);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(RunLines(run.errors).back(), RunSummary(static_cast<int>(expected.size()), 0)) << run.errors;
        const std::vector<BgrPicture> frames = DecodeBgr(folder / "R000.avi", kWidth, kHeight);
        ASSERT_EQ(frames.size(), uncutFrames.size()) << run.errors;
        int differing = 0;
        for (size_t f = 0; f < frames.size(); ++f)
            differing += frames[f] != uncutFrames[f];
        EXPECT_EQ(differing, 0) << run.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ShortRecordings, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return info.param.name; });

} // namespace
