// The AVI writer: what it stores for known pictures, held pictures, the temporary file and its
// renaming, every way a run can end, and a disk that fills up.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/AviSave.h"
#include "platform/avifile/CompressorDialog.h"
#include "tests/avifile/AviTestSupport.h"

namespace {

using namespace avitest;

// Opening the stream empties an existing file, and the temporary is destroyed at the end of the
// statement, so the text is on the disk before the next line runs.
void WriteText(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
// A missing file reads as empty text, so comparing with "earlier file" also shows that the file
// still exists.
std::string ReadText(const std::string& name)
{
    auto bytes = ReadWholeFile(name);
    return std::string(bytes.begin(), bytes.end());
}

// The writer finds its compressor through an environment variable, which belongs to the whole
// process. It is therefore set before each test and removed afterwards, and a test that wants
// another compressor calls UseCompressor itself.
class AviSaveTest : public ::testing::Test {
protected:
    void SetUp() override { UseCompressor("uncompressed"); }
    void TearDown() override { ::unsetenv("LUMO2AVI_COMPRESSOR"); }
};

TEST_F(AviSaveTest, StoresPicturesAsUprightDibsOfAnyWidth)
{
    struct Case {
        int32_t width;
        int32_t height;
        bool topDown;  // opened with a negative height, as the conversion loop does
    };
    // Widths 1, 2, 3 and 4 need 1, 2, 3 and 0 bytes of row padding: 3 bytes become 4, 6 become 8,
    // 9 become 12, and 12 stay. The larger sizes repeat this with more rows, and the last two
    // cases cover a positive height.
    const Case cases[] = {{1, 1, true}, {2, 3, true}, {3, 2, true}, {4, 4, true}, {5, 7, true}, {7, 5, true},
                          {33, 9, true}, {64, 48, true}, {5, 7, false}, {6, 2, false}};
    std::string folder = ScratchFolder("save-widths");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.topDown ? " top-down" : ""));
        const std::string name = folder + std::to_string(c.width) + "x" + std::to_string(c.height) + ".avi";
        std::vector<TTestPicture> pictures;
        // Three different seeds make the frames differ, so a lost, doubled or swapped frame shows.
        for (int seed = 0; seed < 3; ++seed)
            pictures.push_back(MakePicture(c.width, c.height, seed));
        {
            TAVISave writer;
            ASSERT_TRUE(writer.Open(c.width, c.topDown ? -c.height : c.height, name.c_str()));
            for (const TTestPicture& picture : pictures)
                ASSERT_TRUE(writer.Write(picture.pixels.data(), 1, true));
            ASSERT_TRUE(writer.Close());
        }
        TAviContents contents = ReadAvi(name);
        ASSERT_TRUE(contents.opened);
        EXPECT_EQ(contents.codec, "rawvideo");
        EXPECT_EQ(contents.width, c.width);
        EXPECT_EQ(contents.height, c.height);
        EXPECT_EQ(contents.headerFrames, 3);
        ASSERT_EQ(contents.packets.size(), 3u);
        for (size_t i = 0; i < pictures.size(); ++i) {
            // The test pictures have 0xEE in their row padding while Dib() has zeros there, so an
            // equal packet also shows that the source's padding bytes were not copied into the
            // file.
            std::vector<uint8_t> expected = pictures[i].Dib();
            if (!c.topDown) {
                // Rows are taken in the order given: the picture's first row is the DIB's first.
                TTestPicture flipped = pictures[i];
                // Dib() reverses the rows itself. Reversing them here first cancels that out,
                // which leaves the rows in memory order, as expected for a positive height.
                for (int32_t y = 0; y < c.height; ++y)
                    std::copy_n(pictures[i].pixels.begin() + (c.height - 1 - y) * pictures[i].stride,
                                pictures[i].stride, flipped.pixels.begin() + y * flipped.stride);
                expected = flipped.Dib();
            }
            EXPECT_EQ(contents.packets[i], expected) << "frame " << i;
        }
    }
}

