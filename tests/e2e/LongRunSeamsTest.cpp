// A camera's MPEG-4 or MPEG-2 stream with runs of 0 to 16 B pictures (the kept sweep streams,
// groups of 50, open and closed) cut by a recorder into files, chosen together: the files
// continue one another, decoded as one stream, and each AVI frame shows its own picture of
// ffmpeg's decode on the 25 per second grid, the first and the last included, whether the cuts
// fall before an anchor, after it, or anywhere inside a run of B pictures. Files of 7 pictures
// put a cut at every place of a run and its anchor (17 cuts: 7 shares no factor with 3, 9 or
// 17) and at 17 places of a group of 50; files of 10, 20, 30 and 60 are fixed lengths a
// recorder uses (SeamProbeStreamsTest sweeps every cut of these streams through the probe and
// the seam's rule). Records stamped in stored order (lumo-pack --times-ms, a picture every
// 40 ms) and in display order (each record at its picture's display time, as lumo-pack stamps a
// container's pictures). With a file left out, the file after it starts afresh at its first key
// picture, its pictures before that not shown, and says so in its line (or, without a key
// picture, is skipped with its line).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/e2e/ShownPictures.h"
#include "tests/e2e/StreamPieces.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 176, kHeight = 144, kPictures = 120;
constexpr double kJanuary2024 = 45292.0;

struct Stream {
    std::string name;    // a kept sweep stream's, less its extension
    std::string codec;   // the packer's
    std::string input;   // ffmpeg's
};

enum class Stamps { Stored, Display };

struct SeamCase {
    Stream stream;
    int length;        // pictures a file
    Stamps stamps;
    int leftOut = -1;  // the file left out, none where negative
};

std::string Name(const SeamCase& c)
{
    return c.stream.name + "_files_of_" + std::to_string(c.length) + (c.stamps == Stamps::Display ? "_display" : "_stored") +
           (c.leftOut >= 0 ? "_file_" + std::to_string(c.leftOut) + "_left_out" : "");
}

void PrintTo(const SeamCase& c, std::ostream* os) { *os << Name(c); }

struct File {
    int first, count;
    bool goesOn;   // continues the file before it in the list
};

// What the rule shows (ShownPictures.h, generalised to any record times): each series of files
// decoded from its first key picture, the pictures it decodes taking its records' times in
// ascending order as they are shown, leading pictures of an open group at the key picture not
// shown. Also the lines the files that start afresh say.
struct Expected {
    std::vector<int> frames;
    std::vector<std::string> lines;
};

Expected Rule(const std::vector<StoredPicture>& stored, const std::vector<File>& files, const std::vector<int>& timesMs,
              const std::vector<fs::path>& bases)
{
    Expected e;
    std::vector<std::pair<int, int>> shown;   // time, picture
    for (size_t f = 0; f < files.size();) {
        size_t end = f + 1;
        while (end < files.size() && files[end].goesOn)
            ++end;
        // The series' first key picture, and the files before it that hold none.
        int key = -1;
        size_t keyFile = f;
        for (size_t g = f; g < end && key < 0; ++g) {
            for (int s = files[g].first; s < files[g].first + files[g].count && key < 0; ++s)
                if (stored[static_cast<size_t>(s)].type == 'I')
                    key = s;
            if (key < 0) {
                e.lines.push_back("Skipped recording " + bases[g].string() + ": none of its " + std::to_string(files[g].count) +
                                  " records is a key picture" +
                                  (g == 0 ? "" : g == f ? ", and it does not continue the recording before it"
                                                        : ", and the recording it continues gave none to start from") +
                                  ", so none of its pictures can be shown");
            } else {
                keyFile = g;
            }
        }
        if (key >= 0) {
            const int keyShown = stored[static_cast<size_t>(key)].shown;
            std::vector<int> times, places;
            int leading = 0;
            for (size_t g = keyFile; g < end; ++g)
                for (int s = std::max(key, files[g].first); s < files[g].first + files[g].count; ++s) {
                    times.push_back(timesMs[static_cast<size_t>(s)]);
                    places.push_back(stored[static_cast<size_t>(s)].shown);
                    leading += stored[static_cast<size_t>(s)].shown < keyShown;
                }
            std::sort(times.begin(), times.end());
            std::sort(places.begin(), places.end());
            for (size_t i = 0; i < times.size(); ++i)
                if (places[i] >= keyShown)
                    shown.push_back({times[i], places[i]});
            const Unshown u {key - files[keyFile].first, leading};
            if (u.Count() > 0)
                e.lines.push_back(UnshownLine(bases[keyFile], u));
        }
        f = end;
    }
    std::stable_sort(shown.begin(), shown.end());
    std::vector<int> times;
    for (const auto& s : shown)
        times.push_back(s.first - shown.front().first);
    for (const int k : GridPictures(times))
        e.frames.push_back(shown[static_cast<size_t>(k)].second);
    return e;
}

