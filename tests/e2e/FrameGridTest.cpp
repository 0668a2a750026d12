// The built program in scripted mode, on recordings made with x264 and the recording packer:
// how many AVI frames the 25 per second grid gives for the recorded times, and how runs that
// cannot convert anything end.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const char* const kFinished = "Converting finished.\n";
const char* const kFailed = "Error! Convert failed.\n";

fs::path IntraStream() { return H264Stream("intra", 12, "keyint=1"); }

// Concatenated JPEG pictures, made once.
fs::path JpegPictures()
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "e2e-streams";
    fs::create_directories(folder);
    const fs::path file = folder / "pictures.mjpeg";
    if (!fs::exists(file)) {
        const fs::path part = folder / ("pictures." + std::to_string(getpid()) + ".part.mjpeg");
        Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 6 -c:v mjpeg "
              "-pix_fmt yuvj420p -f mjpeg " + Quote(part.string()));
        fs::rename(part, file);
    }
    return file;
}
fs::path GopStream() { return H264Stream("gop25", 30, "keyint=25:min-keyint=25"); }

// Pictures 5..19 of a stream with IDRs at 0 and 10: five delta pictures come first.
fs::path DeltaFirstStream()
{
    const fs::path full = H264Stream("gop10", 20, "keyint=10:min-keyint=10");
    const fs::path cut = full.parent_path() / "delta-first.h264";
    if (!fs::exists(cut)) {
        const fs::path part = full.parent_path() / ("delta-first." + std::to_string(getpid()) + ".part.h264");
        Shell("ffmpeg -nostdin -v error -y -i " + Quote(full.string()) + " -ss 0.2 -c copy -copyinkf "
              + Quote(part.string()));
        fs::rename(part, cut);
    }
    return cut;
}

struct Recording {
    std::string base;
    fs::path (*stream)();
    std::vector<int> timesMs;
    std::string start = "2024-01-01 00:00:00";
    std::string packOptions = "";
};

struct GridCase {
    std::string name;
    std::vector<Recording> recordings;
    int minFrames;   // the grid truncates stored times: records exactly on the grid may
    int maxFrames;   // land a hair below it
    std::string compressor = "uncompressed";
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class FrameGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(FrameGridTest, WritesTheFramesTheRecordedTimesAskFor)
{
    const GridCase& c = GetParam();
    const fs::path folder = CaseFolder("grid-" + c.name);
    std::vector<fs::path> chosen;
    for (const Recording& r : c.recordings)
        chosen.push_back(Pack(folder / r.base, r.stream(), r.timesMs, r.packOptions, r.start));

    const RunResult run = Convert(chosen, c.compressor);
    EXPECT_EQ(run.output, kFinished);
    EXPECT_EQ(run.status, 0);

    const fs::path avi = folder / (c.recordings.front().base + ".avi");
    ASSERT_TRUE(fs::exists(avi));
    const int frames = CountFrames(avi);
    EXPECT_GE(frames, c.minFrames);
    EXPECT_LE(frames, c.maxFrames);
    EXPECT_EQ(FrameRate(avi), "25/1");
}

INSTANTIATE_TEST_SUITE_P(
    Grid, FrameGridTest,
    ::testing::Values(
        // Slots 0, 3, 7, 7: 0 ms on frames 0-2, 100 ms on 3-6, 250 ms on 7, and 260 ms, whose
        // slot 250 ms took, one frame later (8), once.
        GridCase { "four_key_frames", { { "cam", IntraStream, { 0, 100, 250, 260 } } }, 9, 9 },
        GridCase { "four_key_frames_mjpeg", { { "cam", IntraStream, { 0, 100, 250, 260 } } }, 9, 9, "mjpeg" },
        // Exactly on the grid: one frame per picture.
        GridCase { "every_40ms", { { "cam", GopStream, Steps(25, 40) } }, 25, 25 },
        // Old recordings: bare JPEG payloads without a frame header.
        GridCase { "bare_jpeg_index_version_1",
                   { { "cam", JpegPictures, { 0, 100, 250, 260 }, "2024-01-01 00:00:00", "-v 1 -c mjpeg" } }, 9, 9 },
        GridCase { "jpeg_with_frame_header",
                   { { "cam", JpegPictures, { 0, 100, 250, 260 }, "2024-01-01 00:00:00", "-c mjpeg" } }, 9, 9 },
        // Slots 0, 6, 11, 16, 21, 27, and the last picture once.
        GridCase { "every_210ms", { { "cam", IntraStream, Steps(6, 210) } }, 28, 28 },
        // a's last picture is held through the 10 s gap until b's first (slot 274); b's last
        // (11.83 s, slot 296) is shown once.
        GridCase { "ten_second_gap",
                   { { "a", IntraStream, Steps(10, 100) },
                     { "b", IntraStream, Steps(10, 100), "2024-01-01 00:00:10.930" } },
                   297, 297 },
        // The five delta frames are dropped: the grid starts at the key frame (150 ms); its
        // nine pictures at 40 ms steps take a frame each, the last (580 ms, slot 11) once.
        GridCase { "delta_frames_first",
                   { { "cam", DeltaFirstStream,
                       { 0, 30, 60, 90, 120, 150, 190, 230, 270, 310, 350, 390, 430, 470, 580 } } },
                   12, 12 },
        // A last record stamped back by less than display order reaches is taken as display
        // order. The second picture (a key picture) comes out before the last record goes in,
        // at 300 ms (frames 0-7 show the first); the last one, given the same time as no time
        // before it is left, takes its frame, once.
        GridCase { "times_going_back", { { "cam", IntraStream, { 0, 300, 200 } } }, 9, 9 },
        // b has nothing later than a's end: its pictures follow a's (1000 to 1200 ms), and the
        // run goes on with c at its own time: b's last picture (slot 30) up to c's first
        // (slot 51), c's last (slot 61) once.
        GridCase { "list_goes_past_an_exhausted_recording",
                   { { "a", IntraStream, Steps(10, 100) },
                     { "b", IntraStream, Steps(3, 100) },
                     { "c", IntraStream, Steps(5, 100), "2024-01-01 00:00:02.010" } },
                   62, 62 }),
    [](const ::testing::TestParamInfo<GridCase>& info) { return info.param.name; });

std::vector<fs::path> AviFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().find(".avi") != std::string::npos)
            files.push_back(entry.path());
    return files;
}

