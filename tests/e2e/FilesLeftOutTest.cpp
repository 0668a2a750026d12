// A camera's stream of IDR groups (x264: two B pictures, a group of 25 opened by an IDR picture)
// cut by a recorder into files of a fixed length that the group divides, mid-group: every file
// starts at the same place in its group, so a file's numbers go on from any earlier file's as
// from the one before it. Chosen with a file left out, in either order, or with another
// camera's file of the same settings, no file goes on from another: each starts at its own
// first key picture, its pictures before it are named in one line and not shown, and no frame
// is a picture decoded on another file's. A clock reset to 0 at a cut gives what a reset to 2000
// gives, where the numbers prove that the files go on (a camera's wide numbers, no IDR picture
// in them); where they do not, no picture is decoded on a guess.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/StreamPieces.h"
#include "tests/e2e/WideNumberStream.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96, kStreamPictures = 500;
constexpr double kJanuary2024 = 45292.0;
constexpr double kMsPerDay = 86400000.0;

const std::string kIdrGroups = "keyint=25:min-keyint=25:bframes=2:b-adapt=0:scenecut=0";
const Codec kCodec {"h264_idr_groups", "h264", "-c:v libx264 -pix_fmt yuv420p -x264-params " + kIdrGroups + " -f h264",
                    "-f h264", "h264"};

// One camera's stream: its pictures (ffmpeg's decode, display order) and, in stored order, each
// picture's type and place in display order.
struct Camera {
    fs::path stream;
    std::vector<BgrPicture> pictures;
    std::vector<StoredPicture> stored;

    Camera(const fs::path& path, const std::string& input) : stream(path)
    {
        pictures = DecodeBgr(stream, kWidth, kHeight, input);
        stored = PicturesInStreamOrder(stream, input);
    }
};

// A file of the case: stored pictures [first, first + count) of a camera, stamped at their
// place in stored order x 40 ms on the camera's clock from `startMs`.
struct Piece {
    int camera;
    int first, count;
    double startMs;
};

// What the rule shows for files that go on from none: each from its first key picture, its
// pictures in display order taking its fed records' times in ascending order, the files by
// their times. For each frame, the picture (among all cameras' pictures, one after the other).
std::vector<int> ExpectedFrames(const std::vector<Camera>& cameras, const std::vector<Piece>& pieces)
{
    std::vector<std::pair<double, int>> shown;   // time, picture
    for (const Piece& p : pieces) {
        const Camera& c = cameras[static_cast<size_t>(p.camera)];
        int offset = 0;
        for (int k = 0; k < p.camera; ++k)
            offset += static_cast<int>(cameras[static_cast<size_t>(k)].pictures.size());
        int key = p.first;
        while (key < p.first + p.count && c.stored[static_cast<size_t>(key)].type != 'I')
            ++key;
        std::vector<double> times;
        std::vector<int> places;
        for (int k = key; k < p.first + p.count; ++k) {
            times.push_back(p.startMs + (k - p.first) * 40.0);
            places.push_back(c.stored[static_cast<size_t>(k)].shown + offset);
        }
        std::sort(places.begin(), places.end());
        for (size_t k = 0; k < times.size(); ++k)
            shown.push_back({times[k], places[k]});
    }
    std::sort(shown.begin(), shown.end());
    std::vector<int> timesMs;
    for (const auto& s : shown)
        timesMs.push_back(static_cast<int>(s.first - shown.front().first + 0.5));
    std::vector<int> frames;
    for (const int k : GridPictures(timesMs))
        frames.push_back(shown[static_cast<size_t>(k)].second);
    return frames;
}

// The line a file starting afresh mid-group says: the pictures before its key picture.
std::string UnshownLine(const fs::path& base, const Camera& c, const Piece& p)
{
    int key = p.first;
    while (c.stored[static_cast<size_t>(key)].type != 'I')
        ++key;
    const int n = key - p.first;
    return "Recording " + base.string() + " starts at its first key picture, record " + std::to_string(n) + ": the " +
           std::to_string(n) + " pictures before it need earlier ones it does not go on from, and are not shown";
}

