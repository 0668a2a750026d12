#include "tests/e2e/Lumo2AviRunner.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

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

RunResult Shell(const std::string& command)
{
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer {};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RunResult Convert(const std::vector<fs::path>& indexFiles, const std::string& compressor, const std::string& extra)
{
    std::string script;
    for (const auto& f : indexFiles)
        script += f.string() + "\n";
    // LUMO2AVI_PROGRAM names another build of the program (e.g. one with a wrapper switch set).
    const char* other = std::getenv("LUMO2AVI_PROGRAM");
    const std::string program = other && *other ? std::string(other) : std::string(LUMO_BINARY_DIR) + "/bin/lumo2avi";
    return Shell("env LUMO2AVI_SCRIPT=" + Quote(script) + " LUMO2AVI_COMPRESSOR=" + Quote(compressor) + " " + extra + " "
                 + Quote(program));
}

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
        fs::rename(part, file);
    }
    return file;
}

fs::path Pack(const fs::path& base, const fs::path& stream, const std::vector<int>& timesMs, const std::string& extra,
              const std::string& start)
{
    std::string times;
    for (int t : timesMs)
        times += (times.empty() ? "" : ",") + std::to_string(t);
    const std::string packer = std::string(LUMO_BINARY_DIR) + "/bin/lumo-pack";
    Shell(Quote(packer) + " -o " + Quote(base.string()) + " --start " + Quote(start) + " --times-ms " + times + " "
          + extra + " " + Quote(stream.string()) + " >/dev/null");
    return fs::path(base.string() + ".Video.index");
}

int CountFrames(const fs::path& avi)
{
    const RunResult r = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                              "-of csv=p=0 " + Quote(avi.string()));
    try {
        return r.status == 0 ? std::stoi(r.output) : -1;
    } catch (...) {
        return -1;
    }
}

std::string FrameRate(const fs::path& avi)
{
    RunResult r = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "
                        + Quote(avi.string()));
    while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r'))
        r.output.pop_back();
    return r.output;
}

fs::path CaseFolder(const std::string& name)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "e2e" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

StreamConversion ConvertStream(const std::string& caseName, const fs::path& stream, int records, int intervalMs,
                               const std::string& packExtra)
{
    const fs::path folder = CaseFolder(caseName);
    std::vector<int> times;
    for (int i = 0; i < records; ++i)
        times.push_back(intervalMs * i);
    StreamConversion c;
    c.index = Pack(folder / "cam", stream, times, packExtra);
    c.avi = folder / "cam.avi";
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

} // namespace e2e
