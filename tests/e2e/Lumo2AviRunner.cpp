/*
 * Drives the converter, lumo-pack, ffmpeg, ffprobe and djpeg as child processes and turns what
 * they leave behind into values a test can compare. A test makes or finds a stream, packs it into
 * a recording, hands the index path to the converter, then decodes the AVI and matches its frames
 * with the stream's own decoded pictures. The steps pass their results on as files, so a folder
 * must be emptied before it is packed into. Most tool failures are not thrown but show as a
 * missing file, an empty list, a short list or -1, which the caller has to check.
 */
#include "tests/e2e/Lumo2AviRunner.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/AviGrid.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace e2e {

// Inside single quotes the shell leaves every character alone except the quote itself, so that one
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Collects standard output only; standard error goes wherever the test's own goes unless the
// command redirects it. The status is -1 when the shell did not exit by itself, for example when a
// signal ended it.
RunResult Shell(const std::string& command)
{
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer {};
    size_t n;
    // Read to the end before pclose: a child with more output than the pipe holds would otherwise
    // be cut off while writing.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// An unset and an empty variable both mean lumo2avi. CaseFolder uses the name too, so another
// program's results are kept apart.
std::string ProgramName()
{
    const char* name = std::getenv("LUMO_TEST_PROGRAM");
    return name && *name ? name : "lumo2avi";
}

std::string ProgramPath() { return (fs::path(LUMO_BINARY_DIR) / "bin" / ProgramName()).string(); }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Blank lines stay as empty strings, and a last line without a line end still counts; empty text
// gives no lines at all.
std::vector<std::string> RunLines(const std::string& errors)
{
    std::vector<std::string> lines;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Only a count of one is singular: (1, 0, 2) gives "1 frame written, 0 damaged records skipped, 2
// damaged pictures concealed". The text has no line end, so it also matches a closing line that
// goes on with further counts.
std::string RunSummary(int frames, int skipped, int concealed)
{
    const auto counted = [](int n, const std::string& noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    return "Converting ended: " + counted(frames, "frame") + " written, " + counted(skipped, "damaged record") +
           " skipped, " + counted(concealed, "damaged picture") + " concealed";
}

// The script and compressor are quoted, but extra goes in as it is, between env's assignments and
// the program. It can therefore hold more assignments or a command to run the program under, such
// as "taskset -c 0"; a value in it with blanks needs its own quotes.
RunResult ConvertScript(const std::string& script, const std::string& compressor, const std::string& extra,
                        uint64_t capBytes)
{
    // The process id keeps parallel test processes apart and the counter keeps the runs within one
    // process apart, so no run reads another's standard error.
    static std::atomic<int> runs { 0 };
    const fs::path errors =
        fs::path(LUMO_TEST_DATA_DIR) / ("stderr." + std::to_string(getpid()) + "." + std::to_string(++runs));
    // A run gone wrong (a time that stretches a recording) stops at the cap, not at a full disk.
    // Debug lines only where the case asks for them (extra).
    RunResult r = Shell("ulimit -f " + std::to_string(capBytes / 1024) + "; env -u LUMO2AVI_DEBUG LUMO2AVI_SCRIPT=" + Quote(script) + " LUMO2AVI_COMPRESSOR=" + Quote(compressor) + " " + extra
                        + " " + Quote(ProgramPath()) + " 2>" + Quote(errors.string()));
    r.errors = ReadText(errors);
    fs::remove(errors);
    return r;
}

// Lowers only the soft limit and keeps the hard one, because an unprivileged process could not
// raise a lowered hard limit again in the destructor. The cap holds for the whole test process,
// and children started meanwhile inherit it.
FileSizeCap::FileSizeCap(uint64_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit limit {static_cast<rlim_t>(bytes), saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A write past the cap then fails instead of ending the process.
    savedSignal = signal(SIGXFSZ, SIG_IGN);
}

FileSizeCap::~FileSizeCap()
{
    // The limit goes back before the signal's handling; the other way round, a write past the cap
    // in between could end the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedSignal);
}

RunResult Convert(const std::vector<fs::path>& indexFiles, const std::string& compressor, const std::string& extra,
                  uint64_t capBytes)
{
    std::string script;
    for (const auto& f : indexFiles)
        script += f.string() + "\n";
    return ConvertScript(script, compressor, extra, capBytes);
}

// Returns as soon as the child is forked, so the caller must reap it, as WaitForExit does. The
// args need at least the program's name, which is looked up in PATH when it has no slash. Exit
// code 127 means the folder could not be entered or the program not started, as in a shell.
pid_t Spawn(const std::vector<std::string>& args, const SpawnOptions& options)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The folder is changed first, so a relative log path or program path is taken from the
        // new folder, not from the test's.
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
            _exit(127);
        if (!options.log.empty()) {
            const int fd = open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
        }
        for (const auto& e : options.env)
            putenv(strdup(e.c_str()));
        // Zero is a real limit, and only a negative value leaves the size free. The hard limit is
        // lowered as well, so the program cannot raise it again. The log file counts under it too.
        if (options.fileSizeLimit >= 0) {
            const rlimit limit { static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit) };
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer. The others point into args,
        // which lives until exec.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit, not exit: the forked copy must not run the test process's exit handlers or flush
        // its buffered output a second time.
        _exit(127);
    }
    return pid;
}

// Looks every 50 ms, 20 times a second, so 2 seconds are 40 looks. The result is the raw wait
// status, to be taken apart with WIFEXITED and WEXITSTATUS: exit code 1 comes back as 256 on
// Linux. After the time is up the child is killed and reaped, and the result is -1.
int WaitForExit(pid_t child, int seconds)
{
    int status = 0;
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(50000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The file is kept and found again by name alone: a call with a known name gets the existing
// stream whatever its other arguments say. Each set of frames, parameters and size therefore needs
// its own name.
fs::path H264Stream(const std::string& name, int frames, const std::string& x264Params, const std::string& size)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "e2e-streams";
    fs::create_directories(folder);
    const fs::path file = folder / (name + ".h264");
    if (!fs::exists(file)) {
        // Tests run in parallel: each makes its own copy and the first rename wins.
        const fs::path part = folder / (name + "." + std::to_string(getpid()) + ".part.h264");
        Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v "
              + std::to_string(frames) + " -c:v libx264 -pix_fmt yuv420p -x264-params "
              + Quote("bframes=0:scenecut=0:" + x264Params) + " " + Quote(part.string()));
        // Renaming within one folder puts the finished file in place in one step, so another test
        // never finds a half-written stream. It throws when ffmpeg wrote no file.
        fs::rename(part, file);
    }
    return file;
}

// The shell's status is dropped and the index path returned either way, so callers check that the
// file exists. Times {0, 40, 80} become "0,40,80" with " --pictures 0:3"; a caller that passes its
// own --pictures must give as many times as it picks pictures.
fs::path Pack(const fs::path& base, const fs::path& stream, const std::vector<int>& timesMs, const std::string& extra,
              const std::string& start)
{
    std::string times;
    for (int t : timesMs)
        times += (times.empty() ? "" : ",") + std::to_string(t);
    const std::string packer = (fs::path(LUMO_BINARY_DIR) / "bin" / "lumo-pack").string();
    // As many pictures as times, unless told which: lumo-pack takes one time a picture.
    const std::string pictures =
        extra.find("--pictures") == std::string::npos ? " --pictures 0:" + std::to_string(timesMs.size()) : "";
    Shell(Quote(packer) + " -o " + Quote(base.string()) + " --start " + Quote(start) + " --times-ms " + times + pictures
          + " " + extra + " " + Quote(stream.string()) + " >/dev/null");
    return fs::path(base.string() + ".Video.index");
}

fs::path FfmpegStream(const std::string& name, const std::string& extension, int frames, const std::string& encode,
                      const std::string& size, const std::string& filter)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "e2e-streams";
    fs::create_directories(folder);
    const fs::path file = folder / (name + "." + extension);
    if (!fs::exists(file)) {
        // Tests run in parallel: each makes its own copy and the first rename wins.
        const fs::path part = folder / (name + "." + std::to_string(getpid()) + ".part." + extension);
        Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v "
              + std::to_string(frames) + (filter.empty() ? "" : " -vf " + Quote(filter)) + " " + encode + " "
              + Quote(part.string()));
        // With no file from ffmpeg the rename is left out, and the caller gets a path that does
        // not exist instead of an exception.
        if (fs::exists(part))
            fs::rename(part, file);
    }
    return file;
}

