// One conversion object serves every run of a session: a second run after the first starts
// afresh, and each run reports its total and then every frame written, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <limits>
#include <mutex>
#include <new>

#include "app/AppMessages.h"
#include "app/ConvertLumo2Avi.h"
#include "platform/avifile/CompressorDialog.h"
#include "tests/e2e/Lumo2AviRunner.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class Posted {
public:
    Posted()
    {
        SetPostedMessageSink([this](HWND, const TMessage& m) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
            return true;
        });
    }
    ~Posted() { SetPostedMessageSink(nullptr); }

    std::vector<TMessage> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(messages, {});
    }

private:
    std::mutex mutex;
    std::vector<TMessage> messages;
};

// The total first, then the frames written each time a picture's frames are done: one message
// for a picture however many frames hold it (a gap of a day would post millions otherwise).
void ExpectProgress(const std::vector<TMessage>& messages, WPARAM total, const std::vector<WPARAM>& written)
{
    ASSERT_EQ(messages.size(), written.size() + 1);
    EXPECT_EQ(messages[0].Msg, WM_FRAME_TOTAL);
    EXPECT_EQ(messages[0].WParam, total);
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(messages[i + 1].Msg, WM_FRAMES_WRITTEN);
        EXPECT_EQ(messages[i + 1].WParam, written[i]);
    }
}

TEST(ConvertRunsTest, EachRunStartsAfreshAndReportsEveryPicturesFrames)
{
    setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const fs::path folder = CaseFolder("convert-runs");
    const fs::path intra = H264Stream("intra", 12, "keyint=1");
    const fs::path gop = H264Stream("gop25", 30, "keyint=25:min-keyint=25");
    Pack(folder / "first", intra, { 0, 100, 250, 260 });
    Pack(folder / "second", gop, { 0, 210, 420, 630, 840, 1050 });

    Posted posted;
    TConvertLumo2Avi converter(nullptr);
    const AnsiString path = folder.string() + "/";
    // The total is the frames the plan writes, posted before the first one.
    struct Run {
        const char* base;
        WPARAM frames;
        std::vector<WPARAM> written;   // as each picture's frames are done
    // Frames 0-2 show the picture at 0 ms, 3-6 the one at 100 ms, 7 the one at 250 ms, 8 the
    // last (260 ms, one frame after its slot, which the one at 250 ms took). The second: slots
    // 0, 6, 11, 16, 21, 27, the last shown once.
    } runs[] = { { "first", 9, { 3, 7, 8, 9 } }, { "second", 28, { 6, 11, 16, 21, 27, 28 } },
                 { "first", 9, { 3, 7, 8, 9 } } };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.base);
        TStringList list;
        list.Add(run.base);
        const AnsiString output = path + run.base + ".avi";
        EXPECT_EQ(converter.Convert(path, &list, output), crFinished);
        ExpectProgress(posted.Take(), run.frames, run.written);
        EXPECT_EQ(CountFrames(output.c_str()), static_cast<int>(run.frames));
    }
}

// A count of one is said in the singular in the closing line.
TEST(ConvertRunsTest, ARunOfOnePictureSaysOneFrame)
{
    setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const fs::path folder = CaseFolder("convert-one-picture");
    Pack(folder / "one", H264Stream("one-intra", 1, "keyint=1"), { 0 });
    TConvertLumo2Avi converter(nullptr);
    TStringList list;
    list.Add("one");
    EXPECT_EQ(converter.Convert(folder.string() + "/", &list, (folder / "one.avi").string()), crFinished);
    EXPECT_EQ(CountFrames((folder / "one.avi").c_str()), 1);
    EXPECT_EQ(converter.RunSummary(), "Converting ended: 1 frame written, 0 damaged records skipped, 0 damaged pictures concealed");
}

// Decoders that hold a picture back are drained at the end of every run, and start afresh
// in the next: each run gives every picture of its recording, the last one included.
TEST(ConvertRunsTest, DecodersHoldingPicturesBackAreDrainedInEveryRun)
{
    setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const fs::path folder = CaseFolder("convert-runs-drained");
    struct Recording {
        const char* base;
        fs::path stream;
        const char* codec;
    } recordings[] = {
        {"mpeg4", FfmpegStream("runs-mpeg4-b", "m4v", 8, "-c:v mpeg4 -g 4 -bf 2 -q:v 4 -f m4v"), "-c mpeg4"},
        {"h263", FfmpegStream("runs-h263", "h263", 8, "-c:v h263 -g 4 -q:v 4 -f h263"), "-c h263"},
        {"mpeg2", FfmpegStream("runs-mpeg2-b", "m2v", 8, "-c:v mpeg2video -g 4 -bf 2 -q:v 4 -f mpeg2video"),
         "-c mpeg2"},
    };
    const std::vector<int> times = {0, 80, 160, 240, 320, 400, 480, 560};   // two frames each, the last one
    for (const Recording& r : recordings)
        Pack(folder / r.base, r.stream, times, r.codec);

    Posted posted;
    TConvertLumo2Avi converter(nullptr);
    const AnsiString path = folder.string() + "/";
    for (int round = 0; round < 2; ++round) {
        for (const Recording& r : recordings) {
            SCOPED_TRACE(std::string(r.base) + " round " + std::to_string(round));
            TStringList list;
            list.Add(r.base);
            const AnsiString output = path + r.base + ".avi";
            EXPECT_EQ(converter.Convert(path, &list, output), crFinished);
            ExpectProgress(posted.Take(), 15, { 2, 4, 6, 8, 10, 12, 14, 15 });
            EXPECT_EQ(CountFrames(output.c_str()), 15);
        }
    }
}