TEST_F(AviSaveTest, HeldPicturesAreEmptyChunksAndTheLastFrameIsWhole)
{
    std::string folder = ScratchFolder("save-held");
    const std::string name = folder + "held.avi";
    TTestPicture a = MakePicture(7, 5, 1), b = MakePicture(7, 5, 2), c = MakePicture(7, 5, 3);
    {
        TAVISave writer;
        ASSERT_TRUE(writer.Open(7, -5, name.c_str()));
        // The refusal does not spoil the writer; the writes that follow still succeed.
        EXPECT_FALSE(writer.Repeat(1, true));  // nothing written yet to repeat
        ASSERT_TRUE(writer.Write(a.pixels.data(), 3, true));  // one sample, then two that repeat it
        ASSERT_TRUE(writer.Repeat(2, false));
        // The same picture is written twice on purpose: pictures are not compared, so samples 5
        // and 6 are both stored. A hold has to be asked for with a count or with Repeat.
        ASSERT_TRUE(writer.Write(b.View(), 1, true));
        ASSERT_TRUE(writer.Write(b.View(), 1, true));
        ASSERT_TRUE(writer.Write(c.View(), 0, true));  // count 0 writes nothing
        ASSERT_TRUE(writer.Write(c.View(), 2, false));
        // 3 + 2 + 1 + 1 + 0 + 2 = 9, counting empty samples as well as stored ones.
        EXPECT_EQ(writer.samplesWritten, 9);
        ASSERT_TRUE(writer.Close());
    }
    TAviContents contents = ReadAvi(name);
    EXPECT_EQ(contents.headerFrames, 9);
    // Each write stores its picture once; the frames that repeat it are empty chunks, but for the
    // file's last, stored whole so that a reader stopping at the last data counts every frame.
    EXPECT_EQ(contents.positions, (std::vector<int64_t>{0, 5, 6, 7, 8}));
    // This turns the stored packets back into what a viewer sees at each frame, so the hold is
    // checked by picture and not just by position.
    const std::vector<int> shown = contents.Shown();
    ASSERT_EQ(shown.size(), 9u);
    const TTestPicture* source[] = {&a, &a, &a, &a, &a, &b, &b, &c, &c};
    for (size_t i = 0; i < 9; ++i) {
        // A frame before the first stored packet would give -1, which must be caught before it
        // becomes a huge index.
        ASSERT_GE(shown[i], 0) << "frame " << i;
        EXPECT_EQ(contents.packets[static_cast<size_t>(shown[i])], source[i]->Dib()) << "frame " << i;
    }
    // Uncompressed samples each stand alone.
    for (bool key : contents.keyFlags)
        EXPECT_TRUE(key);
}

TEST_F(AviSaveTest, IntraCompressorsHoldAPictureInEmptyChunks)
{
    // The run is a at 0, held to 2, b at 3, held to 5, a again at 6, held to 9. Each write starts
    // a new stored sample, and 9 is stored because it ends the file.
    std::string folder = ScratchFolder("save-held-intra");
    TTestPicture a = MakePicture(48, 32, 1), b = MakePicture(48, 32, 2);
    for (const char* compressor : {"mjpeg", "ffv1"}) {
        SCOPED_TRACE(compressor);
        UseCompressor(compressor);
        const std::string name = folder + compressor + ".avi";
        {
            TAVISave writer;
            ASSERT_TRUE(writer.Open(48, -32, name.c_str()));
            ASSERT_TRUE(writer.Write(a.View(), 2, true));
            ASSERT_TRUE(writer.Repeat(1, true));
            ASSERT_TRUE(writer.Write(b.View(), 1, true));
            ASSERT_TRUE(writer.Repeat(2, true));
            ASSERT_TRUE(writer.Write(a.View(), 1, true));
            ASSERT_TRUE(writer.Repeat(3, true));
            ASSERT_TRUE(writer.Close());
        }
        TAviContents contents = ReadAvi(name);
        EXPECT_EQ(contents.headerFrames, 10);
        // The last frame repeats the picture before it, and is its sample stored again.
        ASSERT_EQ(contents.positions, (std::vector<int64_t>{0, 3, 6, 9}));
        const auto& p = contents.packets;
        EXPECT_NE(p[1], p[0]);
        // The same picture must compress to the same bytes whatever came before it, as expected of
        // a compressor whose samples stand alone.
        EXPECT_EQ(p[2], p[0]);
        EXPECT_EQ(p[3], p[2]);
        for (bool key : contents.keyFlags)
            EXPECT_TRUE(key);
    }
}