// The raw output has no picture borders, so width and height must be those ffmpeg writes, after
// any filter; wrong ones cut the bytes in the wrong places. The raw file lies beside the input,
// whose folder must be writable. A failed decode gives an empty list.
std::vector<BgrPicture> DecodeBgr(const fs::path& file, int width, int height, const std::string& input,
                                  const std::string& filter)
{
    std::vector<BgrPicture> pictures;
    const fs::path raw = file.string() + "." + std::to_string(getpid()) + ".bgr";
    // A stream's pictures each once, whatever time stamps ffmpeg guesses for them.
    const std::string output = file.extension() == ".avi" ? lumo_test::AviGridOptions(filter)
                               : filter.empty()           ? std::string("-fps_mode passthrough")
                                                          : "-fps_mode passthrough -vf " + Quote(filter);
    if (Shell("ffmpeg -nostdin -v error -y -threads 1 " + input + " -i " + Quote(file.string()) + " " + output
              + " -f rawvideo -pix_fmt bgr24 " + Quote(raw.string())).status != 0)
        return pictures;
    std::ifstream in(raw, std::ios::binary);
    const size_t n = static_cast<size_t>(width) * height * 3;
    BgrPicture picture(n);
    // A 176 by 144 picture is 76032 bytes. A shorter rest at the end fails the read and is
    // dropped. Without the check of n, reads of no bytes would succeed forever.
    while (n && in.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(n)))
        pictures.push_back(picture);
    fs::remove(raw);
    return pictures;
}

