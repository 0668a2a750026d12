// The analytics of the same instant are drawn into the converted picture: an object box of
// the "Quorvin" stream shows up in the AVI frame, and only around the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

void PutInt(std::ofstream& out, uint32_t v)
{
    const char bytes[4] = { char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24) };
    out.write(bytes, 4);
}

uint32_t Fraction(double f) { return static_cast<uint32_t>(f * 4294967295.0); }

// A box as fractions of the picture: left, top, width, height.
struct Box {
    double x, y, w, h;
};

// One object record: count 1, then the box in fractions, its type and two further values; or,
// without a box, a record of no object.
fs::path ObjectRecord(const fs::path& folder, const Box* box, const std::string& name)
{
    const fs::path file = folder / name;
    std::ofstream out(file, std::ios::binary);
    PutInt(out, box ? 1 : 0);
    if (box) {
        PutInt(out, Fraction(box->x));
        PutInt(out, Fraction(box->y));
        PutInt(out, Fraction(box->w));
        PutInt(out, Fraction(box->h));
        PutInt(out, 1);
        PutInt(out, 0);
        PutInt(out, 0);
    }
    return file;
}

fs::path ObjectRecord(const fs::path& folder)
{
    const Box box {0.25, 0.25, 0.5, 0.5};
    return ObjectRecord(folder, &box, "object.rec");
}

std::string FirstFrameBgr(const fs::path& avi)
{
    return Shell("ffmpeg -nostdin -v error -i " + Quote(avi.string()) + " -frames:v 1 -f rawvideo -pix_fmt bgr24 -")
        .output;
}

TEST(OverlayTest, ObjectBoxIsDrawnWhereTheRecordSaysAndNowhereElse)
{
    const fs::path stream = H264Stream("intra", 12, "keyint=1");
    std::string frames[2];
    for (int withObjects = 0; withObjects < 2; ++withObjects) {
        const fs::path folder = CaseFolder(withObjects ? "overlay-with" : "overlay-without");
        const fs::path index = Pack(folder / "cam", stream, { 0, 100, 200 });
        if (withObjects) {
            const std::string packer = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
            ASSERT_EQ(Shell(Quote(packer) + " -o " + Quote((folder / "cam").string()) + " -s Quorvin -c raw "
                            + Quote(ObjectRecord(folder).string()) + " >/dev/null")
                          .status,
                      0);
        }
        const RunResult run = Convert({ index });
        ASSERT_EQ(run.output, "Converting finished.\n");
        frames[withObjects] = FirstFrameBgr(folder / "cam.avi");
        ASSERT_EQ(frames[withObjects].size(), static_cast<size_t>(kWidth * kHeight * 3));
    }

    // The box covers columns 24..72 and rows 16..48; allow a few pixels for the line width.
    int changedOnEdges = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
            const bool same = frames[0].compare(at, 3, frames[1], at, 3) == 0;
            const bool farOutside = x < 20 || x > 76 || y < 12 || y > 52;
            const bool farInside = x > 28 && x < 68 && y > 20 && y < 44;
            if (farOutside || farInside)
                EXPECT_TRUE(same) << "changed at " << x << "," << y;
            else if (!same)
                ++changedOnEdges;
        }
    }
    EXPECT_GE(changedOnEdges, 150);   // about a one-pixel outline of 48 x 32
}

// Where the decoder reorders B pictures, the analytics drawn on a picture are those of its own
// time: an object record at the time of the fourth picture shown marks exactly the frames that
// show that picture.
TEST(OverlayTest, AnalyticsAreDrawnOnThePictureOfTheirOwnTime)
{
    const int w = 128, h = 96, count = 8;
    const fs::path stream = FfmpegStream(
        "overlay-bpyramid", "h264", count,
        "-c:v libx264 -pix_fmt yuv420p -profile:v high -x264-params bframes=3:b-pyramid=normal:keyint=8:scenecut=0 "
        "-f h264");
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, w, h, "-f h264");
    ASSERT_EQ(static_cast<int>(pictures.size()), count);
    const std::vector<int> times = Steps(count, 1000);
    const int marked = 3;

    std::vector<BgrPicture> frames[2];
    for (int withObjects = 0; withObjects < 2; ++withObjects) {
        const fs::path folder = CaseFolder(withObjects ? "overlay-own-time-with" : "overlay-own-time-without");
        const fs::path index = Pack(folder / "cam", stream, times, "-c h264");
        if (withObjects) {
            const std::string packer = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
            ASSERT_EQ(Shell(Quote(packer) + " -o " + Quote((folder / "cam").string()) + " -s Quorvin -c raw --times-ms "
                            + std::to_string(times[marked]) + " " + Quote(ObjectRecord(folder).string())
                            + " >/dev/null")
                          .status,
                      0);
        }
        const RunResult run = Convert({index});
        ASSERT_EQ(run.output, "Converting finished.\n");
        frames[withObjects] = DecodeBgr(folder / "cam.avi", w, h);
    }
    const std::vector<int> grid = GridPictures(times);
    ASSERT_EQ(NearestPictures(frames[0], pictures), grid);
    ASSERT_EQ(frames[1].size(), frames[0].size());
    for (size_t f = 0; f < grid.size(); ++f)
        EXPECT_EQ(frames[1][f] != frames[0][f], grid[f] == marked) << "frame " << f;
}

} // namespace