// The pieces packed in `folder` as f0, f1, ... and converted in the order listed; each frame
// checked against the pictures the rule shows, none below 30 dB (no picture decoded on another
// file's pictures), and each file's line.
void ConvertAndCheck(const std::string& name, const std::vector<Camera>& cameras, const std::vector<Piece>& pieces,
                     const std::vector<int>& order)
{
    const fs::path folder = CaseFolder(name);
    std::vector<StreamPieces> streams;
    for (const Camera& c : cameras)
        streams.emplace_back(c.stream, kCodec.pack);
    std::vector<fs::path> indexes;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        indexes.push_back(streams[static_cast<size_t>(p.camera)].Pack(folder / ("f" + std::to_string(k)), p.first, p.count,
                                                                      test_times::Spaced(p.count, 40),
                                                                      kJanuary2024 + p.startMs / kMsPerDay));
    }
    std::vector<fs::path> chosen;
    for (const int k : order)
        chosen.push_back(indexes[static_cast<size_t>(k)]);
    const RunResult run = Convert(chosen);
    ASSERT_EQ(run.status, 0) << run.errors;
    for (size_t k = 0; k < pieces.size(); ++k)
        EXPECT_NE(run.errors.find(UnshownLine(folder / ("f" + std::to_string(k)), cameras[static_cast<size_t>(pieces[k].camera)],
                                              pieces[k]) + "\n"),
                  std::string::npos)
            << run.errors;
    std::vector<BgrPicture> pictures;
    for (const Camera& c : cameras)
        pictures.insert(pictures.end(), c.pictures.begin(), c.pictures.end());
    const std::vector<int> expected = ExpectedFrames(cameras, pieces);
    const fs::path first = indexes[static_cast<size_t>(std::min_element(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
                                                                              return a.startMs < b.startMs;
                                                                          }) - pieces.begin())];
    const fs::path avi = first.parent_path() / (first.filename().string().substr(0, 2) + ".avi");
    const std::vector<BgrPicture> frames = DecodeBgr(avi, kWidth, kHeight);
    ASSERT_EQ(frames.size(), expected.size()) << run.errors;
    EXPECT_EQ(NearestAround(frames, pictures, expected), expected) << run.errors;
    EXPECT_GE(LeastPsnr(frames, pictures, expected), 30.0) << run.errors;
}

Camera FirstCamera()
{
    return Camera(FfmpegStream("left-out-" + kCodec.name, kCodec.extension, kStreamPictures, kCodec.encode), kCodec.input);
}

// Files of 100 pictures from picture 10 of the stream on, or of 150 from 37; the first and the
// third chosen, the second left out, listed in either order.
TEST(FilesLeftOut, NoFileGoesOnFromOneItDoesNotFollow)
{
    const std::vector<Camera> cameras {FirstCamera()};
    ASSERT_EQ(static_cast<int>(cameras[0].pictures.size()), kStreamPictures);
    const std::pair<int, int> layouts[] = {{100, 10}, {150, 37}};   // length, from
    for (const auto& [length, from] : layouts)
        for (const bool reversed : {false, true}) {
                const std::string name =
                    "left-out-" + std::to_string(length) + "-from-" + std::to_string(from) + (reversed ? "-reversed" : "");
                SCOPED_TRACE(name);
                const std::vector<Piece> pieces {{0, from, length, from * 40.0},
                                                 {0, from + 2 * length, length, (from + 2 * length) * 40.0}};
                ConvertAndCheck(name, cameras, pieces, reversed ? std::vector<int> {1, 0} : std::vector<int> {0, 1});
        }
}

// Two cameras of the same settings in one folder: the second camera's file begins mid-group a
// minute after the first camera's ends, at the place in its group the first's next picture
// would take.
TEST(FilesLeftOut, AnotherCamerasFileGoesOnFromNone)
{
    const std::vector<Camera> cameras {
        FirstCamera(),
        Camera(FfmpegStream("left-out-other-" + kCodec.name, kCodec.extension, kStreamPictures, kCodec.encode, "128x96",
                            "negate"),
               kCodec.input)};
    const std::vector<Piece> pieces {{0, 10, 100, 400}, {1, 110, 100, 400 + 100 * 40 + 60000}};
    ConvertAndCheck("left-out-two-cameras", cameras, pieces, {1, 0});
}