// ffmpeg only splits the stream into its JPEG files (-c copy); djpeg does the decoding, and
// DecodeBgr then just reads the PPM's pixels. Any failure ends the loop, so the list may be short
// and its length has to be checked.
std::vector<BgrPicture> DjpegBgr(const fs::path& stream, int width, int height)
{
    std::vector<BgrPicture> pictures;
    const fs::path folder = fs::temp_directory_path() / ("lumo-djpeg-" + std::to_string(getpid()) + "-" + stream.stem().string());
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (Shell("ffmpeg -nostdin -v error -y -f mjpeg -i " + Quote(stream.string()) + " -c copy -f image2 "
              + Quote((folder / "%06d.jpg").string())).status == 0) {
        // ffmpeg numbers the files from 000001, and the first number without a file is the end.
        for (int k = 1;; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "%06d", k);
            const fs::path jpeg = folder / (std::string(name) + ".jpg");
            if (!fs::exists(jpeg))
                break;
            const fs::path ppm = folder / (std::string(name) + ".ppm");
            if (Shell("djpeg -ppm -outfile " + Quote(ppm.string()) + " " + Quote(jpeg.string())).status != 0)
                break;
            const std::vector<BgrPicture> one = DecodeBgr(ppm, width, height);
            if (one.size() != 1)
                break;
            pictures.push_back(one.front());
        }
    }
    fs::remove_all(folder);
    return pictures;
}