// A camera's stream cut into recordings: the pictures of one that the decoder gives out only
// while later ones are read still get the analytics of their own recording, and every frame
// carries its own picture's object box: cut once, cut into a recording for every picture, and
// with a chosen recording whose data file is missing.
TEST(OverlayTest, AnalyticsOfARecordingReachItsPicturesThatComeOutAfterTheSeam)
{
    const int w = 128, h = 96, count = 8;
    const fs::path stream = FfmpegStream(
        "overlay-bpyramid", "h264", count,
        "-c:v libx264 -pix_fmt yuv420p -profile:v high -x264-params bframes=3:b-pyramid=normal:keyint=8:scenecut=0 "
        "-f h264");
    const std::string packer = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
    struct Layout {
        const char* name;
        std::vector<int> cuts;   // the first picture of each recording
        bool missingData;        // one more recording, its data file missing
    } layouts[] = {{"cut-once", {0, 5}, false},
                   {"one-picture-each", {0, 1, 2, 3, 4, 5, 6, 7}, false},
                   {"a-missing-data-file", {0, 5}, true}};
    for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<BgrPicture> frames[2];
    for (int withObjects = 0; withObjects < 2; ++withObjects) {
        const fs::path folder = CaseFolder(std::string("overlay-seam-") + layout.name + (withObjects ? "-with" : "-without"));
        std::vector<fs::path> indexes;
        for (size_t piece = 0; piece < layout.cuts.size(); ++piece) {
            const int first = layout.cuts[piece];
            const int n = (piece + 1 < layout.cuts.size() ? layout.cuts[piece + 1] : count) - first;
            // A second between pictures, also across the seams.
            const std::string start = "2024-01-01 00:00:0" + std::to_string(first);
            const fs::path base = folder / ("cam" + std::to_string(first));
            std::vector<int> times;
            std::string timeList;
            for (int k = 0; k < n; ++k) {
                times.push_back(1000 * k);
                timeList += (k ? "," : "") + std::to_string(1000 * k);
            }
            indexes.push_back(Pack(base, stream, times,
                                   "-c h264 --pictures " + std::to_string(first) + ":" + std::to_string(n), start));
            if (withObjects) {
                // One object record for each picture time of the recording.
                std::string records;
                for (int k = 0; k < n; ++k)
                    records += " " + Quote(ObjectRecord(folder).string());
                ASSERT_EQ(Shell(Quote(packer) + " -o " + Quote(base.string()) + " -s Quorvin -c raw --start "
                                + Quote(start) + " --times-ms " + timeList + records + " >/dev/null")
                              .status,
                          0);
            }
        }
        if (layout.missingData) {
            indexes.push_back(Pack(folder / "gone", stream, {0}, "-c h264 --pictures 0:1", "2024-01-01 00:00:09"));
            fs::remove(folder / "gone.Video.data");
        }
        const RunResult run = Convert(indexes);
        ASSERT_EQ(run.output, "Converting finished.\n");
        frames[withObjects] = DecodeBgr(folder / "cam0.avi", w, h);
    }
    ASSERT_EQ(frames[0].size(), 7u * 25 + 1);
    ASSERT_EQ(frames[1].size(), frames[0].size());
    for (size_t f = 0; f < frames[0].size(); ++f)
        EXPECT_NE(frames[1][f], frames[0][f]) << "frame " << f << " has no box";
    }
}

namespace {

// Each picture's overlays are the analytics recorded with its own record, found by the record's
// own time, not the time it is shown at: after a step back of the clock taken out (where the
// same time comes twice, the record on the picture's side of the step) or a step forward, and
// in a recording shown after the time reached because it overlaps the one before. A box drawn
// on a picture is drawn inside its own place only, and on no other picture.
TEST(OverlayTest, EachPictureGetsTheAnalyticsRecordedWithIt)
{
    const int w = 128, h = 96, count = 40, spacingMs = 200;
    const fs::path stream = FfmpegStream("overlay-own-record-40", "h264", count,
                                         "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=1:scenecut=0 -f h264");
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, w, h, "-f h264");
    ASSERT_EQ(static_cast<int>(pictures.size()), count);
    const std::string packer = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
    const Box boxes[] = {{0.1, 0.1, 0.3, 0.3}, {0.55, 0.55, 0.3, 0.3}};