// The chosen recordings go in the order of their first usable record's time; those that
// cannot be read (missing, or not regular files, which are not even opened) go last.
TEST(ConvertRunsTest, RecordingsAreOrderedByTheirFirstRecordsTime)
{
    const fs::path folder = CaseFolder("order-by-time");
    const fs::path intra = H264Stream("intra", 12, "keyint=1");
    Pack(folder / "Zearly", intra, {0, 100}, "", "2024-01-01 10:00:00");
    Pack(folder / "Blate", intra, {0, 100}, "", "2024-01-01 10:00:05");
    // Its first record's time is damaged a day ahead: it starts with its second record.
    const fs::path damaged = Pack(folder / "Adamaged", intra, {0, 100, 200}, "", "2024-01-01 10:00:02");
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        double t = 0;
        f.seekg(8);
        f.read(reinterpret_cast<char*>(&t), sizeof t);
        t += 1.0;
        f.seekp(8);
        f.write(reinterpret_cast<const char*>(&t), sizeof t);
    }
    Pack(folder / "Cfifo", intra, {0}, "", "2024-01-01 09:00:00");
    fs::remove(folder / "Cfifo.Video.data");
    ASSERT_EQ(mkfifo((folder / "Cfifo.Video.data").c_str(), 0600), 0);

    TStringList list;
    for (const char* base : {"Adamaged", "Blate", "Cfifo", "Dmissing", "Zearly"})
        list.Add(base);
    TConvertLumo2Avi::OrderAsPlanned(folder.string() + "/", list);
    EXPECT_EQ(list.CommaText(), "Zearly,Adamaged,Blate,Cfifo,Dmissing");
}

// Records that end before a frame that can stand alone convert nothing, and say so in the
// failure alone: no bare "error" line.
TEST(ConvertRunsTest, OnlyDeltaFramesConvertNothing)
{
    setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const fs::path folder = CaseFolder("convert-only-deltas");
    Pack(folder / "cam", H264Stream("intra", 12, "keyint=1"), { 0, 40, 80 }, "--key-type 8");
    Posted posted;
    TConvertLumo2Avi converter(nullptr);
    TStringList list;
    list.Add("cam");
    ::testing::internal::CaptureStderr();
    const TConvertResult result = converter.Convert(folder.string() + "/", &list, (folder / "cam.avi").string());
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, crNothingWritten);
    EXPECT_EQ(converter.Failure().reason, TConvertFailure::NoPictureDecoded);
    EXPECT_EQ(converter.Failure().path, (folder / "cam.Video.index").string());
    EXPECT_FALSE(diagnostics.rfind("error\n", 0) == 0 || diagnostics.find("\nerror\n") != std::string::npos)
        << diagnostics;
    ExpectProgress(posted.Take(), 3, {});
    EXPECT_FALSE(fs::exists(folder / "cam.avi"));
}

TEST(ConvertRunsTest, TheTotalOfHugeIndexesStaysInRange)
{
    // Two header-less indexes of 2^31 all-zero entries each, as sparse files: together they
    // count more records than an int32 holds. The total is the frames the plan writes: none of
    // their records lies inside its (empty) data file, so 0, posted once and nothing after.
    const fs::path folder = CaseFolder("convert-huge-indexes");
    TStringList list;
    for (const char* base : { "a", "b" }) {
        const fs::path index = folder / (std::string(base) + ".Video.index");
        std::ofstream(index).close();
        fs::resize_file(index, uint64_t{ 20 } << 31);
        std::ofstream(folder / (std::string(base) + ".Video.data")).close();
        list.Add(base);
    }
    Posted posted;
    TConvertLumo2Avi converter(nullptr);
    EXPECT_EQ(converter.Convert(folder.string() + "/", &list, (folder / "a.avi").string()), crNothingWritten);
    for (const char* base : { "a", "b" }) {
        fs::remove(folder / (std::string(base) + ".Video.index"));
    }
    const auto messages = posted.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Msg, WM_FRAME_TOTAL);
    EXPECT_EQ(messages[0].WParam, WPARAM { 0 });
}