// For times within one day, since the hours are not carried into the date: 3723004 ms gives
// "2024-01-01 01:02:03.004".
std::string StartAt(int ms)
{
    char text[40];
    std::snprintf(text, sizeof text, "2024-01-01 %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

// The times within each piece depend only on count and step, so the start carries the piece's
// place: from picture 50 at 40 ms a picture it starts at 2000 ms, 00:00:02.000. Pieces of one
// stream thus lie on one common clock.
fs::path PackPiece(const fs::path& base, const fs::path& stream, const Codec& codec, int first, int count, int stepMs)
{
    return Pack(base, stream, Steps(count, stepMs),
                "-c " + codec.pack + " --pictures " + std::to_string(first) + ":" + std::to_string(count),
                StartAt(first * stepMs));
}

// ffprobe lists frames as they are shown, so a frame's place in the list is its display place, and
// sorting by byte position brings back the stored order. Pictures stored I P B B and shown I B B P
// come out with shown 0, 3, 1, 2. A line without a numeric position is passed over and takes no
// place.
std::vector<StoredPicture> PicturesInStreamOrder(const fs::path& stream, const std::string& input)
{
    const RunResult r = Shell("ffprobe -v error " + input + " -i " + Quote(stream.string())
                              + " -show_entries frame=pkt_pos,pict_type -of csv=p=0");
    std::vector<std::pair<long long, StoredPicture>> frames;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        long long pos = 0;
        char type = 0;
        if (std::sscanf(line.c_str(), "%lld,%c", &pos, &type) == 2)
            frames.push_back({pos, {type, static_cast<int>(frames.size())}});
    }
    std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StoredPicture> pictures;
    for (const auto& f : frames)
        pictures.push_back(f.second);
    return pictures;
}

std::string TypesInStreamOrder(const fs::path& stream, const std::string& input)
{
    std::string types;
    for (const StoredPicture& p : PicturesInStreamOrder(stream, input))
        types += p.type;
    return types;
}

// Indexed by stored place and giving the display place, not the other way round.
std::vector<int> DisplayPlaces(const fs::path& stream, const std::string& input)
{
    std::vector<int> places;
    for (const StoredPicture& p : PicturesInStreamOrder(stream, input))
        places.push_back(p.shown);
    return places;
}

namespace {

// The index of the picture among [from, to) closest to the frame (least sum of absolute
// differences); -1 where none is of its size.
int Nearest(const BgrPicture& f, const std::vector<BgrPicture>& pictures, size_t from, size_t to)
{
    int best = -1;
    uint64_t bestSum = UINT64_MAX;
    for (size_t k = from; k < to && k < pictures.size(); ++k) {
        if (pictures[k].size() != f.size())
            continue;
        uint64_t sum = 0;
        for (size_t i = 0; i < f.size(); ++i)
            sum += static_cast<uint64_t>(std::abs(int(f[i]) - int(pictures[k][i])));
        // Strictly less, so of equally close pictures the earliest wins.
        if (sum < bestSum)
            bestSum = sum, best = static_cast<int>(k);
    }
    return best;
}

} // namespace

std::vector<int> NearestPictures(const std::vector<BgrPicture>& frames, const std::vector<BgrPicture>& pictures)
{
    std::vector<int> nearest;
    for (const BgrPicture& f : frames) {
        // A picture held over many frames is looked up once.
        if (!nearest.empty() && f == frames[nearest.size() - 1]) {
            nearest.push_back(nearest.back());
            continue;
        }
        nearest.push_back(Nearest(f, pictures, 0, pictures.size()));
    }
    return nearest;
}

// Searches only from expected - reach to expected + reach, so a lookalike picture far off cannot
// win. With expected 2 and reach 3 that is pictures 0 to 5; Nearest cuts the range at the list's
// end. The result is as long as the shorter of frames and expected.
std::vector<int> NearestAround(const std::vector<BgrPicture>& frames, const std::vector<BgrPicture>& pictures,
                               const std::vector<int>& expected, int reach)
{
    std::vector<int> nearest;
    for (size_t f = 0; f < frames.size() && f < expected.size(); ++f) {
        const int e = expected[f];
        nearest.push_back(Nearest(frames[f], pictures, static_cast<size_t>(std::max(0, e - reach)),
                                  static_cast<size_t>(e + reach + 1)));
    }
    return nearest;
}

// Gives, for each AVI frame at 25 per second, the index of the picture it shows. Times {0, 10, 30,
// 35} have slots 0, 1, 1, 1: picture 2 moves on to frame 2, and picture 3 would come later still,
// so it replaces picture 2 there, giving {0, 1, 3}.
std::vector<int> GridPictures(const std::vector<int>& timesMs)
{
    auto slot = [&](size_t k) {
        const int ms = timesMs[k] - timesMs[0];
        // Rounds up: 40 ms is frame 1, 41 ms is frame 2. A time before the first picture's counts
        // as frame 0.
        return ms <= 0 ? 0 : (ms + 39) / 40;   // the first frame at or after the time
    };
    // Each picture from its slot, or one frame later where the picture before it took that
    // slot; one that would come later still takes the frame of the picture before it.
    std::vector<int> shown;
    for (size_t k = 0; k < timesMs.size(); ++k) {
        const int last = static_cast<int>(shown.size()) - 1;   // the frame the picture before begins on
        int first = k == 0 ? 0 : slot(k);
        if (k > 0 && first == last)
            ++first;
        // Never before the frame on which the previous picture begins, so pictures stay in their
        // order even where a time runs back.
        first = std::max(first, std::max(last, 0));
        // A gap repeats the picture before it: times {0, 120} give {0, 0, 0, 1}. The first picture
        // has first 0, so back() is not called on an empty list.
        while (static_cast<int>(shown.size()) < first)
            shown.push_back(shown.back());
        if (static_cast<int>(shown.size()) == first)
            shown.push_back(static_cast<int>(k));
        else
            shown[static_cast<size_t>(first)] = static_cast<int>(k);
    }
    return shown;
}

// With nothing to compare the result stays 1000, which passes any lower bound, so callers check
// the frame count first. An expected index of -1, as Nearest gives for no match, makes at() throw.
// Each frame must be at least as large as its picture.
double LeastPsnr(const std::vector<BgrPicture>& frames, const std::vector<BgrPicture>& pictures,
                 const std::vector<int>& expected)
{
    double least = 1000;
    for (size_t f = 0; f < frames.size() && f < expected.size(); ++f) {
        const BgrPicture& p = pictures.at(static_cast<size_t>(expected[f]));
        least = std::min(least, lumo_test::Psnr(frames[f].data(), p.data(), p.size()));
    }
    return least;
}

// The count is the last picture's frame number plus one, so held frames are included: pictures at
// 0, 1 and 5 make 6 frames. This holds only where one tick is one frame, hence the check for a
// time base of 1/25. Anything doubtful gives -1.
int CountFrames(const fs::path& avi)
{
    // Each picture decoded with its frame number (its time, as ffmpeg takes it: H.264 in AVI has
    // decoding times only): a picture held over frames is stored once, the frames after it as
    // empty chunks, which give none. The file ends with its last picture.
    const RunResult r = Shell("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                              "stream=nb_read_packets,time_base:frame=best_effort_timestamp -of default=nw=1 " + Quote(avi.string()));
    if (r.status != 0)
        return -1;
    std::istringstream lines(r.output);
    // last starts at -1 so that a first time of 0 counts as ascending.
    long long pictures = 0, last = -1, packets = -1;
    std::string line;
    bool ordered = true, grid = false;
    while (std::getline(lines, line)) {
        long long value = 0;
        if (std::sscanf(line.c_str(), "best_effort_timestamp=%lld", &value) == 1) {
            ordered = ordered && value > last;
            last = value;
            ++pictures;
        } else if (std::sscanf(line.c_str(), "nb_read_packets=%lld", &value) == 1) {
            packets = value;
        } else if (line == "time_base=1/25") {
            grid = true;
        }
    }
    // A packet that gave no picture, or frames out of order, is no count of frames.
    if (!grid || !ordered || pictures == 0 || pictures != packets || last >= INT_MAX)
        return -1;
    return static_cast<int>(last + 1);
}

// The rate is ffprobe's fraction, such as 25/1, not a decimal number; it is empty when ffprobe
// prints nothing.
std::string FrameRate(const fs::path& avi)
{
    RunResult r = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "
                        + Quote(avi.string()));
    while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r'))
        r.output.pop_back();
    return r.output;
}

// Deletes whatever an earlier run left under this name, so call it once for a case, before
// packing, and give each case its own name. Programs other than lumo2avi get a subfolder, so the
// same case run for two programs does not wipe the other's files.
fs::path CaseFolder(const std::string& name)
{
    fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "e2e";
    if (ProgramName() != "lumo2avi")
        folder /= ProgramName();
    folder /= name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

StreamConversion ConvertStream(const std::string& caseName, const fs::path& stream, int records, int intervalMs,
                               const std::string& packExtra)
{
    return ConvertStream(caseName, stream, Steps(records, intervalMs), packExtra);
}

StreamConversion ConvertStream(const std::string& caseName, const fs::path& stream, const std::vector<int>& times,
                               const std::string& packExtra)
{
    const fs::path folder = CaseFolder(caseName);
    StreamConversion c;
    c.index = Pack(folder / "cam", stream, times, packExtra);
    c.avi = folder / "cam.avi";
    // Without an index nothing is run and c.run keeps its initial values; Converted looks at the
    // index first, so it reports the packing and not a run that never took place.
    if (fs::exists(c.index))
        c.run = Convert({c.index});
    return c;
}

::testing::AssertionResult Converted(const StreamConversion& c)
{
    if (!fs::exists(c.index))
        return ::testing::AssertionFailure() << "packing failed: no " << c.index;
    if (c.run.status != 0)
        return ::testing::AssertionFailure() << "exit status " << c.run.status << "\n" << c.run.output;
    if (!fs::exists(c.avi))
        return ::testing::AssertionFailure() << "no " << c.avi;
    return ::testing::AssertionSuccess();
}

// Swaps the last five characters without looking at them: cam.Video.index becomes cam.Video.data.
// The path must end in "index".
fs::path DataOf(const fs::path& index)
{
    std::string data = index.string();
    data.replace(data.size() - std::string("index").size(), std::string::npos, "data");
    return data;
}

namespace {
constexpr int kIndexHeader = 8, kEntry = 20;   // "LUMO" + version; time, offset, size
}

// The offset follows the entry's 8-byte time: for record 2 it is read at 8 + 2 * 20 + 8 = 56. A
// missing file or a record past the end gives -1. The bytes are taken in the machine's own order.
int64_t RecordOffset(const fs::path& index, int r)
{
    int64_t offset = -1;
    std::ifstream in(index, std::ios::binary);
    in.seekg(kIndexHeader + int64_t {r} * kEntry + 8);
    in.read(reinterpret_cast<char*>(&offset), sizeof offset);
    return in ? offset : -1;
}

// A record's time stands in three places, once in the index entry and twice in the data file, and
// all three are changed together so that they agree. The record must be one the index holds.
void StampTime(const fs::path& index, int r, double days)
{
    const int64_t offset = RecordOffset(index, r);
    // Opened for reading as well as writing, because writing alone would empty the file.
    std::fstream i(index, std::ios::in | std::ios::out | std::ios::binary);
    i.seekp(kIndexHeader + int64_t {r} * kEntry);
    i.write(reinterpret_cast<const char*>(&days), sizeof days);
    std::fstream d(DataOf(index), std::ios::in | std::ios::out | std::ios::binary);
    for (const int64_t at : {offset, offset + RecordHeaderBytes + 4}) {
        d.seekp(at);
        d.write(reinterpret_cast<const char*>(&days), sizeof days);
    }
}

} // namespace e2e
