// A recording none of whose records can start a stream: an open-GOP H.264 recording (its key
// pictures I pictures with a recovery point, no IDR) 10 s after another. Typed as delta
// pictures it shows nothing, and the run says so; typed by the packer, every picture converts,
// against ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr int kBefore = 10;    // pictures of the recording before, 40 ms apart
constexpr int kRecords = 120;  // of the open-GOP recording, 10 s later
constexpr int kLaterMs = 10000;

struct Material {
    fs::path before;                      // the recording before, H.264 key pictures only
    fs::path openGop;                     // the open-GOP stream
    int first = -1;                       // its second key picture, in stream order
    std::vector<BgrPicture> pictures;     // those shown: the one before's, then the open GOP's
    std::vector<int> timesMs;             // their times, in display order
};

Material Make()
{
    Material m;
    m.before = FfmpegStream("keyless-before", "h264", kBefore,
                            "-c:v libx264 -pix_fmt yuv420p -x264-params keyint=1 -f h264", "128x96", "negate");
    m.openGop = FfmpegStream("keyless-open-gop", "h264", 160,
                             "-c:v libx264 -pix_fmt yuv420p -x264-params "
                             "keyint=25:min-keyint=25:bframes=2:b-adapt=0:open-gop=1:scenecut=0 -f h264");
    const std::vector<StoredPicture> stored = PicturesInStreamOrder(m.openGop, "-f h264");
    for (size_t k = 1; k < stored.size() && m.first < 0; ++k)
        if (stored[k].type == 'I')
            m.first = static_cast<int>(k);
    if (m.first < 0 || m.first + kRecords > static_cast<int>(stored.size()))
        return m;
    m.pictures = DecodeBgr(m.before, kWidth, kHeight, "-f h264");
    for (int k = 0; k < kBefore; ++k)
        m.timesMs.push_back(40 * k);
    // The pictures of the records packed, in display order, at their records' times in order.
    const std::vector<BgrPicture> all = DecodeBgr(m.openGop, kWidth, kHeight, "-f h264");
    std::vector<int> places;
    for (int k = m.first; k < m.first + kRecords; ++k)
        places.push_back(stored[static_cast<size_t>(k)].shown);
    std::sort(places.begin(), places.end());
    for (size_t k = 0; k < places.size(); ++k) {
        m.pictures.push_back(all.at(static_cast<size_t>(places[k])));
        m.timesMs.push_back(kLaterMs + 40 * static_cast<int>(k));
    }
    return m;
}

fs::path PackOpenGop(const fs::path& base, const Material& m, const std::string& extra)
{
    const std::vector<int> times = Steps(kRecords, 40);
    return Pack(base, m.openGop, times,
                "-c h264 --pictures " + std::to_string(m.first) + ":" + std::to_string(kRecords) + extra,
                StartAt(kLaterMs));
}

// Each case converts the recording before as `a` and the open-GOP one as `b` in a folder of
// its own; packExtra goes to the packer for `b`.
class KeylessRecording : public ::testing::Test {
protected:
    void ConvertCase(const std::string& name, const std::string& packExtra)
    {
        m = Make();
        ASSERT_GT(m.first, 0);
        folder = CaseFolder(name);
        const fs::path before = Pack(folder / "a", m.before,
                                     std::vector<int>(m.timesMs.begin(), m.timesMs.begin() + kBefore), "-c h264");
        run = Convert({before, PackOpenGop(folder / "b", m, packExtra)});
        ASSERT_EQ(run.status, 0) << run.errors;
    }

    Material m;
    fs::path folder;
    RunResult run;
};

TEST_F(KeylessRecording, IsNamedWithItsRecordsAndCounted)
{
    ConvertCase("keyless-named", " --key-type 8");
    ASSERT_FALSE(HasFatalFailure());
    // 10 s after the recording before it: not its continuation.
    EXPECT_NE(run.errors.find("Skipped recording " + (folder / "b").string() + ": none of its " +
                              std::to_string(kRecords) + " records is a key picture, and it does not continue the "
                              "recording before it, so none of its pictures can be shown\n"),
              std::string::npos)
        << run.errors;
    const std::vector<std::string> lines = RunLines(run.errors);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), RunSummary(kBefore, 0) + ", 1 of 2 recordings had no key picture");
    // The recording before converts as it stands.
    const std::vector<BgrPicture> beforePictures(m.pictures.begin(), m.pictures.begin() + kBefore);
    EXPECT_EQ(NearestPictures(DecodeBgr(folder / "a.avi", kWidth, kHeight), beforePictures),
              GridPictures(std::vector<int>(m.timesMs.begin(), m.timesMs.begin() + kBefore)));
}

// Chosen alone, or with the recording it continues as keyless as itself: the line speaks of no
// recording before it where there is none, and says what the one it continues lacked. Nothing
// can be shown, and the run fails.
TEST_F(KeylessRecording, AloneOrAfterAnotherKeylessIsNamedAsItIs)
{
    m = Make();
    ASSERT_GT(m.first, 0);
    folder = CaseFolder("keyless-alone");
    const fs::path alone = PackOpenGop(folder / "b", m, " --key-type 8");
    run = Convert({alone});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("Skipped recording " + (folder / "b").string() + ": none of its " + std::to_string(kRecords) +
                              " records is a key picture, so none of its pictures can be shown\n"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("before it"), std::string::npos) << run.errors;

    // The same stream cut in two, one interval apart: the second goes on from the first.
    const fs::path cut = CaseFolder("keyless-cut");
    constexpr int kHalf = kRecords / 2;
    const std::vector<int> times = Steps(kHalf, 40);
    const auto half = [&](const std::string& name, int from) {
        return Pack(cut / name, m.openGop, times,
                    "-c h264 --key-type 8 --pictures " + std::to_string(m.first + from) + ":" + std::to_string(kHalf),
                    StartAt(kLaterMs + 40 * from));
    };
    run = Convert({half("b1", 0), half("b2", kHalf)});
    EXPECT_EQ(run.status, 1) << run.errors;
    const std::string none = " records is a key picture";
    EXPECT_NE(run.errors.find("Skipped recording " + (cut / "b1").string() + ": none of its " + std::to_string(kHalf) + none +
                              ", so none of its pictures can be shown\n"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("Skipped recording " + (cut / "b2").string() + ": none of its " + std::to_string(kHalf) + none +
                              ", and the recording it continues gave none to start from, so none of its pictures can be shown\n"),
              std::string::npos)
        << run.errors;
}

TEST_F(KeylessRecording, PackedByThePackerEveryPictureConverts)
{
    ConvertCase("keyless-packed", "");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run.errors.find("Skipped recording"), std::string::npos) << run.errors;
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "a.avi", kWidth, kHeight);
    const std::vector<int> expected = GridPictures(m.timesMs);
    EXPECT_EQ(NearestPictures(frames, m.pictures), expected);
    // Each frame is the picture ffmpeg decodes, none concealed or built on another's.
    ASSERT_EQ(frames.size(), expected.size());
    EXPECT_GE(LeastPsnr(frames, m.pictures, expected), 30.0);
}

} // namespace