class LongRunSeams : public ::testing::TestWithParam<SeamCase> {};

TEST_P(LongRunSeams, FilesContinueOneAnotherAndEachFrameShowsItsOwnPicture)
{
    const SeamCase& c = GetParam();
    const std::string file = c.stream.name + (c.stream.codec == "mpeg4" ? ".m4v" : ".m2v");
    const fs::path stream = lumo_test::SourceFile("tests/references/streams/", file.c_str());
    const std::vector<StoredPicture> stored = PicturesInStreamOrder(stream, c.stream.input);
    ASSERT_EQ(static_cast<int>(stored.size()), kPictures);
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-flags unaligned " + c.stream.input);
    ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
    std::vector<int> timesMs;
    for (const StoredPicture& p : stored)
        timesMs.push_back(40 * (c.stamps == Stamps::Display ? p.shown : static_cast<int>(timesMs.size())));

    const fs::path folder = CaseFolder("long-run-seams-" + Name(c));
    const StreamPieces pieces(stream, c.stream.codec);
    ASSERT_EQ(pieces.Count(), kPictures);
    std::vector<File> files;
    std::vector<fs::path> indexes, bases;
    for (int first = 0, k = 0; first < kPictures; first += c.length, ++k) {
        if (k == c.leftOut)
            continue;
        const int count = std::min(c.length, kPictures - first);
        const fs::path base = folder / ("f" + std::to_string(k));
        const std::vector<double> times(timesMs.begin() + first, timesMs.begin() + first + count);
        indexes.push_back(pieces.Pack(base, first, count, times, kJanuary2024));
        bases.push_back(base);
        files.push_back({first, count, k > 0 && k - 1 != c.leftOut});
    }
    const RunResult run = Convert(indexes);
    ASSERT_EQ(run.status, 0) << run.errors;
    const Expected expected = Rule(stored, files, timesMs, bases);
    ExpectShownFrames(folder / "f0.avi", kWidth, kHeight, pictures, expected.frames, run.errors);
    // The lines said: those of the files that start afresh, and no other of their kinds.
    int said = 0;
    for (const std::string& line : RunLines(run.errors))
        said += line.rfind("Recording ", 0) == 0 || line.rfind("Skipped recording ", 0) == 0;
    for (const std::string& line : expected.lines)
        EXPECT_NE(run.errors.find(line + "\n"), std::string::npos) << line << "\n" << run.errors;
    EXPECT_EQ(said, static_cast<int>(expected.lines.size())) << run.errors;
}

// Files of 7 cut each stream at every place of its runs; files of 10, 20, 30 and 60 are the
// lengths recorders use, with a file left out where the next holds a key picture or not. Display-order stamps where PictureTimes' reorder window holds the runs
// (up to 8 B pictures, in open groups: its window puts a closed group's last anchor of a run of
// 8 out of order at the stream's end).
std::vector<SeamCase> Cases()
{
    const auto m4 = [](const std::string& name) { return Stream {"sweep_mpeg4_" + name, "mpeg4", "-f m4v"}; };
    const auto m2 = [](const std::string& name) { return Stream {"sweep_mpeg2_" + name, "mpeg2", "-f mpegvideo"}; };
    std::vector<SeamCase> cases;
    for (const Stream& s : {m4("bf0"), m4("bf2"), m4("bf8"), m4("bf16"), m4("closed_bf16"), m2("open_bf0"), m2("open_bf2"),
                            m2("open_bf8"), m2("open_bf16"), m2("closed_bf2"), m2("closed_bf8"), m2("closed_bf16")})
        cases.push_back({s, 7, Stamps::Stored});
    for (const Stream& s : {m4("bf16"), m4("closed_bf16"), m2("open_bf16"), m2("closed_bf8")})
        cases.push_back({s, 20, Stamps::Stored, 2});
    cases.push_back({m4("bf16"), 10, Stamps::Stored, 5});
    cases.push_back({m2("closed_bf16"), 30, Stamps::Stored, 1});
    cases.push_back({m4("bf16"), 60, Stamps::Stored});
    cases.push_back({m2("open_bf16"), 10, Stamps::Stored});
    cases.push_back({m2("closed_bf16"), 30, Stamps::Stored});
    for (const Stream& s : {m4("bf8"), m2("open_bf8")}) {
        cases.push_back({s, 10, Stamps::Display});
        cases.push_back({s, 60, Stamps::Display});
    }
    cases.push_back({m4("bf2"), 20, Stamps::Display, 2});
    cases.push_back({m2("open_bf2"), 30, Stamps::Display});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, LongRunSeams, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param); });

} // namespace
