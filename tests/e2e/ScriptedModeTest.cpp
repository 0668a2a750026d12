// The built program as an automation tool: scripts it cannot carry out are refused before any
// run, every failed run says why with the path involved, progress is echoed while it runs, and
// a run that is interrupted or meets a file size limit leaves no partial file and an earlier
// AVI as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <limits>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/ListedLines.h"
#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const char* const kFinished = "Converting finished.\n";
const char* const kFailed = "Error! Convert failed.\n";
const char* const kEarlier = "earlier AVI";
// How a name that is no recording's video index is refused, alone, in a list or in the window.
const char* const kNotARecording = "\" is not a recording: choose its video index, named Name.Video.index as the "
                                   "recorder writes it (ending in \".Video.index\" spelt so: a capital V and the other "
                                   "letters small)";

fs::path IntraStream() { return H264Stream("intra", 12, "keyint=1"); }

// The folder holds an earlier cam.avi and no other file of a run: no new AVI, no partial file.
::testing::AssertionResult OnlyTheEarlierFile(const fs::path& folder)
{
    if (ReadText(folder / "cam.avi") != kEarlier)
        return ::testing::AssertionFailure() << "the earlier cam.avi was changed";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        if (name != "cam.avi" && name.find(".avi") != std::string::npos)
            return ::testing::AssertionFailure() << "left behind: " << name;
    }
    return ::testing::AssertionSuccess();
}

// The run ends with the reason it failed, then the closing line of a run that wrote nothing.
::testing::AssertionResult EndsSaying(const std::string& errors, const std::string& reason)
{
    const std::vector<std::string> lines = RunLines(errors);
    const std::string summary = "Converting ended: 0 frames written, ";
    if (lines.size() < 2 || lines.back().rfind(summary, 0) != 0 || lines[lines.size() - 2].find(reason) == std::string::npos)
        return ::testing::AssertionFailure() << "not the reason and then \"" << summary << "...\" last:\n" << errors;
    return ::testing::AssertionSuccess();
}

// A recording cam in the folder, with an earlier cam.avi beside it.
fs::path RecordingWithEarlierAvi(const fs::path& folder, const std::vector<int>& times, const std::string& pack = "")
{
    const fs::path index = Pack(folder / "cam", IntraStream(), times, pack);
    std::ofstream(folder / "cam.avi") << kEarlier;
    return index;
}

// ---- Scripts refused before the run ---------------------------------------------------------

struct RefusalCase {
    std::string name;
    // Makes the case in the folder (a recording cam is there); returns LUMO2AVI_SCRIPT.
    std::function<std::string(const fs::path& folder)> script;
    std::string compressor;
    std::string says;      // the reason
    std::string names;     // the value named, or the file named (in the folder)
    bool unreadable = false;   // the program runs without the right to read every file
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ScriptRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ScriptRefusalTest, RefusesBeforeTheRunNamingThePathOrValue)
{
    const RefusalCase& c = GetParam();
    const fs::path folder = CaseFolder("refused-" + c.name);
    RecordingWithEarlierAvi(folder, Steps(5, 40));
    // A file of mode 000 is readable to root unless the capabilities that override it go.
    const std::string unprivileged =
        c.unreadable && geteuid() == 0
            ? "setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search"
            : "";
    const RunResult run = ConvertScript(c.script(folder), c.compressor, unprivileged);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "") << "nothing ran, so no end message";
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    const std::string named = c.compressor == "uncompressed" ? (folder / c.names).string() : c.names;
    EXPECT_NE(run.errors.find("\"" + named + "\""), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Converted frames"), std::string::npos) << run.errors;
    EXPECT_TRUE(OnlyTheEarlierFile(folder));
}

std::string InFolder(const fs::path& folder, const std::string& name) { return (folder / name).string(); }