    struct Piece {
        int first;
        std::vector<int> timesMs;
        std::vector<int> boxOf;   // by record: the box index, or -1 for a record of no object
    };
    struct Layout {
        const char* name;
        std::vector<Piece> pieces;
    };
    // Records [from, to) spacingMs apart, record k at fromMs + (k - from) x spacingMs, with a box
    // on the given records.
    const auto piece = [&](int from, int to, int fromMs, std::vector<std::pair<int, int>> boxOn) {
        Piece p {from, {}, {}};
        for (int k = from; k < to; ++k) {
            p.timesMs.push_back(fromMs + (k - from) * spacingMs);
            p.boxOf.push_back(-1);
            for (const auto& [record, box] : boxOn)
                if (record == k)
                    p.boxOf.back() = box;
        }
        return p;
    };
    const auto stepBack = [&] {
        // The clock steps back 3 s at picture 20: picture 20 has picture 5's time.
        Piece p = piece(0, count, 0, {{5, 0}, {20, 1}});
        for (int k = 20; k < count; ++k)
            p.timesMs[static_cast<size_t>(k)] -= 3000;
        return p;
    };
    const auto stepForward = [&] {
        // The clock steps forward an hour at picture 20 (the start of daylight saving): taken
        // out, the pictures after it keep the analytics of their own times.
        Piece p = piece(0, count, 0, {{19, 0}, {20, 1}, {21, 0}});
        for (int k = 20; k < count; ++k)
            p.timesMs[static_cast<size_t>(k)] += 3600000;
        return p;
    };
    const Layout layouts[] = {
        {"step_back", {stepBack()}},
        {"step_forward", {stepForward()}},
        // The second recording begins 2 s before the first ends: it is shown after it. Its
        // record 7 has the time of the first's record 17.
        {"overlap_shift", {piece(0, 20, 0, {}), piece(20, 40, 2000, {{27, 0}})}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<BgrPicture> frames[2];
        std::vector<int> marks(count, -1);   // by picture: the box it is to carry
        for (int withObjects = 0; withObjects < 2; ++withObjects) {
            const fs::path folder = CaseFolder(std::string("overlay-own-record-") + layout.name + (withObjects ? "-with" : "-without"));
            std::vector<fs::path> indexes;
            for (const Piece& piece : layout.pieces) {
                const int n = static_cast<int>(piece.timesMs.size());
                const fs::path base = folder / ("cam" + std::to_string(piece.first));
                indexes.push_back(Pack(base, stream, piece.timesMs,
                                       "-c h264 --pictures " + std::to_string(piece.first) + ":" + std::to_string(n)));
                std::string timeList, records;
                for (int k = 0; k < n; ++k) {
                    const int box = piece.boxOf[static_cast<size_t>(k)];
                    marks[static_cast<size_t>(piece.first + k)] = box;
                    timeList += (k ? "," : "") + std::to_string(piece.timesMs[static_cast<size_t>(k)]);
                    records += " " + Quote(ObjectRecord(folder, box >= 0 ? &boxes[box] : nullptr,
                                                        "object" + std::to_string(piece.first + k) + ".rec")
                                               .string());
                }
                if (withObjects) {
                    ASSERT_EQ(Shell(Quote(packer) + " -o " + Quote(base.string()) + " -s Quorvin -c raw --times-ms " +
                                    timeList + records + " >/dev/null")
                                  .status,
                              0);
                }
            }
            const RunResult run = Convert(indexes);
            ASSERT_EQ(run.output, "Converting finished.\n") << run.errors;
            frames[withObjects] = DecodeBgr(folder / "cam0.avi", w, h);
        }
        // Every picture in order at the recording's own spacing, the first and last included.
        const std::vector<int> times = Steps(count, spacingMs);
        const std::vector<int> grid = GridPictures(times);
        ASSERT_EQ(NearestPictures(frames[0], pictures), grid);
        ASSERT_EQ(frames[1].size(), frames[0].size());
        for (size_t f = 0; f < grid.size(); ++f) {
            const int box = marks[static_cast<size_t>(grid[f])];
            int inside = 0, outside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t at = (static_cast<size_t>(y) * w + x) * 3;
                    if (std::equal(frames[0][f].begin() + at, frames[0][f].begin() + at + 3, frames[1][f].begin() + at))
                        continue;
                    const bool in = box >= 0 && x >= boxes[box].x * w - 3 && x <= (boxes[box].x + boxes[box].w) * w + 3 &&
                                    y >= boxes[box].y * h - 3 && y <= (boxes[box].y + boxes[box].h) * h + 3;
                    ++(in ? inside : outside);
                }
            EXPECT_EQ(outside, 0) << "frame " << f << " (picture " << grid[f] << ")";
            if (box >= 0) {
                EXPECT_GE(inside, 60) << "frame " << f << " (picture " << grid[f] << ") has no box";
            }
        }
    }
}

} // namespace
