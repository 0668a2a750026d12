// A camera's stream of IDR groups (x264: two B pictures, a group of 25 opened by an IDR picture)
// cut by a recorder into files of a fixed length that the group divides, mid-group: every file
// starts at the same place in its group, so a file's numbers go on from any earlier file's as
// from the one before it. Chosen with a file left out, in either order, or with another
// camera's file of the same settings, no file goes on from another: each starts at its own
// first key picture, its pictures before it are named in one line and not shown, and no frame
// is a picture decoded on another file's. Another camera's numbers as wide as a camera writes
// them, going on across a gap the clock shows, join nothing either. A clock reset to 0 at a cut
// gives what a reset to 2000 gives, where the numbers prove that the files go on (a camera's
// wide numbers, no IDR picture in them); where they do not, no picture is decoded on a guess.
// Many files that start at their key pictures say so in a few lines and a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/ShownPictures.h"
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

// A file of the case, and the recorder's clock for it: its first record at `clockMs` (its time
// as shown, less any step the run takes out, is the piece's).
struct Piece {
    ShownPiece shown;
    double clockMs;
};

Piece At(int camera, int first, int count, double ms) { return {{camera, first, count, ms}, ms}; }

// The pieces packed in `folder` as f0, f1, ... and converted in the order listed; each frame
// checked against the pictures the rule shows, none below 30 dB (no picture decoded on another
// file's pictures), and the line of each file that starts a stream and leaves pictures unshown,
// in the order shown: the first ten, then one line with the count of the rest.
void ConvertAndCheck(const std::string& name, const std::vector<Camera>& cameras, const std::vector<Piece>& pieces,
                     const std::vector<int>& order, const std::string& codec = kCodec.pack)
{
    const fs::path folder = CaseFolder(name);
    std::vector<StreamPieces> streams;
    for (const Camera& c : cameras)
        streams.emplace_back(c.stream, codec);
    std::vector<fs::path> indexes;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const ShownPiece& p = pieces[k].shown;
        indexes.push_back(streams[static_cast<size_t>(p.camera)].Pack(folder / ("f" + std::to_string(k)), p.first, p.count,
                                                                      test_times::Spaced(p.count, 40),
                                                                      kJanuary2024 + pieces[k].clockMs / kMsPerDay));
    }
    std::vector<fs::path> chosen;
    for (const int k : order)
        chosen.push_back(indexes[static_cast<size_t>(k)]);
    const RunResult run = Convert(chosen);
    ASSERT_EQ(run.status, 0) << run.errors;

    std::vector<std::vector<StoredPicture>> stored;
    std::vector<BgrPicture> pictures;
    for (const Camera& c : cameras) {
        stored.push_back(c.stored);
        pictures.insert(pictures.end(), c.pictures.begin(), c.pictures.end());
    }
    std::vector<ShownPiece> shown;
    std::vector<std::pair<double, std::string>> lines;   // by the time the file is shown at
    for (size_t k = 0; k < pieces.size(); ++k) {
        const ShownPiece& p = pieces[k].shown;
        shown.push_back(p);
        const Unshown u = UnshownOf(stored[static_cast<size_t>(p.camera)], p.first, p.count);
        if (!p.goesOn && u.Count() > 0)
            lines.push_back({p.shownMs, UnshownLine(folder / ("f" + std::to_string(k)), u)});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    constexpr size_t kSaid = 10;
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(run.errors.find(lines[k].second + "\n") != std::string::npos, k < kSaid) << lines[k].second << "\n"
                                                                                       << run.errors;
    if (lines.size() > kSaid) {
        EXPECT_NE(run.errors.find("... and " + std::to_string(lines.size() - kSaid) +
                                  " more recordings start at their first key picture\n"),
                  std::string::npos)
            << run.errors;
    }
    const std::vector<int> expected = ShownFrames(stored, shown);
    const auto first = std::min_element(pieces.begin(), pieces.end(),
                                        [](const Piece& a, const Piece& b) { return a.shown.shownMs < b.shown.shownMs; });
    const fs::path avi = folder / ("f" + std::to_string(first - pieces.begin()) + ".avi");
    ExpectShownFrames(avi, kWidth, kHeight, pictures, expected, run.errors);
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
                const std::vector<Piece> pieces {At(0, from, length, from * 40.0),
                                                 At(0, from + 2 * length, length, (from + 2 * length) * 40.0)};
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
    const std::vector<Piece> pieces {At(0, 10, 100, 400), At(1, 110, 100, 400 + 100 * 40 + 60000)};
    ConvertAndCheck("left-out-two-cameras", cameras, pieces, {1, 0});
}