TEST_F(AviSaveTest, PictureOfAnotherSizeIsScaledToTheFile)
{
    std::string folder = ScratchFolder("save-scaled");
    const std::string name = folder + "scaled.avi";
    // A picture of one colour keeps that colour at any size, so the scaled result can be compared
    // exactly, whatever filter does the scaling. One source is larger than the file's 17x9 and one
    // is smaller.
    TTestPicture big = MakeUniformPicture(40, 20, 10, 120, 230);
    TTestPicture small = MakeUniformPicture(5, 3, 200, 100, 50);
    TTestPicture same = MakePicture(17, 9, 4);
    {
        TAVISave writer;
        ASSERT_TRUE(writer.Open(17, -9, name.c_str()));
        ASSERT_TRUE(writer.Write(same.View(), 1, true));
        ASSERT_TRUE(writer.Write(big.View(), 2, true));
        ASSERT_TRUE(writer.Write(small.View(), 1, true));
        ASSERT_TRUE(writer.Close());
    }
    TAviContents contents = ReadAvi(name);
    ASSERT_EQ(contents.packets.size(), 3u);
    // The large picture covers samples 1 and 2 with one packet, so a scaled picture is held like
    // any other.
    EXPECT_EQ(contents.Shown(), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(contents.packets[0], same.Dib());
    EXPECT_EQ(contents.packets[1], MakeUniformPicture(17, 9, 10, 120, 230).Dib());
    EXPECT_EQ(contents.packets[2], MakeUniformPicture(17, 9, 200, 100, 50).Dib());
}

TEST_F(AviSaveTest, TargetIsReplacedOnlyByACompletedFile)
{
    std::string folder = ScratchFolder("save-rename");
    const std::string name = folder + "out.avi";
    WriteText(name, "earlier file");
    TTestPicture picture = MakePicture(8, 8, 0);
    TAVISave writer;
    // Nothing is on the disk while the compressor is chosen, nor until the first frame.
    bool madeWhileChoosing = true;
    // The flag starts as true, so the check below also fails if the dialog is not called at all.
    SetCompressorDialog([&](TCompressorChoice& choice) {
        madeWhileChoosing = FileExistsAt(name + ".part");
        choice.shortName = "uncompressed";
        return true;
    });
    const bool opened = writer.Open(8, -8, name.c_str());
    // The dialog refers to local variables, so it is removed before the first assertion that could
    // leave the test. That is why the result of Open is kept and checked afterwards.
    SetCompressorDialog(nullptr);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(madeWhileChoosing);
    EXPECT_EQ(writer.TemporaryName(), name + ".part");
    EXPECT_FALSE(FileExistsAt(name + ".part"));
    ASSERT_TRUE(writer.Write(picture.pixels.data(), 2, true));
    EXPECT_TRUE(FileExistsAt(name + ".part"));
    EXPECT_EQ(ReadText(name), "earlier file");
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(FileExistsAt(name + ".part"));
    // Both samples are stored: the first as the written picture, the second because it is the
    // file's last.
    EXPECT_EQ(ReadAvi(name).packets.size(), 2u);
    // Closing again does nothing, and above all removes nothing.
    EXPECT_FALSE(writer.Close());
    writer.Abandon();
    EXPECT_EQ(ReadAvi(name).packets.size(), 2u);
}

TEST_F(AviSaveTest, EveryUnfinishedEndLeavesTheTargetAsItWas)
{
    std::string folder = ScratchFolder("save-ends");
    const std::string name = folder + "out.avi";
    TTestPicture picture = MakePicture(6, 4, 0);
    enum class End { Cancelled, UnknownCompressor, Abandoned, Destroyed, BadName };
    const End ends[] = {End::Cancelled, End::UnknownCompressor, End::Abandoned, End::Destroyed, End::BadName};
    for (End end : ends) {
        SCOPED_TRACE(static_cast<int>(end));
        WriteText(name, "earlier file");
        // "cancel" stands for a user who closes the dialog, and "cinepak" is a name that no
        // compressor has.
        UseCompressor(end == End::Cancelled ? "cancel" : end == End::UnknownCompressor ? "cinepak" : "uncompressed");
        {
            TAVISave writer;
            const std::string target = end == End::BadName ? folder + "missing/out.avi" : name;
            bool opened = writer.Open(6, -4, target.c_str());
            if (end == End::Abandoned || end == End::Destroyed) {
                ASSERT_TRUE(opened);
                ASSERT_TRUE(writer.Write(picture.pixels.data(), 3, true));
                // The Destroyed case calls neither Close nor Abandon. The destructor at the end of
                // this block has to clean up, so the files are checked after it.
                if (end == End::Abandoned)
                    writer.Abandon();
            } else {
                EXPECT_FALSE(opened);
                // An unknown compressor counts as cancelled, like a closed dialog. A folder that
                // does not exist does not, so a caller can tell a choice not made from a file that
                // cannot be made.
                EXPECT_EQ(writer.Cancelled(), end == End::Cancelled || end == End::UnknownCompressor);
                EXPECT_FALSE(writer.Write(picture.pixels.data(), 1, true));
                // Writing to a writer that did not open returns false but is no failure of a file;
                // Failed() is kept for a run that had started.
                EXPECT_FALSE(writer.Failed());
                EXPECT_FALSE(writer.Close());
            }
        }
        EXPECT_EQ(ReadText(name), "earlier file");
        EXPECT_FALSE(FileExistsAt(name + ".part"));
    }
}

TEST_F(AviSaveTest, UnopenedWriterDoesNothing)
{
    TAVISave writer;
    TTestPicture picture = MakePicture(4, 4, 0);
    EXPECT_FALSE(writer.Write(picture.pixels.data(), 1, true));
    EXPECT_FALSE(writer.Repeat(1, true));
    EXPECT_FALSE(writer.Close());
    writer.Abandon();
    // A zero width, a zero height, an empty name and a null name are each refused, and the writer
    // stays unopened, as the final Close shows.
    EXPECT_FALSE(writer.Open(0, 4, "x.avi"));
    EXPECT_FALSE(writer.Open(4, 0, "x.avi"));
    EXPECT_FALSE(writer.Open(4, 4, ""));
    EXPECT_FALSE(writer.Open(4, 4, nullptr));
    EXPECT_FALSE(writer.Close());
}

TEST_F(AviSaveTest, FullDiskFailsTheRunAndLeavesNoFile)
{
    std::string folder = ScratchFolder("save-full");
    for (const char* compressor : {"uncompressed", "ffv1", "mjpeg:100"}) {
        SCOPED_TRACE(compressor);
        UseCompressor(compressor);
        const std::string name = folder + "full.avi";
        WriteText(name, "earlier file");
        // The file size limit stands in for a full disk; it applies to the child process only.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child is a copy of the test process, so it reports through exit codes instead of
        // assertions and leaves with _exit, which skips the exit handlers and buffered output it
        // shares with the parent. Codes 10 to 13 name the step that went wrong.
        if (child == 0) {
            // Passing the limit raises SIGXFSZ, which would kill the child. Ignored, it lets the
            // write call fail with an error, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is 2 MiB. An uncompressed picture takes 320 x 240 x 3 = 230400 bytes, so
            // at most nine fit.
            rlimit limit{2 << 20, 2 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<TTestPicture> pictures;
            for (int seed = 0; seed < 4; ++seed)
                pictures.push_back(MakePicture(320, 240, seed));
            TAVISave writer;
            if (!writer.Open(320, -240, name.c_str()))
                ::_exit(10);
            int written = 0;
            while (written < 2000 && writer.Write(pictures[written % 4].pixels.data(), 1, true))
                ++written;
            // Reaching 2000 means that the limit was not noticed, and 0 means that the run failed
            // before storing anything; neither tests a disk that fills up midway.
            if (written == 2000 || written == 0)
                ::_exit(11);
            // A failure is lasting: once a write has failed, neither a new picture nor a repeat
            // may be accepted.
            if (!writer.Failed() || writer.Write(pictures[0].pixels.data(), 1, true) || writer.Repeat(1, true))
                ::_exit(12);
            // _exit runs no destructor, so the temporary file must be gone by the time Close
            // returns. The parent's check for the .part file relies on this.
            if (writer.Close())
                ::_exit(13);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "child died by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadText(name), "earlier file");
        EXPECT_FALSE(FileExistsAt(name + ".part"));
    }
}

TEST_F(AviSaveTest, DiskFullWhileCompletingTheFileFailsTheClose)
{
    std::string folder = ScratchFolder("save-full-end");
    const std::string name = folder + "end.avi";
    TTestPicture picture = MakePicture(64, 48, 0);
    // The same run is used twice, first without a limit to learn the file's size and then under
    // one. Its result names the step that failed: 10 for opening, 11 for a picture, 12 for
    // closing.
    auto writeRun = [&] {
        TAVISave writer;
        if (!writer.Open(64, -48, name.c_str()))
            return 10;
        for (int i = 0; i < 50; ++i)
            if (!writer.Write(picture.pixels.data(), 1, true))
                return 11;
        return writer.Close() ? 0 : 12;
    };
    ASSERT_EQ(writeRun(), 0);
    const int64_t fullSize = FileSize(name);
    // The pictures alone take 50 x 9216 = 460800 bytes; the rest is headers and the index.
    ASSERT_GT(fullSize, 50 * 64 * 48 * 3);
    WriteText(name, "earlier file");
    // Every picture fits, the index at the end does not.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The same input gives a file of the same size, so a limit 64 bytes lower is reached only
        // in the last bytes written.
        rlimit limit{static_cast<rlim_t>(fullSize - 64), static_cast<rlim_t>(fullSize - 64)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(writeRun());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exactly 12 is required: 11 would mean that the limit struck while pictures were still being
    // written, which the test above covers.
    EXPECT_EQ(WEXITSTATUS(status), 12);
    EXPECT_EQ(ReadText(name), "earlier file");
    EXPECT_FALSE(FileExistsAt(name + ".part"));
}

}  // namespace