// An exception of any kind ends the run without a file: the partial file is removed and an
// earlier file of the name stays byte for byte as it was.
TEST(ConvertRunsTest, AnExceptionInTheLoopLeavesAnEarlierFileAsItWas)
{
    setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const fs::path folder = CaseFolder("convert-exception");
    Pack(folder / "cam", H264Stream("intra", 12, "keyint=1"), { 0, 100, 250, 260 });
    const fs::path output = folder / "cam.avi";
    std::string earlier(100000, '\0');
    for (size_t k = 0; k < earlier.size(); ++k)
        earlier[k] = static_cast<char>(k * 7 + k / 251);
    {
        std::ofstream f(output, std::ios::binary);
        ASSERT_TRUE(f.good());
        f << earlier;
    }
    struct Fault {
        const char* name;
        void (*raise)();
    } faults[] = {
        {"an exception of the library", [] { throw Exception("progress failed"); }},
        {"out of memory", [] { throw std::bad_alloc(); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // The fourth progress message throws, as anything in the loop might.
        int written = 0;
        SetPostedMessageSink([&](HWND, const TMessage& m) {
            if (m.Msg == WM_FRAMES_WRITTEN && ++written == 4)
                fault.raise();
            return true;
        });
        TConvertLumo2Avi converter(nullptr);
        TStringList list;
        list.Add("cam");
        EXPECT_ANY_THROW(converter.Convert(folder.string() + "/", &list, output.string()));
        SetPostedMessageSink(nullptr);
        EXPECT_EQ(ReadText(output), earlier);
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }
}

// A folder with the AVI file's name fails the run with that reason: found before anything is
// read when it is there already, and at the end when it was made while the run went on (here
// as the compressor is chosen). Nothing is made, and the folder stays as it was.
TEST(ConvertRunsTest, AFolderInTheOutputsPlaceFailsTheRunSayingSo)
{
    struct Case {
        const char* name;
        bool before;   // the folder is there before the run; otherwise it comes as it runs
        WPARAM frames;
        std::vector<WPARAM> written;   // as each picture's frames are done
    } cases[] = { { "before", true, 0, {} }, { "during", false, 9, { 3, 7, 8, 9 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = CaseFolder(std::string("convert-output-folder-") + c.name);
        Pack(folder / "cam", H264Stream("intra", 12, "keyint=1"), { 0, 100, 250, 260 });
        const fs::path output = folder / "cam.avi";
        const auto makeFolder = [&] {
            fs::create_directory(output);
            std::ofstream(output / "kept") << "kept";
        };
        if (c.before)
            makeFolder();
        SetCompressorDialog([&](TCompressorChoice& choice) {
            if (!c.before)
                makeFolder();
            choice.shortName = "uncompressed";
            return true;
        });
        Posted posted;
        TConvertLumo2Avi converter(nullptr);
        TStringList list;
        list.Add("cam");
        if (c.before) {
            EXPECT_EQ(converter.Convert(folder.string() + "/", &list, output.string()), crNothingWritten);
            EXPECT_TRUE(posted.Take().empty()) << "nothing was read";
        } else {
            EXPECT_THROW(converter.Convert(folder.string() + "/", &list, output.string()), Exception);
            ExpectProgress(posted.Take(), c.frames, c.written);
        }
        SetCompressorDialog({});
        EXPECT_EQ(converter.Failure().reason, TConvertFailure::OutputIsFolder);
        EXPECT_EQ(converter.Failure().path, output.string());
        EXPECT_EQ(DescribeConvertFailure(converter.Failure()),
                  "Convert failed: the output name \"" + output.string() + "\" is taken by a folder");
        EXPECT_EQ(converter.RunSummary(), "Converting ended: " + std::to_string(c.frames) +
                                              " frames written, 0 damaged records skipped, 0 damaged pictures concealed");
        EXPECT_FALSE(fs::exists(folder / "cam.avi.part"));
        EXPECT_EQ(ReadText(output / "kept"), "kept");
        EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 1);
    }
}

} // namespace

// A run that stops early (the compressor choice cancelled, an output that cannot be made)
// leaves nothing behind: the decoder, the times of the pictures it held and the picture size
// all belong to the run. The next run on the same conversion object writes what a fresh one
// writes.
TEST(ConvertRunsTest, ARunThatStopsEarlyLeavesNothingForTheNext)
{
    const FileSizeCap cap(uint64_t {64} << 20);
    const fs::path folder = CaseFolder("convert-runs-stopped");
    // A day older and another size: what it leaves behind would show in the next run's file.
    const fs::path older = FfmpegStream("runs-older-mpeg4", "m4v", 10, "-c:v mpeg4 -g 4 -bf 2 -q:v 4 -f m4v", "320x240");
    Pack(folder / "older", older, {0, 40, 80, 120, 160, 200, 240, 280, 320, 360}, "-c mpeg4", "2024-01-01 00:00:00");
    const fs::path stream = H264Stream("runs-next", 30, "keyint=10:bframes=2", "128x96");
    const std::vector<int> times = Steps(30, 40);
    Pack(folder / "next", stream, times, "", "2024-01-02 00:00:00");
    const AnsiString path = folder.string() + "/";
    TStringList olderList;
    olderList.Add("older");
    TStringList nextList;
    nextList.Add("next");

    setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const fs::path fresh = folder / "fresh.avi";
    {
        Posted posted;
        TConvertLumo2Avi converter(nullptr);
        ASSERT_EQ(converter.Convert(path, &nextList, fresh.string()), crFinished);
    }
    const std::vector<BgrPicture> expected = DecodeBgr(fresh, 128, 96);
    ASSERT_EQ(expected.size(), 30u);
    // The file a fresh run writes is ffmpeg's decode of the stream, picture for picture.
    EXPECT_EQ(NearestPictures(expected, DecodeBgr(stream, 128, 96)), GridPictures(times));

    struct Case {
        const char* name;
        bool cancel;   // otherwise the output cannot be made
        TConvertResult stopped;
    } cases[] = {{"cancelled", true, crCancelled}, {"unwritable", false, crNothingWritten}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Posted posted;
        TConvertLumo2Avi converter(nullptr);
        if (c.cancel)
            SetCompressorDialog([](TCompressorChoice&) { return false; });
        const fs::path stoppedOutput = c.cancel ? folder / "older.avi" : folder / "missing" / "older.avi";
        EXPECT_EQ(converter.Convert(path, &olderList, stoppedOutput.string()), c.stopped);
        SetCompressorDialog({});
        const fs::path second = folder / (std::string(c.name) + ".avi");
        ASSERT_EQ(converter.Convert(path, &nextList, second.string()), crFinished);
        EXPECT_EQ(CountFrames(second), 30);
        const std::vector<BgrPicture> got = DecodeBgr(second, 128, 96);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t f = 0; f < got.size(); ++f)
            EXPECT_TRUE(got[f] == expected[f]) << "frame " << f;
    }
}

// A chosen recording that gives no record says why, in a line naming it, and the run's closing
// line tells that not every chosen recording converted: its data file missing, or too short to
// hold any record. Either counts as a recording that could not be read, not as damaged records.
TEST(ConvertRunsTest, ARecordingThatCannotBeReadIsNamedAndCounted)
{
    setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const FileSizeCap cap(uint64_t {64} << 20);
    const fs::path folder = CaseFolder("convert-unreadable");
    const fs::path intra = H264Stream("intra", 12, "keyint=1");
    Pack(folder / "good", intra, {0, 40, 80}, "", "2024-01-01 00:00:00");
    Pack(folder / "missing", intra, {0, 40, 80}, "", "2024-01-01 00:00:01");
    fs::remove(folder / "missing.Video.data");
    Pack(folder / "empty", intra, {0, 40, 80}, "", "2024-01-01 00:00:02");
    fs::resize_file(folder / "empty.Video.data", 0);

    Posted posted;
    TConvertLumo2Avi converter(nullptr);
    TStringList list;
    for (const char* base : {"good", "missing", "empty"})
        list.Add(base);
    ::testing::internal::CaptureStderr();
    const TConvertResult result = converter.Convert(folder.string() + "/", &list, (folder / "good.avi").string());
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, crFinished);
    const std::string missing = (folder / "missing").string();
    const std::string empty = (folder / "empty").string();
    EXPECT_NE(diagnostics.find("Skipped recording " + missing + ": cannot open \"" + missing + ".Video.data\""),
              std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("Skipped recording " + empty + ": its data file \"" + empty +
                               ".Video.data\" is too short to hold any of its 3 records"),
              std::string::npos) << diagnostics;
    EXPECT_EQ(converter.RunSummary(),
              "Converting ended: 3 frames written, 0 damaged records skipped, 0 damaged pictures concealed, 2 of 3 "
              "recordings could not be read");

    // The one recording chosen, unread: the count reads in the singular.
    TStringList alone;
    alone.Add("missing");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(converter.Convert(folder.string() + "/", &alone, (folder / "missing.avi").string()), crNothingWritten);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(converter.RunSummary(),
              "Converting ended: 0 frames written, 0 damaged records skipped, 0 damaged pictures concealed, 1 of 1 "
              "recording could not be read");
    EXPECT_FALSE(fs::exists(folder / "missing.avi"));
}