// Text of code points below U+0080 in UTF-16, with or without its byte-order mark.
std::string Utf16(const std::string& ascii, bool bigEndian, bool mark)
{
    std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii)
        bytes += bigEndian ? std::string {'\0', c} : std::string {c, '\0'};
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptRefusalTest,
    ::testing::Values(
        RefusalCase { "missing_file", [](const fs::path& f) { return InFolder(f, "gone.Video.index"); }, "uncompressed",
                      "does not exist", "gone.Video.index" },
        RefusalCase { "folder",
                      [](const fs::path& f) {
                          fs::create_directory(f / "dir.Video.index");
                          return InFolder(f, "dir.Video.index");
                      },
                      "uncompressed", "is a folder", "dir.Video.index" },
        RefusalCase { "data_file", [](const fs::path& f) { return InFolder(f, "cam.Video.data"); }, "uncompressed",
                      kNotARecording, "cam.Video.data" },
        // A capital V, but the other letters not as the recorder writes them.
        RefusalCase { "capitals",
                      [](const fs::path& f) {
                          fs::copy_file(f / "cam.Video.index", f / "c.VIDEO.INDEX");
                          return InFolder(f, "c.VIDEO.INDEX");
                      },
                      "uncompressed", kNotARecording, "c.VIDEO.INDEX" },
        RefusalCase { "data_file_in_a_list",
                      [](const fs::path& f) {
                          std::ofstream(f / "list.txt") << InFolder(f, "cam.Video.index") << "\n"
                                                        << InFolder(f, "cam.Video.data") << "\n";
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", kNotARecording, "cam.Video.data" },
        // The recorder's name in another case: the run could not find the recording's other
        // files under it, so the dialog does not take it either.
        RefusalCase { "index_in_another_case",
                      [](const fs::path& f) {
                          fs::copy_file(f / "cam.Video.index", f / "cam.video.index");
                          return InFolder(f, "cam.video.index");
                      },
                      "uncompressed", std::string(kNotARecording) + "; nor is it a text list of video indexes, one per line",
                      "cam.video.index" },
        RefusalCase { "index_in_another_case_in_a_list",
                      [](const fs::path& f) {
                          fs::copy_file(f / "cam.Video.index", f / "cam.video.index");
                          std::ofstream(f / "list.txt") << "cam.video.index\n";
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "in the list \"" , "list.txt" },
        RefusalCase { "missing_file_in_a_list",
                      [](const fs::path& f) {
                          std::ofstream(f / "list.txt") << "gone.Video.index\n";
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "does not exist", "gone.Video.index" },
        // A list file or an index the program may not read: said so, whatever the file holds.
        RefusalCase { "unreadable_list",
                      [](const fs::path& f) {
                          std::ofstream(f / "list.txt") << InFolder(f, "cam.Video.index") << "\n";
                          fs::permissions(f / "list.txt", fs::perms::none);
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "\" cannot be read", "list.txt", true },
        RefusalCase { "unreadable_index",
                      [](const fs::path& f) {
                          fs::permissions(f / "cam.Video.index", fs::perms::none);
                          return InFolder(f, "cam.Video.index");
                      },
                      "uncompressed", "\" cannot be read", "cam.Video.index", true },
        // A folder the program may not enter hides whether a file is there: it cannot be read.
        RefusalCase { "index_in_a_locked_folder",
                      [](const fs::path& f) {
                          fs::create_directory(f / "locked");
                          fs::copy_file(f / "cam.Video.index", f / "locked" / "cam.Video.index");
                          fs::permissions(f / "locked", fs::perms::none);
                          return InFolder(f, "locked/cam.Video.index");
                      },
                      "uncompressed", "\" cannot be read", "locked/cam.Video.index", true },
        RefusalCase { "list_in_a_locked_folder",
                      [](const fs::path& f) {
                          fs::create_directory(f / "locked");
                          std::ofstream(f / "locked" / "list.txt") << InFolder(f, "cam.Video.index") << "\n";
                          fs::permissions(f / "locked", fs::perms::none);
                          return InFolder(f, "locked/list.txt");
                      },
                      "uncompressed", "\" cannot be read", "locked/list.txt", true },
        // A list that names nothing is no choice of nothing: there is nothing to convert.
        RefusalCase { "empty_list",
                      [](const fs::path& f) {
                          std::ofstream(f / "list.txt");
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "\" names no recording", "list.txt" },
        RefusalCase { "list_of_blank_lines",
                      [](const fs::path& f) {
                          std::ofstream(f / "list.txt") << "\xEF\xBB\xBF\n  \r\n\t\n";
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "\" names no recording", "list.txt" },
        RefusalCase { "fifo",
                      [](const fs::path& f) {
                          mkfifo((f / "pipe.Video.index").c_str(), 0644);
                          return InFolder(f, "pipe.Video.index");
                      },
                      "uncompressed", "is not a regular file", "pipe.Video.index" },
        // A list that is no regular file is said to be none, whatever its name.
        RefusalCase { "fifo_list",
                      [](const fs::path& f) {
                          mkfifo((f / "list.txt").c_str(), 0644);
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "\" is not a regular file", "list.txt" },
        RefusalCase { "device", [](const fs::path&) { return std::string("/dev/null"); }, "uncompressed",
                      "\" is not a regular file", "/dev/null" },
        // Text in another encoding: UTF-16 that lost its byte-order mark, Latin-1.
        RefusalCase { "utf16_list_without_its_mark",
                      [](const fs::path& f) {
                          std::ofstream(f / "list.txt", std::ios::binary)
                              << Utf16(InFolder(f, "cam.Video.index") + "\r\n", false, false);
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "\" is not UTF-8 text: save it as UTF-8", "list.txt" },
        RefusalCase { "latin1_list",
                      [](const fs::path& f) {
                          std::ofstream(f / "list.txt", std::ios::binary) << InFolder(f, "caf\xe9.Video.index") << "\n";
                          return InFolder(f, "list.txt");
                      },
                      "uncompressed", "\" is not UTF-8 text: save it as UTF-8", "list.txt" },
        RefusalCase { "path_through_a_file",
                      [](const fs::path& f) { return InFolder(f, "cam.Video.data/x.Video.index"); }, "uncompressed",
                      "does not exist", "cam.Video.data/x.Video.index" },
        RefusalCase { "unknown_compressor", [](const fs::path& f) { return InFolder(f, "cam.Video.index"); }, "xvid",
                      "unknown compressor", "xvid" },
        RefusalCase { "bad_quality", [](const fs::path& f) { return InFolder(f, "cam.Video.index"); }, "mjpeg:high",
                      "bad quality", "mjpeg:high" },
        RefusalCase { "quality_above_100", [](const fs::path& f) { return InFolder(f, "cam.Video.index"); },
                      "mjpeg:101", "bad quality", "mjpeg:101" },
        RefusalCase { "negative_quality", [](const fs::path& f) { return InFolder(f, "cam.Video.index"); },
                      "h264:-5", "bad quality", "h264:-5" },
        // Blanks around the value are no part of it; one within it is named as the fault.
        RefusalCase { "blank_in_the_quality", [](const fs::path& f) { return InFolder(f, "cam.Video.index"); },
                      " mjpeg: 50 ", "bad quality in \"mjpeg: 50\" (without blanks, name:0..100)", "mjpeg: 50" },
        RefusalCase { "blank_in_the_name", [](const fs::path& f) { return InFolder(f, "cam.Video.index"); },
                      "mjpeg :50", "unknown compressor \"mjpeg \" (without blanks, one of", "mjpeg " }),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Blanks around LUMO2AVI_COMPRESSOR's value (a value quoted with them, or read from a file) are
// no part of it: the compressor it names writes the AVI.
TEST(CompressorSetting, BlanksAroundTheValueAreNoPartOfIt)
{
    const struct {
        const char* value;
        const char* codec;   // as ffprobe names the AVI's video
    } cases[] = { { " mjpeg:50 ", "mjpeg" }, { "\tffv1\n", "ffv1" }, { "  ", "rawvideo" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const fs::path folder = CaseFolder(std::string("compressor-blanks-") + c.codec);
        const fs::path index = Pack(folder / "cam", IntraStream(), Steps(5, 40));
        const RunResult run = ConvertScript(index.string(), c.value);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, kFinished) << run.errors;
        const std::string codec = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "
                                        + Quote((folder / "cam.avi").string())).output;
        EXPECT_EQ(codec, std::string(c.codec) + "\n");
        EXPECT_EQ(CountFrames(folder / "cam.avi"), 5);
    }
}

// A list saved by an editor that writes a byte-order mark (UTF-8, or a Windows editor's
// "Unicode", UTF-16 of either byte order), naming the recording relative to the list's own
// folder (the program runs elsewhere): the recording converts.
TEST(ListFileTest, SkipsTheByteOrderMarkAndTakesRelativeNamesFromTheListsFolder)
{
    const struct {
        const char* name;
        std::string content;
    } lists[] = {
        { "utf8", "\xEF\xBB\xBF../cam.Video.index\r\n" },
        { "utf16le", Utf16("../cam.Video.index\r\n", false, true) },
        { "utf16be", Utf16("../cam.Video.index\r\n", true, true) },
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        const fs::path folder = CaseFolder(std::string("list-file-") + list.name);
        Pack(folder / "cam", IntraStream(), Steps(5, 40));
        fs::create_directories(folder / "lists");
        std::ofstream(folder / "lists" / "day.txt", std::ios::binary) << list.content;
        const RunResult run = ConvertScript((folder / "lists" / "day.txt").string());
        EXPECT_EQ(run.output, kFinished) << run.errors;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(CountFrames(folder / "cam.avi"), 5);
    }
}

// A list handed over through a pipe (`<(echo ...)`, as a shell gives it) is no regular file,
// and is said to be none.
TEST(ListFileTest, AListThroughAPipeIsNoRegularFile)
{
    const fs::path folder = CaseFolder("list-through-a-pipe");
    const fs::path index = Pack(folder / "cam", IntraStream(), Steps(5, 40));
    const RunResult run = Shell("bash -c " + Quote("LUMO2AVI_SCRIPT=<(echo " + Quote(index.string()) + ") "
                                                   + Quote(ProgramPath()) + " 2>&1"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(std::regex_match(run.output, std::regex("LUMO2AVI_SCRIPT: \"/dev/fd/\\d+\" is not a regular file\n")))
        << run.output;
    EXPECT_FALSE(fs::exists(folder / "cam.avi"));
}

// A cancelled compressor choice writes nothing and says so: the counter ends at 0 of 0, not
// short of the total it showed while the compressor was asked for.
TEST(CancelledCompressorTest, EndsWithTheCounterAtNothingWritten)
{
    const fs::path folder = CaseFolder("cancelled-compressor");
    const fs::path index = RecordingWithEarlierAvi(folder, Steps(5, 40));
    const RunResult run = Convert({ index }, "cancel");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kFinished);
    const std::vector<std::string> lines = RunLines(run.errors);
    ASSERT_GE(lines.size(), 2u) << run.errors;
    EXPECT_EQ(lines[lines.size() - 2], "Converted frames : 0 of 0") << run.errors;
    EXPECT_EQ(lines.back(), RunSummary(0, 0));
    EXPECT_TRUE(OnlyTheEarlierFile(folder));
}

// ---- Failed runs say why ----------------------------------------------------------------------

struct FailureCase {
    std::string name;
    // Spoils the recording cam in the folder.
    std::function<void(const fs::path& folder)> spoil;
    std::string packOptions;
    std::string says;
    std::string names;   // file in the folder
    std::string mustNotSay = "no picture could be decoded";
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RunFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunFailureTest, SaysWhyWithThePath)
{
    const FailureCase& c = GetParam();
    const fs::path folder = CaseFolder("failure-" + c.name);
    const fs::path index = RecordingWithEarlierAvi(folder, Steps(5, 40), c.packOptions);
    c.spoil(folder);
    const RunResult run = Convert({ index });

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kFailed);
    EXPECT_TRUE(EndsSaying(run.errors, c.says + " \"" + (folder / c.names).string() + "\""));
    if (!c.mustNotSay.empty()) {
        EXPECT_EQ(run.errors.find(c.mustNotSay), std::string::npos) << run.errors;
    }
    EXPECT_TRUE(OnlyTheEarlierFile(folder));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunFailureTest,
    ::testing::Values(
        FailureCase { "data_file_missing", [](const fs::path& f) { fs::remove(f / "cam.Video.data"); }, "",
                      "no readable recording: cannot open", "cam.Video.data" },
        FailureCase { "data_file_is_a_folder",
                      [](const fs::path& f) {
                          fs::remove(f / "cam.Video.data");
                          fs::create_directory(f / "cam.Video.data");
                      },
                      "", "no readable recording: cannot open", "cam.Video.data" },
        FailureCase { "data_file_cut_short",
                      [](const fs::path& f) { fs::resize_file(f / "cam.Video.data", 8); }, "",
                      "no readable recording: no record could be read from", "cam.Video.data" },
        // The data file is good: the index that lists no record is what could not be read.
        FailureCase { "index_empty", [](const fs::path& f) { fs::resize_file(f / "cam.Video.index", 0); }, "",
                      "no readable recording: no record could be read from", "cam.Video.index" },
        FailureCase { "index_garbage",
                      [](const fs::path& f) { std::ofstream(f / "cam.Video.index") << "not an index, only text"; }, "",
                      "no readable recording: no record could be read from", "cam.Video.index" },
        FailureCase { "only_delta_frames", [](const fs::path&) {}, "--key-type 8", "no picture could be decoded from",
                      "cam.Video.index", "" },
        FailureCase { "output_cannot_be_made",
                      [](const fs::path& f) { fs::create_directory(f / "cam.avi.part"); }, "",
                      "the output folder cannot be written: cannot create", "cam.avi.part" }),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A folder with the AVI file's name: said before anything is converted, and nothing is touched.
TEST(OutputNameTakenTest, FailsBeforeConvertingSayingAFolderHasTheName)
{
    const fs::path folder = CaseFolder("output-name-is-a-folder");
    const fs::path index = Pack(folder / "cam", IntraStream(), Steps(5, 40));
    fs::create_directory(folder / "cam.avi");
    std::ofstream(folder / "cam.avi" / "kept") << kEarlier;
    const RunResult run = Convert({ index });

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kFailed);
    EXPECT_TRUE(EndsSaying(run.errors, "Convert failed: the output name \"" + (folder / "cam.avi").string() +
                                           "\" is taken by a folder"));
    EXPECT_EQ(run.errors.find("Converted frames"), std::string::npos) << "nothing was read\n" << run.errors;
    EXPECT_FALSE(fs::exists(folder / "cam.avi.part"));
    EXPECT_EQ(ReadText(folder / "cam.avi" / "kept"), kEarlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "cam.avi"), fs::directory_iterator()), 1);
}

// A file size limit (as a full disk) fails the write; the program does not die of SIGXFSZ.
TEST(FileSizeLimitTest, FailsTheRunAndRemovesThePartialFile)
{
    const fs::path folder = CaseFolder("file-size-limit");
    // About 230 frames, 450 KB: the headers (265 KB) and ten pictures of 18 KB, each stored once.
    const fs::path index = RecordingWithEarlierAvi(folder, Steps(10, 1000));
    const fs::path log = folder / "run.log";
    SpawnOptions options;
    options.env = { "LUMO2AVI_SCRIPT=" + index.string(), "LUMO2AVI_COMPRESSOR=uncompressed" };
    options.log = log;
    options.fileSizeLimit = 384 << 10;   // reached at about the seventh picture
    const int status = WaitForExit(Spawn({ ProgramPath() }, options), 120);
    const std::string output = ReadText(log);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << output;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find(kFailed), std::string::npos) << output;
    // The run's own lines end with the reason and the closing line (the end message, on
    // standard output, goes to the same log and may come between them).
    std::string errors;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line + "\n" != kFailed)
            errors += line + "\n";
    const std::vector<std::string> run = RunLines(errors);
    ASSERT_GE(run.size(), 2u) << output;
    EXPECT_NE(run[run.size() - 2].find("could not write \"" + (folder / "cam.avi.part").string() + "\""),
              std::string::npos) << output;
    // The frames written before the failure went with the partial file.
    EXPECT_EQ(run.back().rfind("Converting ended: 0 frames written, ", 0), 0u) << output;
    fs::remove(log);
    EXPECT_TRUE(OnlyTheEarlierFile(folder));
}

// A run that fails other than by a write (here: memory for a 1.2 GB record under a memory
// limit, after frames were written) fails the same way: no partial file, the earlier AVI byte
// for byte as it was.
TEST(MemoryLimitTest, FailsTheRunAndLeavesTheEarlierFile)
{
    const fs::path folder = CaseFolder("memory-limit");
    const fs::path index = RecordingWithEarlierAvi(folder, Steps(10, 1000));
    // One more record after the last, its payload 1.2 GB of a sparse data file.
    std::string data = index.string();
    data.replace(data.size() - std::string("index").size(), std::string::npos, "data");
    const std::string entries = ReadText(index);
    ASSERT_GE(entries.size(), 28u);
    double last = 0;
    std::memcpy(&last, entries.data() + entries.size() - 20, sizeof last);
    const double time = last + 1.0 / 86400;
    const int64_t offset = static_cast<int64_t>(fs::file_size(data));
    const int32_t size = 1200 * 1000 * 1000;
    {
        std::ofstream i(index, std::ios::binary | std::ios::app);
        ASSERT_TRUE(i.good());
        i.write(reinterpret_cast<const char*>(&time), sizeof time);
        i.write(reinterpret_cast<const char*>(&offset), sizeof offset);
        i.write(reinterpret_cast<const char*>(&size), sizeof size);
        std::ofstream d(data, std::ios::binary | std::ios::app);
        ASSERT_TRUE(d.good());
        d.write(reinterpret_cast<const char*>(&time), sizeof time);
        d.write(reinterpret_cast<const char*>(&size), sizeof size);
    }
    fs::resize_file(data, static_cast<uintmax_t>(offset) + 12 + static_cast<uintmax_t>(size));

    const RunResult run = Convert({index}, "uncompressed", "prlimit --as=1000000000");
    fs::remove(data);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kFailed);
    EXPECT_TRUE(OnlyTheEarlierFile(folder));
}

// Whoever reads the messages goes away at once (`lumo2avi | head -c 0`): the run goes on, its
// last messages are lost, and the AVI is completed in place of the earlier one.
TEST(ClosedOutputTest, TheRunCompletesItsFileWhenTheReaderOfItsMessagesIsGone)
{
    const fs::path folder = CaseFolder("closed-output");
    const fs::path index = RecordingWithEarlierAvi(folder, Steps(10, 1000));
    const fs::path status = folder / "status";
    Shell("bash -c " + Quote("{ env LUMO2AVI_SCRIPT=" + Quote(index.string()) + " " + Quote(ProgramPath())
                             + " 2>/dev/null; echo $? >" + Quote(status.string()) + "; } | head -c 0"));
    EXPECT_EQ(ReadText(status), "0\n");
    EXPECT_NE(ReadText(folder / "cam.avi"), kEarlier);
    EXPECT_EQ(CountFrames(folder / "cam.avi"), 9 * 25 + 1);
    EXPECT_FALSE(fs::exists(folder / "cam.avi.part"));
}

// ---- What standard error carries --------------------------------------------------------------

// A line of one of the forms the README lists for standard error.
bool IsListedLine(const std::string& line) { return ListedFormOf(line) >= 0; }

// H.264 with bytes spoilt in the middle of a picture: libavcodec conceals them (and says so in
// its own log), and every picture converts.
std::string DamagedH264(const fs::path& folder)
{
    const fs::path index = Pack(folder / "cam", H264Stream("gop12", 24, "keyint=12:min-keyint=12"), Steps(24, 40));
    const fs::path data = folder / "cam.Video.data";
    const auto size = static_cast<std::streamoff>(fs::file_size(data));
    std::fstream file(data, std::ios::in | std::ios::out | std::ios::binary);
    EXPECT_TRUE(file.is_open());
    file.seekp(size / 2);
    file << std::string(48, '\xff');
    return index.string();
}

struct StandardErrorCase {
    std::string name;
    // Makes the case in the folder; returns LUMO2AVI_SCRIPT.
    std::function<std::string(const fs::path& folder)> script;
    bool debug;                        // LUMO2AVI_DEBUG=1
    int status;
    std::vector<std::string> debugLines;   // shown with the setting, never without it
};

void PrintTo(const StandardErrorCase& c, std::ostream* os) { *os << c.name; }

class StandardErrorTest : public ::testing::TestWithParam<StandardErrorCase> {};

TEST_P(StandardErrorTest, CarriesTheListedLinesAndDebugLinesOnlyWhenAsked)
{
    const StandardErrorCase& c = GetParam();
    const fs::path folder = CaseFolder("stderr-" + c.name);
    const RunResult run = ConvertScript(c.script(folder), "uncompressed", c.debug ? "LUMO2AVI_DEBUG=1" : "");

    EXPECT_EQ(run.status, c.status) << run.output << run.errors;
    const std::vector<std::string> lines = RunLines(run.errors);
    if (c.debug) {
        for (const std::string& shown : c.debugLines)
            EXPECT_NE(run.errors.find(shown), std::string::npos) << shown << " missing:\n" << run.errors;
        return;
    }
    for (const std::string& line : lines)
        EXPECT_TRUE(IsListedLine(line)) << "not a listed line: " << line;
    for (const char* debug : { "[h264 @", "AviThread, Exit", "ShowMessage:", "Decoding went ok" })
        EXPECT_EQ(run.errors.find(debug), std::string::npos) << debug << "\n" << run.errors;
    if (c.status == 0 && !lines.empty()) {
        EXPECT_EQ(lines.back().rfind("Converting ended: ", 0), 0u) << run.errors;
    }
}

std::string DataFile(const fs::path& folder)
{
    Pack(folder / "cam", IntraStream(), Steps(5, 40));
    return (folder / "cam.Video.data").string();
}

std::string DataFileMissing(const fs::path& folder)
{
    const fs::path index = Pack(folder / "cam", IntraStream(), Steps(5, 40));
    fs::remove(folder / "cam.Video.data");
    return index.string();
}

// Recordings a second apart, each beginning inside a group, three pictures before its key
// picture: converted.
RunResult BeginningMidGop(const fs::path& folder, int recordings)
{
    std::vector<fs::path> indexes;
    for (int k = 0; k < recordings; ++k)
        indexes.push_back(Pack(folder / ("cam" + std::to_string(k)), H264Stream("gop-5", 20, "keyint=5:bframes=0:scenecut=0"),
                               Steps(5, 40), "--pictures 2:5", StartAt(1000 * k)));
    return Convert(indexes);
}

// A recording 10 s after another, none of its records typed as a key picture: it is passed
// over with a line of its own.
std::string KeylessRecording(const fs::path& folder)
{
    const fs::path a = Pack(folder / "a", IntraStream(), Steps(5, 40));
    const fs::path b = Pack(folder / "b", IntraStream(), Steps(5, 40), "--key-type 8", "2024-01-01 00:00:10");
    return a.string() + "\n" + b.string();
}

const std::vector<std::string> kDamagedH264Debug = { "[h264 @ ", ") AviThread, Exit" };
const std::vector<std::string> kThreadEnd = { ") AviThread, Exit" };

INSTANTIATE_TEST_SUITE_P(
    Runs, StandardErrorTest,
    ::testing::Values(StandardErrorCase { "damaged_h264", DamagedH264, false, 0, kDamagedH264Debug },
                      StandardErrorCase { "damaged_h264_debug", DamagedH264, true, 0, kDamagedH264Debug },
                      StandardErrorCase { "refused", DataFile, false, 1, kThreadEnd },
                      StandardErrorCase { "refused_debug", DataFile, true, 1, kThreadEnd },
                      StandardErrorCase { "failed", DataFileMissing, false, 1, kThreadEnd },
                      StandardErrorCase { "failed_debug", DataFileMissing, true, 1, kThreadEnd },
                      StandardErrorCase { "keyless_recording", KeylessRecording, false, 0, kThreadEnd },
                      StandardErrorCase { "nothing_chosen", [](const fs::path&) { return std::string(); }, false, 0,
                                          kThreadEnd }),
    [](const ::testing::TestParamInfo<StandardErrorCase>& info) { return info.param.name; });

// Every line the program writes on standard error has a form the README lists, and every form
// it lists is one the program writes: runs that between them give each form.
struct LinesCase {
    std::string name;
    // Makes the case in the folder and runs the program.
    std::function<RunResult(const fs::path& folder)> run;
    std::vector<std::string> says = {};   // lines the run writes, the folder's path put for %
};

std::string InPlace(std::string line, const fs::path& folder)
{
    for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at))
        line.replace(at, 1, folder.string());
    return line;
}

// Times 40 ms apart with every tenth record from 10 on stepped back 2 s: eleven steps back.
std::vector<int> ElevenStepsBack()
{
    std::vector<int> times;
    for (int k = 0; k < 120; ++k)
        times.push_back(30000 + k * 40 - 2000 * (k / 10));
    return times;
}

// Every tenth record from 5 on an hour ahead of its neighbours: twelve lone glitches.
std::vector<int> TwelveGlitches()
{
    std::vector<int> times = Steps(120, 40);
    for (int k = 5; k < 120; k += 10)
        times[static_cast<size_t>(k)] += 3600000;
    return times;
}

fs::path Intra120() { return H264Stream("intra-120", 120, "keyint=1"); }

const std::vector<LinesCase>& LinesCases()
{
    static const std::vector<LinesCase> cases = {
        { "refused_name", [](const fs::path& f) { return ConvertScript(DataFile(f)); } },
        { "refused_compressor",
          [](const fs::path& f) { return Convert({ Pack(f / "cam", IntraStream(), Steps(5, 40)) }, "xvid"); } },
        { "no_display",
          [](const fs::path&) {
              RunResult run = Shell("env -u LUMO2AVI_SCRIPT -u DISPLAY " + Quote(ProgramPath()) + " 2>&1 >/dev/null");
              run.errors = run.output;
              return run;
          } },
        // A frame type no recorder writes (a damaged frame header), and a data file cut short.
        { "damaged_records",
          [](const fs::path& f) {
              const fs::path index = Pack(f / "cam", IntraStream(), Steps(12, 40));
              {
                  std::fstream data(DataOf(index), std::ios::in | std::ios::out | std::ios::binary);
                  data.seekp(RecordOffset(index, 3) + RecordHeaderBytes);
                  data.put('\xF6');
              }
              fs::resize_file(DataOf(index), static_cast<uintmax_t>(RecordOffset(index, 9)));
              return Convert({ index });
          },
          { "Skipped record 3 of %/cam: its frame header is damaged: frame type 246 is not one the recorder "
            "writes (0 to 11)",
            "Skipped records 9 to 11 of %/cam: their data lies outside its data file" } },
        { "damaged_picture", [](const fs::path& f) { return ConvertScript(DamagedH264(f)); } },
        // A lost IDR picture among runs of 16 B pictures, without the reorder hint: libavcodec
        // gives the pictures after it out in among those before it, far from their places.
        { "out_of_place",
          [](const fs::path& f) {
              const fs::path source = H264Stream("lost_idr_b16", 90, "scenecut=0:b-adapt=0:bframes=16:keyint=30:min-keyint=30");
              const fs::path stream = f / "no_reorder_hint.264";
              fs::create_directories(f);
              std::ofstream(stream, std::ios::binary) << [&] {
                  const std::vector<uint8_t> bytes = h264_test::WithoutReorderHint(lumo_test::ReadFile(source.string()));
                  return std::string(bytes.begin(), bytes.end());
              }();
              const fs::path index = Pack(f / "cam", stream, Steps(90, 40));
              // The IDR picture's index entry (20 bytes after the 8 of the header) taken out.
              std::string entries = ReadText(index);
              entries.erase(8 + 30 * 20, 20);
              std::ofstream(index, std::ios::binary | std::ios::trunc) << entries;
              return Convert({ index });
          } },
        { "out_of_order", [](const fs::path& f) { return Convert({ Pack(f / "cam", Intra120(), TwelveGlitches()) }); },
          { "... and 2 more records of %/cam out of order" } },
        { "no_usable_time",
          [](const fs::path& f) {
              const fs::path index = Pack(f / "cam", IntraStream(), Steps(5, 40));
              std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
              for (int r = 0; r < 5; ++r) {
                  const double notADate = std::numeric_limits<double>::quiet_NaN();
                  file.seekp(8 + int64_t {r} * 20);
                  file.write(reinterpret_cast<const char*>(&notADate), sizeof notADate);
              }
              file.close();
              return Convert({ index });
          } },
        // The clock reset to 2000-01-01 at record 8 and set right at record 20: steps of days.
        { "clock_reset",
          [](const fs::path& f) {
              const fs::path index = Pack(f / "cam", Intra120(), Steps(24, 40), "--pictures 0:24");
              for (int r = 8; r < 20; ++r)
                  StampTime(index, r, 36526.0 + (r - 8) * 40 / 86400000.0);
              return Convert({ index });
          },
          { "The recorder's clock steps back 8766 days 0:00:00.320 at record 8 of %/cam: the pictures after it follow "
            "the ones before",
            "The recorder's clock steps forward 8766 days 0:00:00.320 at record 20 of %/cam: the pictures after it "
            "follow the ones before" } },
        { "steps_back", [](const fs::path& f) { return Convert({ Pack(f / "cam", Intra120(), ElevenStepsBack()) }); },
          { "... and 1 more step of the clock of %/cam" } },
        { "step_forward",
          [](const fs::path& f) {
              std::vector<int> times = Steps(60, 40);
              for (size_t k = 30; k < times.size(); ++k)
                  times[k] += 3600000;
              return Convert({ Pack(f / "cam", Intra120(), times, "--pictures 0:60") });
          } },
        // Another folder: b does not continue a, and begins before a's end.
        { "overlap",
          [](const fs::path& f) {
              fs::create_directories(f / "other");
              return Convert({ Pack(f / "a", IntraStream(), Steps(12, 40)),
                               Pack(f / "other" / "b", IntraStream(), Steps(12, 40), "", StartAt(200)) });
          } },
        // Two days without a picture before each record of a recording but its first (eleven
        // gaps, ten lines and one for the rest), and a recording beginning years later.
        { "gaps_not_held",
          [](const fs::path& f) {
              std::vector<int> times = Steps(12, 40);
              for (size_t k = 1; k < times.size(); ++k)
                  times[k] += 2 * 86400000 * static_cast<int>(k);
              return Convert({ Pack(f / "a", IntraStream(), times),
                               Pack(f / "b", IntraStream(), Steps(12, 40), "", "2031-06-01 00:00:00.000") });
          },
          { "Record 6 of %/a comes 2 days 0:00:00.040 after the picture before it: a gap longer than a day is "
            "not held, and the pictures from it on follow the ones before",
            "... and 1 more gap of %/a not held" } },
        // b and c follow a alike: neither is decoded on a guess.
        { "untold",
          [](const fs::path& f) {
              return Convert({ Pack(f / "a", IntraStream(), Steps(12, 40)),
                               Pack(f / "b", IntraStream(), Steps(12, 40), "", StartAt(480)),
                               Pack(f / "c", H264Stream("intra-qp40", 12, "keyint=1:qp=40"), Steps(12, 40), "", StartAt(480)) });
          },
          { "Recording %/b starts afresh at its first key picture: it cannot be told whether it continues %/a "
            "(%/c fits as well)" } },
        // A recording that begins mid-GOP: its pictures before its key picture are not shown.
        { "before_the_key_picture",
          [](const fs::path& f) {
              return Convert({ Pack(f / "cam", H264Stream("gop-5", 20, "keyint=5:bframes=0:scenecut=0"), Steps(18, 40),
                                    "--pictures 2:18") });
          },
          { "Recording %/cam starts at its first key picture, record 3: the 3 pictures before it need earlier ones it "
            "does not go on from, and are not shown" } },
        // Twelve such recordings a second apart: ten lines, then one for the rest.
        { "before_the_key_pictures_of_many", [](const fs::path& f) { return BeginningMidGop(f, 12); },
          { "Recording %/cam9 starts at its first key picture, record 3: the 3 pictures before it need earlier ones it "
            "does not go on from, and are not shown",
            "... and 2 more recordings start at their first key picture" } },
        // Eleven: one line for the one left, in the singular.
        { "before_the_key_pictures_of_eleven", [](const fs::path& f) { return BeginningMidGop(f, 11); },
          { "... and 1 more recording starts at its first key picture" } },
        { "recordings_skipped",
          [](const fs::path& f) {
              const std::string keyless = KeylessRecording(f);
              const fs::path gone = Pack(f / "gone", IntraStream(), Steps(5, 40), "", StartAt(20000));
              fs::remove(DataOf(gone));
              return ConvertScript(keyless + "\n" + gone.string());
          } },
        // Chosen twice, three times, and a copy in another folder.
        { "chosen_again",
          [](const fs::path& f) {
              const fs::path a = Pack(f / "a", IntraStream(), Steps(5, 40));
              const fs::path b = Pack(f / "b", IntraStream(), Steps(5, 40), "", StartAt(1000));
              fs::create_directories(f / "copy");
              fs::copy_file(b, f / "copy" / "b.Video.index");
              fs::copy_file(DataOf(b), f / "copy" / "b.Video.data");
              return Convert({ a, b, a, f / "." / "a.Video.index", f / "copy" / "b.Video.index", b });
          },
          { "Recording %/a chosen 3 times: converted once", "Recording %/b chosen twice: converted once",
            "Passed over recording %/copy/b: it holds the same records as %/b" } },
        { "failed", [](const fs::path& f) { return ConvertScript(DataFileMissing(f)); } },
    };
    return cases;
}

TEST(StandardErrorLinesTest, EveryLineHasAFormTheReadmeListsAndEveryFormIsWritten)
{
    const std::vector<LineForm>& forms = ListedLineForms();
    ASSERT_GE(forms.size(), 15u) << "the README's list of standard error was not found";
    std::vector<bool> written(forms.size(), false);
    for (const LinesCase& c : LinesCases()) {
        SCOPED_TRACE(c.name);
        const fs::path folder = CaseFolder("stderr-lines-" + c.name);
        const RunResult run = c.run(folder);
        const std::vector<std::string> lines = RunLines(run.errors);
        EXPECT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            bool listed = false;
            for (size_t k = 0; k < forms.size(); ++k)
                if (std::regex_match(AsListed(line), forms[k].pattern))
                    listed = written[k] = true;
            EXPECT_TRUE(listed) << "not a line the README lists: " << line;
        }
        for (const std::string& line : c.says)
            EXPECT_NE(std::find(lines.begin(), lines.end(), InPlace(line, folder)), lines.end())
                << InPlace(line, folder) << " missing:\n" << run.errors;
    }
    for (size_t k = 0; k < forms.size(); ++k)
        EXPECT_TRUE(written[k]) << "no run writes the README's " << forms[k].text;
}

