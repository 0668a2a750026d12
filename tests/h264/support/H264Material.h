#pragma once
// Material of the H.264 decoder tests: x264 streams made by ffmpeg from a test pattern, ffmpeg's
// decode of a stream as the reference, and runs of lumo-h264dec. Everything is cached in the
// test-data folder.
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

namespace h264_test {

inline std::string Dir() { return lumo_test::DataDir("h264"); }

// <name>.264: `frames` pictures of a lavfi source (ffmpeg's testsrc2 unless another is given, with
// its own options, e.g. "life=seed=4") at width x height, through the lavfi filter when given
// (e.g. a fade), through libx264 with the given ffmpeg options; empty on failure.
inline std::string MakeX264Stream(const std::string& name, int width, int height, int frames,
                                  const std::string& options, const std::string& filter = "",
                                  const std::string& source = "testsrc2")
{
    const std::string path = Dir() + "/" + name + ".264";
    const char joint = source.find('=') == std::string::npos ? '=' : ':';
    const bool made = lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -f lavfi -i " + source + joint + "size=" + std::to_string(width) +
               "x" + std::to_string(height) + ":rate=25" + (filter.empty() ? "" : "," + filter) + " -frames:v " +
               std::to_string(frames) + " -c:v libx264 " + options + " -f h264 " + tmp;
    });
    return made ? path : std::string();
}

// ffmpeg's decode of a stream as raw planes in its own format (yuv420p here), cached beside it:
// every picture once (no duplicates for the frame rate) and cropped exactly, also on the left.
inline std::vector<uint8_t> FfmpegRaw(const std::string& stream, const std::string& pixelFormat = "yuv420p")
{
    const std::string out = stream + ".ref." + pixelFormat + ".yuv";
    const bool made = lumo_test::MakeOnce(out, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -threads 1 -flags unaligned -f h264 -i " + stream +
               " -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " " + tmp;
    });
    return made ? lumo_test::ReadFile(out) : std::vector<uint8_t>{};
}

struct RunnerResult {
    bool exited = false;   // ended normally (no signal)
    int exitCode = -1;
    std::vector<uint8_t> output;
    std::vector<int> damaged; // the pictures the decoder marked as damaged (from 0, output order)
};

// The numbers a file holds, one a line.
inline std::vector<int> ReadNumbers(const std::string& path)
{
    std::vector<int> numbers;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        for (int n; std::fscanf(f, "%d", &n) == 1;)
            numbers.push_back(n);
        std::fclose(f);
    }
    return numbers;
}

// lumo-h264dec over a stream; extra arguments after INPUT OUTPUT.
inline RunnerResult RunDecoder(const std::string& stream, const std::string& extra = "")
{
    RunnerResult r;
    // The process's own output file: test programs running side by side (the ThreadSanitizer
    // build's among them) decode the same streams at the same time.
    const std::string out = stream + ".lumo" + std::to_string(::getpid()) + ".yuv";
    const std::string damaged = out + ".damaged";
    // A decoder that hangs is stopped (exit 124) instead of holding the test until its timeout.
    const std::string cmd = "timeout -k 5 300 " + std::string(LUMO_BINARY_DIR) + "/bin/lumo-h264dec " + stream + " " +
                            out + " --damaged " + damaged + " " + extra + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    if (status != -1 && WIFEXITED(status)) {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    }
    r.output = lumo_test::ReadFile(out);
    r.damaged = ReadNumbers(damaged);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::filesystem::remove(damaged, ec);
    return r;
}

// lumo-h264dec at 1, 2, 4 and 8 threads: the one-thread result when every run ends the same way
// with the same bytes; otherwise a result marked as not ended (exitCode -2), which fails the
// caller's checks.
inline RunnerResult RunDecoderAtEveryThreadCount(const std::string& stream)
{
    RunnerResult first = RunDecoder(stream, "--threads 1");
    for (const char* threads : {"2", "4", "8"}) {
        const RunnerResult r = RunDecoder(stream, std::string("--threads ") + threads);
        if (!r.exited || r.exitCode != first.exitCode || r.output != first.output) {
            first.exited = false;
            first.exitCode = -2;
        }
    }
    return first;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Bytes of one width x height picture in a planar format as ffmpeg names it: 4:4:4, 4:2:2,
// 4:2:0 or grey, 8 bits or (more bits, a name ending in "le") 16-bit words.
inline size_t PictureBytes(int width, int height, const std::string& format)
{
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t samples = format.rfind("yuv444p", 0) == 0   ? 3 * luma
                           : format.rfind("yuv422p", 0) == 0 ? 2 * luma
                           : format.rfind("gray", 0) == 0    ? luma
                                                             : luma * 3 / 2;
    const bool words = format.size() > 2 && format.compare(format.size() - 2, 2, "le") == 0;
    return words ? 2 * samples : samples;
}

// First picture (of the given byte size) at which two raw outputs differ, or -1.
inline long FirstDifferentPicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t pictureBytes)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i / pictureBytes);
    return a.size() == b.size() ? -1 : static_cast<long>(n / pictureBytes);
}

// The same for 8-bit 4:2:0 pictures of width x height.
inline long FirstDifferentPicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height)
{
    return FirstDifferentPicture(a, b, static_cast<size_t>(width) * height * 3 / 2);
}

} // namespace h264_test
