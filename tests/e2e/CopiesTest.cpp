// Recordings whose indexes agree record for record but whose data differ are not copies: a
// damaged copy (one record's frame type overwritten) or a keyless one (the same payloads packed
// with every record typed as a delta picture) beside the camera's recording. Chosen in either
// order, every picture the good recording reads converts, against ffmpeg's decode, into the
// file named after the recording chosen first, and the line names the one passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kWidth = 96, kHeight = 64, kPictures = 50;
constexpr int kDamaged = 15;

struct CopyCase {
    const char* name;
    bool keyless;       // the copy is packed keyless; else record kDamaged's frame type is damaged
    bool copyFirst;     // the copy is chosen before the good recording
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// Record r's frame type (the first byte of its payload) set to one no codec has.
void DamageFrameType(const fs::path& index, int r)
{
    std::fstream d(DataOf(index), std::ios::in | std::ios::out | std::ios::binary);
    d.seekp(RecordOffset(index, r) + RecordHeaderBytes);
    d.put(static_cast<char>(0xEE));
}

class NotCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(NotCopies, EveryReadablePictureConvertsNamedAfterTheFirstChosen)
{
    const CopyCase& c = GetParam();
    const fs::path stream = H264Stream("copies", kPictures, "keyint=25");
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-f h264");
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
    const std::vector<int> times = Steps(kPictures, 40);

    const fs::path folder = CaseFolder(std::string("not-copies-") + c.name);
    for (const char* sub : {"pat", "copy"})
        fs::create_directories(folder / sub);
    const fs::path good = Pack(folder / "pat" / "clip", stream, times);
    fs::path copy;
    if (c.keyless) {
        copy = Pack(folder / "copy" / "clip", stream, times, "--key-type 8");
    } else {
        copy = folder / "copy" / "clip.Video.index";
        fs::copy_file(good, copy);
        fs::copy_file(DataOf(good), DataOf(copy));
        DamageFrameType(copy, kDamaged);
    }
    ASSERT_EQ(fs::file_size(good), fs::file_size(copy)) << "the indexes agree";
    const fs::path first = c.copyFirst ? copy : good;
    const RunResult run = Convert(c.copyFirst ? std::vector<fs::path> {copy, good} : std::vector<fs::path> {good, copy});
    ASSERT_EQ(run.status, 0) << run.errors;

    const fs::path avi = first.parent_path() / "clip.avi";
    const std::vector<BgrPicture> frames = DecodeBgr(avi, kWidth, kHeight);
    const std::vector<int> expected = GridPictures(times);
    ASSERT_EQ(frames.size(), expected.size()) << run.errors;
    EXPECT_EQ(NearestPictures(frames, pictures), expected);
    EXPECT_GE(LeastPsnr(frames, pictures, expected), 30.0);
    EXPECT_NE(run.errors.find("Passed over recording " + (folder / "copy" / "clip").string() + ": "),
              std::string::npos) << run.errors;
    // Each recording counted once, none of the good one's records lost.
    EXPECT_EQ(RunLines(run.errors).back(), RunSummary(kPictures, 0)) << run.errors;
    const std::string total = std::to_string(kPictures);
    EXPECT_NE(run.errors.find("Converted frames : " + total + " of " + total), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Copies, NotCopies,
                         ::testing::Values(CopyCase {"damaged_after", false, false}, CopyCase {"damaged_first", false, true},
                                           CopyCase {"keyless_after", true, false}, CopyCase {"keyless_first", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