// Neither a display nor LUMO2AVI_SCRIPT: no window can open. One line says so and names the
// setting that converts without one; the exit status is 1.
TEST(NoDisplayTest, SaysSoAndNamesTheSettingThatConvertsWithoutOne)
{
    const struct {
        const char* display;   // how DISPLAY is set
        const char* says;
    } cases[] = {
        { "-u DISPLAY", "No display: DISPLAY is not set, so no window can open; " },
        { "DISPLAY=:4093", "No display: the display \":4093\" cannot be opened, so no window can open; " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        // Standard error in place of standard output, which must stay empty.
        const RunResult run = Shell("env -u LUMO2AVI_SCRIPT " + std::string(c.display) + " " + Quote(ProgramPath())
                                    + " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.output, std::string(c.says) + "LUMO2AVI_SCRIPT converts without one (README.md, \"Scripted mode\")\n");
        for (const std::string& line : RunLines(run.output))
            EXPECT_TRUE(IsListedLine(line)) << "not a listed line: " << line;
    }
    EXPECT_EQ(Shell("env -u LUMO2AVI_SCRIPT -u DISPLAY " + Quote(ProgramPath()) + " 2>/dev/null").output, "");
}

// ---- Progress ---------------------------------------------------------------------------------

TEST(ProgressTest, EchoesTheCounterAsItChanges)
{
    const fs::path folder = CaseFolder("progress");
    // Three pictures, the last two minutes later: thousands of frames.
    const fs::path index = Pack(folder / "cam", IntraStream(), { 0, 40, 120000 });
    const RunResult run = Convert({ index }, "h264");
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    ASSERT_EQ(run.output, kFinished);

    // The total is the frames the run writes, known before the first one.
    const int frames = CountFrames(folder / "cam.avi");
    const std::regex line("Converted frames : (\\d+) of (\\d+)");
    std::vector<int> counts;
    std::istringstream errors(run.errors);
    for (std::string text; std::getline(errors, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line))
            continue;
        EXPECT_EQ(m[2], std::to_string(frames)) << text;
        counts.push_back(std::stoi(m[1]));
    }
    ASSERT_GE(counts.size(), 2u) << run.errors;
    EXPECT_EQ(counts.front(), 0) << "the total comes first, before any frame";
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_GT(counts[i], counts[i - 1]) << "a line only when the counter changed";
    // Far fewer lines than frames, and the last one is the count of the file.
    EXPECT_LT(counts.size(), 1000u);
    EXPECT_EQ(counts.back(), frames);
    // The last count comes before the run's closing line, which is last.
    const std::vector<std::string> lines = RunLines(run.errors);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Converted frames : " + std::to_string(frames) + " of " + std::to_string(frames));
    EXPECT_EQ(lines.back(), RunSummary(frames, 0));
}

// A recording of 50 pictures a second: fewer frames than records. The last count says the total
// brought down to the frames written, as the window's does, right before the closing line.
TEST(ProgressTest, ARunOfFewerFramesThanRecordsEndsWithItsTotalBroughtDown)
{
    const fs::path folder = CaseFolder("progress-fast");
    const fs::path index = Pack(folder / "cam", IntraStream(), Steps(12, 20));
    const RunResult run = Convert({ index });
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const int frames = CountFrames(folder / "cam.avi");
    ASSERT_LT(frames, 12);
    const std::vector<std::string> lines = RunLines(run.errors);
    ASSERT_GE(lines.size(), 2u) << run.errors;
    const std::string count = std::to_string(frames);
    EXPECT_EQ(lines[lines.size() - 2], "Converted frames : " + count + " of " + count) << run.errors;
    EXPECT_EQ(lines.back(), RunSummary(frames, 0));
}

// The total is the frames the run writes, from the first count on, whatever the camera's rate:
// a slow camera's bar does not fill half-way, a fast one's does not stop short. Where the grid
// plainly gives the frames (a picture to its slot, the last one once), the case says how many.
struct RateCase {
    const char* name;
    std::vector<int> timesMs;
    int frames = -1;   // -1: as many as the file holds
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b, int afterMs)
{
    for (int t : b)
        a.push_back(afterMs + t);
    return a;
}

class ProgressTotal : public ::testing::TestWithParam<RateCase> {};

TEST_P(ProgressTotal, EndsAtNOfNWithTheTotalKnownFirst)
{
    const RateCase& c = GetParam();
    const fs::path folder = CaseFolder(std::string("progress-total-") + c.name);
    const int pictures = static_cast<int>(c.timesMs.size());
    const fs::path index =
        Pack(folder / "cam", H264Stream("intra-" + std::to_string(pictures), pictures, "keyint=1"), c.timesMs);
    const RunResult run = Convert({ index });
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const int frames = CountFrames(folder / "cam.avi");
    if (c.frames >= 0) {
        EXPECT_EQ(frames, c.frames);
    }
    const std::string total = std::to_string(frames);
    const std::regex line("Converted frames : (\\d+) of (\\d+)");
    std::istringstream errors(run.errors);
    int lines = 0;
    for (std::string text; std::getline(errors, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) {
            ++lines;
            EXPECT_EQ(m[2], total) << text;
        }
    }
    EXPECT_GE(lines, 2) << run.errors;
    const std::vector<std::string> all = RunLines(run.errors);
    ASSERT_GE(all.size(), 2u) << run.errors;
    EXPECT_EQ(all[all.size() - 2], "Converted frames : " + total + " of " + total);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ProgressTotal,
    ::testing::Values(RateCase { "slow_80_ms", Steps(250, 80), 499 }, RateCase { "at_25", Steps(100, 40), 100 },
                      RateCase { "at_1", Steps(8, 1000), 176 }, RateCase { "at_30", Steps(90, 33) },
                      RateCase { "mixed", Joined(Steps(50, 40), Joined(Steps(20, 1000), Steps(60, 33), 22000), 2000) }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Interrupts --------------------------------------------------------------------------------

// Record 1's payload said to lie far past the end of the data file: a damaged record, skipped.
void DamageRecordOne(const fs::path& index)
{
    std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8 + 20 + 8);   // "LUMO" and the version, record 0, record 1's time
    const int64_t past = int64_t { 1 } << 40;
    f.write(reinterpret_cast<const char*>(&past), sizeof past);
}

// A run far longer than any test of the recording cam in the folder, with an earlier cam.avi
// beside it: 2,000 pictures of their own, each to be compressed (a gap is no longer: its held
// frames cost next to nothing), none predicted from another, so that a record skipped damages
// no other. Started as `launcher` and the program, once frames have been written into the
// partial file. Standard output and error go to log. Damaged: its record 1 is skipped before the
// first frame is written.
pid_t StartLongRun(const fs::path& folder, const fs::path& log, const std::vector<std::string>& launcher = {},
                   bool damaged = false)
{
    const fs::path index = Pack(folder / "cam", H264Stream("long-intra", 2000, "keyint=1:crf=45", "320x240"),
                                Steps(2000, 40));
    std::ofstream(folder / "cam.avi") << kEarlier;
    if (damaged)
        DamageRecordOne(index);
    SpawnOptions options;
    options.env = { "LUMO2AVI_SCRIPT=" + index.string(), "LUMO2AVI_COMPRESSOR=h264" };
    options.log = log;
    options.fileSizeLimit = 256 << 20;   // should the signal not arrive
    std::vector<std::string> args = launcher;
    args.push_back(ProgramPath());
    const pid_t child = Spawn(args, options);
    if (child <= 0)
        return child;
    const std::regex writing("Converted frames : [1-9]\\d* of \\d+");
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(folder / "cam.avi.part") && std::regex_search(ReadText(log), writing))
            return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no frame written\n" << ReadText(log);
    return child;
}

struct InterruptCase {
    std::string name;
    int signal;
    bool damaged;   // a record skipped before the signal
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

// The partial file is removed; the run's closing line comes last, with its counts as they stood
// (the damaged record skipped) and 0 frames written, as the file is gone.
TEST_P(InterruptTest, RemovesThePartialFileAndEndsByTheSignalWithTheClosingLine)
{
    const InterruptCase& c = GetParam();
    const fs::path folder = CaseFolder("interrupt-" + c.name);
    const fs::path log = folder.parent_path() / (folder.filename().string() + ".log");
    const pid_t child = StartLongRun(folder, log, {}, c.damaged);
    ASSERT_GT(child, 0);
    kill(child, c.signal);
    const int status = WaitForExit(child, 60);

    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << ReadText(log);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(OnlyTheEarlierFile(folder));
    const std::vector<std::string> lines = RunLines(ReadText(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), RunSummary(0, c.damaged ? 1 : 0)) << ReadText(log);
    for (const std::string& line : lines)
        EXPECT_TRUE(IsListedLine(line)) << "not a listed line: " << line;
    fs::remove(log);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(InterruptCase { "SIGINT", SIGINT, false },
                                           InterruptCase { "SIGTERM", SIGTERM, true },
                                           InterruptCase { "SIGHUP", SIGHUP, false }),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

// Started through nohup, the run outlives the terminal: a hangup passes, a later SIGTERM ends it
// (had the hangup been taken, it would have ended the run first).
TEST(IgnoredHangupTest, LeavesTheRunGoing)
{
    const fs::path folder = CaseFolder("interrupt-nohup");
    const fs::path log = folder.parent_path() / (folder.filename().string() + ".log");
    const pid_t child = StartLongRun(folder, log, { "nohup" });
    ASSERT_GT(child, 0);
    kill(child, SIGHUP);
    kill(child, SIGTERM);
    const int status = WaitForExit(child, 60);

    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << ReadText(log);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(OnlyTheEarlierFile(folder));
    fs::remove(log);
}

} // namespace