TEST(ScriptedRunTest, NothingChosenEndsQuietlyWithSuccess)
{
    const RunResult run = Convert({});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.status, 0);
}

TEST(ScriptedRunTest, OnlyDeltaFramesConvertNothingAndLeaveAnEarlierFileAlone)
{
    const fs::path folder = CaseFolder("only-deltas");
    const fs::path index = Pack(folder / "cam", IntraStream(), Steps(5, 40), "--key-type 8");
    std::ofstream(folder / "cam.avi") << "earlier";
    const RunResult run = Convert({ index });
    EXPECT_EQ(run.output, kFailed);
    EXPECT_EQ(run.status, 1);
    std::ifstream earlier(folder / "cam.avi");
    std::string content;
    earlier >> content;
    EXPECT_EQ(content, "earlier");
}

TEST(ScriptedRunTest, UnreadableRecordingConvertsNothing)
{
    const fs::path folder = CaseFolder("unreadable");
    const fs::path index = folder / "cam.Video.index";
    std::ofstream(index) << "not a recording";
    const RunResult run = Convert({ index });
    EXPECT_EQ(run.output, kFailed);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(AviFiles(folder).empty());
}

TEST(ScriptedRunTest, CancelledCompressorWritesNothing)
{
    const fs::path folder = CaseFolder("cancelled");
    const fs::path index = Pack(folder / "cam", IntraStream(), Steps(5, 40));
    const RunResult run = Convert({ index }, "cancel");
    EXPECT_EQ(run.output, kFinished);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(AviFiles(folder).empty());
}

TEST(ScriptedRunTest, NameInAnotherCaseIsRefusedBeforeTheRun)
{
    const fs::path folder = CaseFolder("no-stream-word");
    const fs::path index = Pack(folder / "cam", IntraStream(), Steps(5, 40));
    const fs::path renamed = folder / "cam.video.index";
    fs::rename(index, renamed);
    const RunResult run = Convert({ renamed });
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find("\"" + renamed.string() + "\" is not a recording: choose its video index"), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(AviFiles(folder).empty());
}

} // namespace