// A camera's stream cut into three files, the recorder's clock reset as it started the second
// (to 0: its records have no date; or to 2000-01-01) and set right as it started the third.
// With a camera's wide numbers and no IDR picture in the files (an open GOP's key pictures, the
// first file from the stream's second key picture on), the second goes on from the first:
// every picture at its own time, the same frames either way. The clock set right is a step
// forward, which numbers however wide do not bridge (another camera's file could follow so):
// the third file starts at its key picture, at its own time. With x264's numbers, which come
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
            // Of x264's numbers reset to 2000, the second file comes first and names the file.
            runs.push_back(DecodeBgr(folder / (!wide && reset != 0 ? "cam2.avi" : "cam1.avi"), kWidth, kHeight));
            const std::vector<BgrPicture>& frames = runs.back();
            if (!wide) {
                ASSERT_FALSE(frames.empty()) << run.errors;
                const std::vector<int> nearest = NearestPictures(frames, camera.pictures);
                EXPECT_GE(LeastPsnr(frames, camera.pictures, nearest), 30.0) << run.errors;
                continue;
            }
            // From the first file's key picture on, each picture at its own time: the open
            // group's leading pictures before it, and the third file's before its key picture,
            // are not shown.
            const std::vector<int> expected =
                ShownFrames({camera.stored}, {{0, first, 90 - first, first * 40.0}, {0, 90, 70, 90 * 40.0, true},
                                              {0, 160, kPictures - 160, 160 * 40.0}});
            ExpectShownFrames(folder / "cam1.avi", kWidth, kHeight, camera.pictures, expected, run.errors);
            EXPECT_NE(run.errors.find(UnshownLine(folder / "cam3", UnshownOf(camera.stored, 160, kPictures - 160)) + "\n"),
                      std::string::npos)
                << run.errors;
            EXPECT_EQ(RunLines(run.errors).back(), RunSummary(static_cast<int>(expected.size()), 0)) << run.errors;
        }
        if (wide) {
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_TRUE(runs[0] == runs[1]);
        }
    }
}

// Two cameras of the same settings in one folder: a camera's 16-bit numbers and no IDR picture
// after the first, the same group structure, files of 60 pictures cut mid-group; the second
// camera started a minute or an hour after the first, so that its file 2 begins with the number
// after the first camera's file 1 ends. Chosen the first camera's files 0 and 1 and the
// second's 2 and 3, the second's file 2 goes on from none: the minute is held, the hour taken
// out (as daylight saving starting at a cut), and it starts at its first key picture with its
// line. Chosen all eight, each camera's files make a row, shown one after the other.
TEST(FilesLeftOut, AnotherCamerasWideNumbersGoOnFromNoneAcrossAGap)
{
    const std::string groups = "keyint=25:min-keyint=25:bframes=2:b-adapt=0:open-gop=1:scenecut=0";
    constexpr int kLength = 60;
    const std::vector<Camera> cameras {Camera(WideNumberStream("left-out-wide-cameras", 4 * kLength, groups), kCodec.input),
                                       Camera(WideNumberStream("left-out-wide-cameras-other", 4 * kLength, groups, "negate"),
                                              kCodec.input)};
    for (const Camera& c : cameras)
        ASSERT_EQ(static_cast<int>(c.pictures.size()), 4 * kLength);
    for (const double laterMs : {60000.0, 3600000.0})
        for (const bool all : {false, true}) {
            const std::string name = "left-out-wide-cameras-" + std::to_string(static_cast<int>(laterMs / 1000)) + "s" +
                                     (all ? "-all" : "");
            SCOPED_TRACE(name);
            std::vector<Piece> pieces;
            for (int camera = 0; camera < 2; ++camera)
                for (int f = 0; f < 4; ++f) {
                    if (!all && (camera == 0) != (f < 2))
                        continue;
                    const double clockMs = camera * laterMs + f * kLength * 40.0;
                    // The hour between the first camera's file 1 and the second's file 2 is
                    // taken out.
                    const double stepMs = !all && camera == 1 && laterMs == 3600000.0 ? laterMs : 0.0;
                    const bool goesOn = !pieces.empty() && pieces.back().shown.camera == camera;
                    pieces.push_back({{camera, f * kLength, kLength, clockMs - stepMs, goesOn}, clockMs});
                }
            std::vector<int> order(pieces.size());
            std::iota(order.rbegin(), order.rend(), 0);
            ConvertAndCheck(name, cameras, pieces, order);
        }
}

// 500 files of a second, each cut mid-group (a key picture 15 records in) and 0.2 s after the
// one before: none goes on from another, and each starts at its key picture. The first ten say
// so in a line each, one line counts the rest.
TEST(FilesLeftOut, ManyFilesThatStartAtTheirKeyPicturesSayItInAFewLines)
{
    constexpr int kFiles = 500, kPerFile = 25;
    const std::vector<Camera> cameras {FirstCamera()};
    ASSERT_EQ(UnshownOf(cameras[0].stored, 10, kPerFile).key, 15);
    std::vector<Piece> pieces;
    for (int k = 0; k < kFiles; ++k)
        pieces.push_back(At(0, 10, kPerFile, k * 1200.0));
    std::vector<int> order(pieces.size());
    std::iota(order.begin(), order.end(), 0);
    ConvertAndCheck("left-out-many", cameras, pieces, order);
}

} // namespace
