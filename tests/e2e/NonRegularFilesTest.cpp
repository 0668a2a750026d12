// The built program on a recording whose index or data file is a FIFO: the run ends at once, as
// it does for a recording whose file is missing. The runner's time limit guards against a run
// that waits in an open for a writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr const char* kHangGuard = "timeout 120";
constexpr int kTimedOut = 124;

TEST(NonRegularFiles, AFifoIsARecordingThatCannotBeRead)
{
    const struct {
        const char* name;
        const char* file;   // the file of the first recording that is replaced
        bool second;        // a good second recording follows
        int status;         // of a run on the first alone: an index that is no file is refused before the run
    } cases[] = {
        { "fifo-data", ".Video.data", false, 1 },
        { "fifo-index", ".Video.index", false, 1 },
        { "fifo-data-then-good", ".Video.data", true, 0 },
    };
    const fs::path stream = H264Stream("intra", 12, "keyint=1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = CaseFolder(std::string("nonregular-") + c.name);
        std::vector<fs::path> indexes { Pack(folder / "a", stream, { 0, 40, 80 }) };
        if (c.second)
            indexes.push_back(Pack(folder / "b", stream, { 0, 40, 80, 120 }, "", "2024-01-01 00:00:01"));
        const fs::path replaced = folder / (std::string("a") + c.file);
        ASSERT_TRUE(fs::remove(replaced));

        const RunResult missing = Convert(indexes, "uncompressed", kHangGuard);
        const int missingFrames = fs::exists(folder / "a.avi") ? CountFrames(folder / "a.avi") : 0;
        fs::remove(folder / "a.avi");

        ASSERT_EQ(::mkfifo(replaced.c_str(), 0600), 0);
        const RunResult fifo = Convert(indexes, "uncompressed", kHangGuard);
        const int fifoFrames = fs::exists(folder / "a.avi") ? CountFrames(folder / "a.avi") : 0;
        EXPECT_NE(fifo.status, kTimedOut) << "the run waited on the FIFO";
        EXPECT_EQ(fifo.status, missing.status);
        EXPECT_EQ(fifo.output, missing.output);
        EXPECT_EQ(fifoFrames, missingFrames);
        if (!c.second) {
            EXPECT_EQ(fifo.status, c.status);
            EXPECT_FALSE(fs::exists(folder / "a.avi"));
        }
    }
}

}  // namespace
