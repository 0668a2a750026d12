#pragma once
// Material of the H.264 decoder tests: x264 streams made by ffmpeg from a test pattern, ffmpeg's
// decode of a stream as the reference, and runs of lumo-h264dec. Everything is cached in the
// test-data folder.
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// ffmpeg's decode of a stream as raw planes in its own format into `out`: every picture once (no
// duplicates for the frame rate) and cropped exactly, also on the left. The command line.
inline std::string FfmpegRawCommand(const std::string& stream, const std::string& pixelFormat, const std::string& out)
{
    return "ffmpeg -y -nostdin -loglevel error -threads 1 -flags unaligned -f h264 -i " + stream +
           " -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " " + out;
}

// That decode (yuv420p here), cached beside the stream.
inline std::vector<uint8_t> FfmpegRaw(const std::string& stream, const std::string& pixelFormat = "yuv420p")
{
    const std::string out = stream + ".ref." + pixelFormat + ".yuv";
    const bool made = lumo_test::MakeOnce(
        out, [&](const std::string& tmp) { return FfmpegRawCommand(stream, pixelFormat, tmp); });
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

// The process's own file beside the stream for a decode's output: test programs running side by
// side (the ThreadSanitizer build's among them) decode the same streams at the same time.
inline std::string OwnOutputFile(const std::string& stream, const std::string& what = "lumo")
{
    return stream + "." + what + std::to_string(::getpid()) + ".yuv";
}

// lumo-h264dec over a stream into `out`, which stays for the caller; extra arguments after INPUT
// OUTPUT. The result's output is left empty.
inline RunnerResult RunDecoderInto(const std::string& stream, const std::string& out, const std::string& extra = "")
{
    RunnerResult r;
    const std::string damaged = out + ".damaged";
    // A decoder that hangs is stopped (exit 124) instead of holding the test until its timeout.
    const std::string cmd = "timeout -k 5 300 " + std::string(LUMO_BINARY_DIR) + "/bin/lumo-h264dec " + stream + " " +
                            out + " --damaged " + damaged + " " + extra + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    if (status != -1 && WIFEXITED(status)) {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    }
    r.damaged = ReadNumbers(damaged);
    std::error_code ec;
    std::filesystem::remove(damaged, ec);
    return r;
}

// lumo-h264dec over a stream; extra arguments after INPUT OUTPUT.
inline RunnerResult RunDecoder(const std::string& stream, const std::string& extra = "")
{
    const std::string out = OwnOutputFile(stream);
    RunnerResult r = RunDecoderInto(stream, out, extra);
    r.output = lumo_test::ReadFile(out);
    std::error_code ec;
    std::filesystem::remove(out, ec);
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

using lumo_test::WriteFile;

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
    if (pictureBytes == 0)
        return a == b ? -1 : 0;
    // A picture at a time: a byte at a time takes seconds over the pictures of an HD stream.
    for (size_t at = 0; at < n; at += pictureBytes)
        if (std::memcmp(a.data() + at, b.data() + at, std::min(pictureBytes, n - at)) != 0)
            return static_cast<long>(at / pictureBytes);
    return a.size() == b.size() ? -1 : static_cast<long>(n / pictureBytes);
}

// A digest of each picture of a raw file, read a block at a time (the raw pictures of HD streams
// take hundreds of megabytes): 64 bits a picture, equal for equal pictures and, for pictures
// that differ, all but surely not. A last piece shorter than a picture has a digest too.
inline std::vector<uint64_t> PictureDigests(const std::string& path, size_t pictureBytes)
{
    std::vector<uint64_t> digests;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file || pictureBytes == 0)
        return digests;
    std::vector<uint8_t> block(1 << 20);
    uint64_t digest = 0;
    size_t inPicture = 0;
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), file.get())) > 0;) {
        for (size_t i = 0; i < n;) {
            if (inPicture == 0)
                digest = 0xcbf29ce484222325u; // FNV-1a's basis and prime, a word at a time
            const size_t take = std::min(n - i, pictureBytes - inPicture);
            size_t k = 0;
            for (; k + 8 <= take; k += 8) {
                uint64_t word;
                std::memcpy(&word, block.data() + i + k, 8);
                digest = (digest ^ word) * 0x100000001b3u;
            }
            for (; k < take; ++k)
                digest = (digest ^ block[i + k]) * 0x100000001b3u;
            i += take;
            inPicture += take;
            if (inPicture == pictureBytes) {
                digests.push_back(digest);
                inPicture = 0;
            }
        }
    }
    if (inPicture > 0)
        digests.push_back(digest);
    return digests;
}

// ffmpeg's decode of a stream (as FfmpegRaw) as picture digests, cached beside the stream in a
// small file; the raw pictures are not kept.
inline std::vector<uint64_t> FfmpegDigests(const std::string& stream, const std::string& pixelFormat,
                                           size_t pictureBytes)
{
    const std::string cached = stream + ".ref." + pixelFormat + "." + std::to_string(pictureBytes) + ".digests";
    std::vector<uint64_t> digests;
    if (std::FILE* f = std::fopen(cached.c_str(), "r")) {
        for (unsigned long long d; std::fscanf(f, "%llx", &d) == 1;)
            digests.push_back(d);
        std::fclose(f);
        if (!digests.empty())
            return digests;
    }
    const std::string raw = OwnOutputFile(stream, "ref");
    if (lumo_test::RunQuiet(FfmpegRawCommand(stream, pixelFormat, raw)))
        digests = PictureDigests(raw, pictureBytes);
    std::error_code ec;
    std::filesystem::remove(raw, ec);
    // Written whole, then put in place in one step: a test beside this one may read it meanwhile.
    const std::string tmp = cached + ".tmp" + std::to_string(::getpid());
    if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
        bool ok = true;
        for (const uint64_t d : digests)
            ok = std::fprintf(f, "%016llx\n", static_cast<unsigned long long>(d)) > 0 && ok;
        ok = std::fclose(f) == 0 && ok;
        if (ok && !digests.empty())
            std::filesystem::rename(tmp, cached, ec);
        std::filesystem::remove(tmp, ec);
    }
    return digests;
}

// The first place at which two lists of picture digests differ (or where the shorter ends), or -1.
inline long FirstDifferentPicture(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
{
    const auto differ = std::mismatch(a.begin(), a.begin() + static_cast<long>(std::min(a.size(), b.size())), b.begin());
    const auto at = static_cast<long>(differ.first - a.begin());
    return at == static_cast<long>(a.size()) && a.size() == b.size() ? -1 : at;
}

// The same for 8-bit 4:2:0 pictures of width x height.
inline long FirstDifferentPicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height)
{
    return FirstDifferentPicture(a, b, static_cast<size_t>(width) * height * 3 / 2);
}

} // namespace h264_test
