#pragma once
// Runs the built program in scripted mode and the Debian tools that make and inspect test
// material (ffmpeg, ffprobe) and the recording packer.
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <string>
#include <vector>

#include "tests/support/RecordTimes.h"

namespace e2e {

struct RunResult {
    int status = -1;      // exit status, or -1 when the program did not exit normally
    std::string output;   // standard output
    std::string errors;   // standard error, where Convert captured it
};

// Runs a shell command line; standard error goes to the test's own.
RunResult Shell(const std::string& command);
std::string Quote(const std::string& text);

// Converts the recordings (their *.Video.index files) in scripted mode. extra is put before
// the program on the command line (environment settings such as LUMO2AVI_DEBUG=1, which is
// unset otherwise). Standard error is captured.
// The largest file a conversion of a test may write (runs through the program are capped so).
constexpr uint64_t ConvertedFileCapBytes = uint64_t {512} << 20;

// Caps the size of files this process writes while it lives (a conversion run in the test's own
// process): a write past it fails.
class FileSizeCap {
public:
    explicit FileSizeCap(uint64_t bytes = ConvertedFileCapBytes);
    ~FileSizeCap();
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit saved {};
    void (*savedSignal)(int) = nullptr;
};

// capBytes: the largest file the run may write.
RunResult Convert(const std::vector<std::filesystem::path>& indexFiles, const std::string& compressor = "uncompressed",
                  const std::string& extra = "", uint64_t capBytes = ConvertedFileCapBytes);
// The same with LUMO2AVI_SCRIPT set to script as it stands.
RunResult ConvertScript(const std::string& script, const std::string& compressor = "uncompressed",
                        const std::string& extra = "", uint64_t capBytes = ConvertedFileCapBytes);

// The built program that runs the cases: build/bin/lumo2avi, or the one LUMO_TEST_PROGRAM names
// (lumo2avi-switched: the program built again with the codec wrappers' switches set).
std::string ProgramName();
std::string ProgramPath();

// Starts a program without a shell: in dir (when given), with the settings added to the
// environment, standard output and error into log (when given), and a file size limit in
// bytes (when not negative) that holds for the child alone.
struct SpawnOptions {
    std::filesystem::path dir;
    std::vector<std::string> env;
    std::filesystem::path log;
    long long fileSizeLimit = -1;
};
pid_t Spawn(const std::vector<std::string>& args, const SpawnOptions& options);

// Waits at most the given seconds for the child to end; its wait status, or kills it and
// returns -1.
int WaitForExit(pid_t child, int seconds);

std::string ReadText(const std::filesystem::path& file);

// The lines of a run's standard error; the run's closing line comes last.
std::vector<std::string> RunLines(const std::string& errors);
// The run's closing line, "Converting ended: <frames> frames written, <skipped> damaged
// records skipped, <concealed> damaged pictures concealed", with the given counts (a count of
// one in the singular).
std::string RunSummary(int frames, int skipped, int concealed = 0);

// An H.264 Annex B stream of a moving test pattern, made once and kept in the test-data folder.
// x264Params e.g. "keyint=1" (every picture an IDR).
std::filesystem::path H264Stream(const std::string& name, int frames, const std::string& x264Params,
                                 const std::string& size = "96x64");

// Packs the stream as base.Video.* with the given time offsets (ms) from start, its first
// pictures one a time where extra gives no --pictures; returns the index file. start is "YYYY-MM-DD hh:mm:ss[.zzz]". Steps(count, stepMs) gives a steady clock's.
std::filesystem::path Pack(const std::filesystem::path& base, const std::filesystem::path& stream,
                           const std::vector<int>& timesMs, const std::string& extra = "",
                           const std::string& start = "2024-01-01 00:00:00");
using test_times::Steps;

// A stream of ffmpeg's moving test pattern, made once and kept in the test-data folder:
// `encode` holds the encoder options and output format (e.g. "-c:v mpeg4 -bf 2 -f m4v"),
// `filter` an optional extra video filter (e.g. "negate").
std::filesystem::path FfmpegStream(const std::string& name, const std::string& extension, int frames,
                                   const std::string& encode, const std::string& size = "128x96",
                                   const std::string& filter = "");

// One of ffmpeg's encoder settings, and how the stream it makes is read back and packed.
struct Codec {
    std::string name;
    std::string extension;
    std::string encode;   // ffmpeg's encoder options and output format
    std::string input;    // ffmpeg's input format when decoding the stream
    std::string pack;     // the packer's codec
};

// The data file beside a recording's index file.
std::filesystem::path DataOf(const std::filesystem::path& index);
// Where record r's data record (its time and size, then its payload) lies in the data file, as
// its index entry says; -1 when the entry cannot be read.
int64_t RecordOffset(const std::filesystem::path& index, int r);
// The data record's time and size, before its payload.
constexpr int RecordHeaderBytes = 12;
// Record r's time set to `days` (a TDateTime) in its index entry, its data record and its frame
// header (whose time follows the frame type and flags), as a recorder whose clock said so
// writes it.
void StampTime(const std::filesystem::path& index, int r, double days);

// "2024-01-01 00:00:00" plus ms, as Pack's start.
std::string StartAt(int ms);

// Pictures [first, first + count) of the stream (in stream order) packed as one recording, a
// picture every stepMs on the stream's own clock (picture k of the stream at k x stepMs).
std::filesystem::path PackPiece(const std::filesystem::path& base, const std::filesystem::path& stream,
                                const Codec& codec, int first, int count, int stepMs = 40);

// Packed BGR pictures, rows top first.
using BgrPicture = std::vector<uint8_t>;
// A file's video decoded by ffmpeg into width x height BGR pictures in display order (an AVI
// file's frames on its 25 per second grid, a held picture on each of its frames: see
// tests/support/AviGrid.h; or a stream's pictures, each once; `input` goes before "-i", e.g.
// "-f h263").
// `filter` an optional video filter (e.g. "scale=128:96").
std::vector<BgrPicture> DecodeBgr(const std::filesystem::path& file, int width, int height,
                                  const std::string& input = "", const std::string& filter = "");
// An MJPEG stream's pictures as djpeg decodes them, split by ffmpeg: libjpeg's smooth chroma
// upsampling, as the JPEG decoder's; ffmpeg's own decode repeats chroma and differs at colour
// edges by far more than rounding (about 26 dB on a colour-bar pattern).
std::vector<BgrPicture> DjpegBgr(const std::filesystem::path& stream, int width, int height);
// For each frame the index of the picture closest to it (least sum of absolute differences):
// which picture a frame shows, also where our decoder and ffmpeg's differ by rounding.
std::vector<int> NearestPictures(const std::vector<BgrPicture>& frames, const std::vector<BgrPicture>& pictures);
// The same among the pictures within `reach` of the one `expected` names for each frame (frames
// and expected of one length): cheaper where a stream has many pictures.
std::vector<int> NearestAround(const std::vector<BgrPicture>& frames, const std::vector<BgrPicture>& pictures,
                               const std::vector<int>& expected, int reach = 3);
// The lowest PSNR of each frame against the picture `expected` names for it (frames and
// expected of one length): below about 30 dB a frame is not that picture, but one concealed or
// built on another's.
double LeastPsnr(const std::vector<BgrPicture>& frames, const std::vector<BgrPicture>& pictures,
                 const std::vector<int>& expected);
// Which picture each AVI frame shows on the 25 per second grid when the k-th picture (in
// display order) takes the k-th of the records' times (ms, ascending): a picture is shown from
// its slot (the first frame at or after its time, f x 40 ms after the first picture's), or
// from the frame after it where the picture before it took that slot, until the next
// picture's frame; the frames end with the last picture's own frame.
std::vector<int> GridPictures(const std::vector<int>& timesMs);

// The pictures of a stream in stream (decoding) order, from ffprobe: its frames come in display
// order with the position of their data. `input` as for DecodeBgr.
struct StoredPicture {
    char type;   // 'I', 'P', 'B'
    int shown;   // the place in display order
};
std::vector<StoredPicture> PicturesInStreamOrder(const std::filesystem::path& stream, const std::string& input);
// Their types alone.
std::string TypesInStreamOrder(const std::filesystem::path& stream, const std::string& input);

// For each picture of a stream in stream order, its place in display order (from ffprobe).
std::vector<int> DisplayPlaces(const std::filesystem::path& stream, const std::string& input);

// The frames of an AVI file as ffprobe decodes its video stream: the last picture's frame
// number + 1 (a held picture's frames after its first are empty chunks), -1 where a packet
// gives no picture or the frames are not on a 25 per second grid; and its frame rate.
int CountFrames(const std::filesystem::path& avi);
std::string FrameRate(const std::filesystem::path& avi);

// A fresh, empty folder for one case under the test-data folder (one of its own for each
// program, so that the same case through two programs may run side by side).
std::filesystem::path CaseFolder(const std::string& name);

// One elementary stream packed as a recording and converted: the index file, the run, and
// the AVI file the run is expected to write.
struct StreamConversion {
    std::filesystem::path index;
    RunResult run;
    std::filesystem::path avi;
};

// Packs `records` records of the stream, one every intervalMs, as <case folder>/cam (packExtra
// goes to the packer, e.g. "-c h263") and converts them with the uncompressed compressor.
// Nothing is converted when packing failed.
StreamConversion ConvertStream(const std::string& caseName, const std::filesystem::path& stream, int records,
                               int intervalMs, const std::string& packExtra);
// The same with a record for each of timesMs, at those times (ms from the default start).
StreamConversion ConvertStream(const std::string& caseName, const std::filesystem::path& stream,
                               const std::vector<int>& timesMs, const std::string& packExtra);

// Success when the recording was packed, the run exited with 0 and wrote the AVI file;
// otherwise says which step failed (with the run's output).
::testing::AssertionResult Converted(const StreamConversion& c);

} // namespace e2e