// A camera's stream cut into three files, the recorder's clock reset as it started the second
// (to 0: its records have no date; or to 2000-01-01) and set right as it started the third.
// With a camera's wide numbers and no IDR picture in the files (an open GOP's key pictures, the
// first file from the stream's second key picture on), the files go on from one another:
// every picture at its own time, the same frames either way. With x264's numbers, which come
// round, no file goes on from another on a guess: no frame is a picture decoded on another's.
TEST(FilesLeftOut, AClockResetToZeroAtACutGoesAsAResetTo2000)
{
    constexpr int kPictures = 230;
    const std::string openGop = "keyint=25:bframes=2:open-gop=1:scenecut=0";
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide numbers" : "x264's numbers");
        const fs::path stream =
            wide ? WideNumberStream("reset-at-cut", kPictures, openGop)
                 : FfmpegStream("reset-at-cut", "h264", kPictures, "-c:v libx264 -pix_fmt yuv420p -x264-params " + openGop + " -f h264");
        const Camera camera(stream, kCodec.input);
        ASSERT_EQ(static_cast<int>(camera.pictures.size()), kPictures);
        std::string types;
        for (const StoredPicture& p : camera.stored)
            types += p.type;
        const int first = static_cast<int>(types.find('I', 1));
        ASSERT_GT(first, 0) << types;
        const StreamPieces pieces(stream, "h264");
        std::vector<std::vector<BgrPicture>> runs;
        for (const double reset : {0.0, 36526.0}) {
            const fs::path folder = CaseFolder(std::string("reset-at-cut-") + (wide ? "wide-" : "") + (reset == 0 ? "0" : "2000"));
            const auto file = [&](const std::string& name, int from, int to, double start) {
                return pieces.Pack(folder / name, from, to - from, test_times::Spaced(to - from, 40), start);
            };
            const RunResult run = Convert({file("cam1", first, 90, kJanuary2024 + first * 40 / kMsPerDay),
                                           file("cam2", 90, 160, reset),
                                           file("cam3", 160, kPictures, kJanuary2024 + 160 * 40 / kMsPerDay)});
            ASSERT_EQ(run.status, 0) << run.errors;
            runs.push_back(DecodeBgr(folder / "cam1.avi", kWidth, kHeight));
            const std::vector<BgrPicture>& frames = runs.back();
            if (!wide) {
                const std::vector<int> nearest = NearestPictures(frames, camera.pictures);
                EXPECT_GE(LeastPsnr(frames, camera.pictures, nearest), 30.0) << run.errors;
                continue;
            }
            // From the first file's key picture on, each picture at its own time: the open
            // group's leading pictures before it are not shown.
            std::vector<int> shown;
            for (int k = first; k < kPictures; ++k)
                shown.push_back(camera.stored[static_cast<size_t>(k)].shown);
            std::sort(shown.begin(), shown.end());
            const int keyShown = camera.stored[static_cast<size_t>(first)].shown;
            shown.erase(std::remove_if(shown.begin(), shown.end(), [&](int d) { return d < keyShown; }), shown.end());
            std::vector<int> expected;
            for (const int k : GridPictures(Steps(static_cast<int>(shown.size()), 40)))
                expected.push_back(shown[static_cast<size_t>(k)]);
            ASSERT_EQ(frames.size(), expected.size()) << run.errors;
            EXPECT_EQ(NearestAround(frames, camera.pictures, expected), expected) << run.errors;
            EXPECT_GE(LeastPsnr(frames, camera.pictures, expected), 30.0) << run.errors;
            EXPECT_EQ(RunLines(run.errors).back(), RunSummary(static_cast<int>(expected.size()), 0)) << run.errors;
        }
        if (wide) {
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_TRUE(runs[0] == runs[1]);
        }
    }
}

} // namespace
