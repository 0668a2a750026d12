/*
 * Exercises the file helpers against real files in a scratch folder: 64-bit positions, opening and
 * deleting, the refusal of anything but regular files, folder creation and the splitting of names.
 * The handle functions report failure through their return value, while TFileStream raises, and
 * the tests hold both to that. Number formatting is checked at the end.
 */
#include "platform/vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "platform/vcl/Streams.h"

namespace {

// Returns a path with nothing at it, removing any file or folder an earlier run left; only the
// parent folder is created.
std::string Scratch(const char* name)
{
    const auto dir = std::filesystem::path(LUMO_TEST_DATA_DIR) / "platform";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::filesystem::remove_all(path);
    return path.string();
}

TEST(FileUtils, ReadWriteBeyondFourGigabytesOnASparseFile)
{
    const AnsiString name = Scratch("sparse.bin");
    const int h = FileCreate(name);
    ASSERT_GE(h, 0);
    // The first write starts two bytes below 4 GiB and so crosses the 32-bit limit. The second
    // lies at 5 GiB + 3, which cut to 32 bits would land at 1 GiB + 3. The space between is never
    // written, so the file can stay sparse.
    const int64_t offsets[] = {(int64_t{1} << 32) - 2, (int64_t{5} << 30) + 3};
    for (int64_t at : offsets) {
        ASSERT_EQ(FileSeek(h, at, soFromBeginning), at);
        ASSERT_EQ(FileWrite(h, "LUMO", 4), 4);
    }
    const int64_t end = offsets[1] + 4;
    EXPECT_EQ(FileSeek(h, 0, soFromEnd), end);
    EXPECT_EQ(FileSizeOf(h), end);
    // Continues from the end reached above: four bytes back is the start of the last write.
    EXPECT_EQ(FileSeek(h, -4, soFromCurrent), offsets[1]);
    for (int64_t at : offsets) {
        char buf[8] = {};
        ASSERT_EQ(FileSeek(h, at, soFromBeginning), at);
        ASSERT_EQ(FileRead(h, buf, 4), 4);
        EXPECT_EQ(std::memcmp(buf, "LUMO", 4), 0);
    }
    char buf[8];
    // Two bytes remain, so a request for eight returns 2 and the next one 0; the end of the file
    // is not an error, unlike the -1 of the refused calls below.
    EXPECT_EQ(FileSeek(h, end - 2, soFromBeginning), end - 2);
    EXPECT_EQ(FileRead(h, buf, 8), 2);   // short read at the end of the file
    EXPECT_EQ(FileRead(h, buf, 8), 0);
    EXPECT_EQ(FileSeek(h, -1, soFromBeginning), -1);
    EXPECT_EQ(FileRead(h, buf, -1), -1);
    FileClose(h);

    // The stream over a handle sees the same 64-bit positions.
    TFileStream stream(name, fmOpenRead);
    EXPECT_EQ(stream.GetSize(), end);
    stream.SetPosition(offsets[1]);
    stream.ReadBuffer(buf, 4);
    EXPECT_EQ(std::memcmp(buf, "LUMO", 4), 0);
    // The previous read stopped at the end of the file. ReadBuffer must deliver the whole count,
    // so it raises where FileRead would return 0.
    EXPECT_THROW(stream.ReadBuffer(buf, 4), EReadError);
    DeleteFile(name);
}

TEST(FileUtils, OpenCreateDeleteExists)
{
    const AnsiString name = Scratch("plain.txt");
    EXPECT_FALSE(FileExists(name));
    EXPECT_LT(FileOpen(name, fmOpenRead), 0);
    const int h = FileCreate(name);
    ASSERT_GE(h, 0);
    FileClose(h);
    EXPECT_TRUE(FileExists(name));
    EXPECT_FALSE(FileExists(ExtractFileDir(name)));   // a folder is not a file
    EXPECT_TRUE(DeleteFile(name));
    // The file went with the first call, so a second delete reports false.
    EXPECT_FALSE(DeleteFile(name));
    EXPECT_THROW(TFileStream(name, fmOpenRead), EFOpenError);
}

// Only a regular file opens; anything else fails at once, a FIFO without a writer included (the
// test's time limit is the guard against a hang).
TEST(FileUtils, OpenRegularRefusesEverythingElse)
{
    const std::string plain = Scratch("regular.bin");
    FileClose(FileCreate(plain));
    const std::string fifo = Scratch("regular.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = Scratch("regular.dir");
    std::filesystem::create_directories(folder);
    const std::string device = Scratch("regular.dev");
    // A link to /dev/null supplies a character device without the rights needed to create a device
    // node.
    std::filesystem::create_symlink("/dev/null", device);
    // The missing file must keep ENOENT, so callers can tell it from something that exists but is
    // not a regular file, which gives EINVAL.
    const struct {
        std::string name;
        int error;   // 0: opens
    } cases[] = {
        {plain, 0}, {Scratch("missing.bin"), ENOENT}, {fifo, EINVAL}, {folder, EINVAL}, {device, EINVAL},
    };
    for (const auto& c : cases) {
        for (const unsigned mode : {unsigned(fmOpenRead), unsigned(fmOpenWrite), unsigned(fmOpenReadWrite)}) {
            SCOPED_TRACE(c.name + " mode " + std::to_string(mode));
            // Cleared so that a code left by an earlier row cannot pass for this one's.
            errno = 0;
            const int h = FileOpenRegular(c.name, mode);
            if (c.error == 0) {
                ASSERT_GE(h, 0);
                // The write must succeed in the two writing modes and fail in the reading one,
                // which shows that the mode reaches the opened handle.
                EXPECT_EQ(FileWrite(h, "ab", 2) == 2, mode != fmOpenRead);
                FileClose(h);
            } else {
                EXPECT_LT(h, 0);
                EXPECT_EQ(errno, c.error);
            }
        }
    }
}

TEST(FileUtils, ForceDirectories)
{
    const std::string base = Scratch("force");
    EXPECT_TRUE(ForceDirectories(base + "/a/b/c"));
    EXPECT_TRUE(DirectoryExists(base + "/a/b/c"));
    EXPECT_TRUE(ForceDirectories(base + "/a/b/c/"));   // already there
    const int h = FileCreate(base + "/file");
    FileClose(h);
    // A regular file stands where a parent folder is needed, so the path cannot be made.
    EXPECT_FALSE(ForceDirectories(base + "/file/sub"));
    EXPECT_FALSE(ForceDirectories(""));
}

TEST(FileUtils, NameParts)
{
    // Only the last dot after the last slash starts the extension. "cam1.Video.index" therefore
    // keeps ".Video" when changed, and the dot in "/rec.d/cam1" belongs to the folder. A trailing
    // dot counts as an extension of its own, so "/top." becomes "/top.avi".
    const struct {
        const char* name;
        const char* path;
        const char* file;
        const char* ext;
        const char* changed;   // ChangeFileExt(name, ".avi")
    } cases[] = {
        {"/rec/cam1.Video.index", "/rec/", "cam1.Video.index", ".index", "/rec/cam1.Video.avi"},
        {"cam1", "", "cam1", "", "cam1.avi"},
        {"/rec.d/cam1", "/rec.d/", "cam1", "", "/rec.d/cam1.avi"},
        {"/rec/", "/rec/", "", "", "/rec/.avi"},
        {"a.b.c", "", "a.b.c", ".c", "a.b.avi"},
        {"/top.", "/", "top.", ".", "/top.avi"},
        {"", "", "", "", ".avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
        EXPECT_EQ(ChangeFileExt(c.name, ".avi"), c.changed);
    }
    EXPECT_EQ(ExtractFileDir("/rec/x"), "/rec");
    // The slash is dropped from a folder name except for the root, which would otherwise vanish.
    EXPECT_EQ(ExtractFileDir("/x"), "/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/rec"), "/rec/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/rec/"), "/rec/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "./");
}

TEST(SysUtils, NumbersAndFormat)
{
    EXPECT_EQ(IntToStr(-5), "-5");
    // 2 to the power 40 does not fit in 32 bits, so this needs the 64-bit form.
    EXPECT_EQ(IntToStr(int64_t{1} << 40), "1099511627776");
    EXPECT_EQ(StrToIntDef("x", 3), 3);
    EXPECT_EQ(Format("%s-%03d", "a", 7), "a-007");
}

}  // namespace
