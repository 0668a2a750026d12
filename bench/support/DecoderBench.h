#pragma once
// Shared by the video decoder benchmarks: streams made once by ffmpeg in the test-data folder,
// libavcodec's decoder on one thread as the reference, and the figures every run reports.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/support/TestFiles.h"
#include "umc/core/VideoData.h"

namespace bench_support {

// <test data>/<area>/<stem>-<key>.<ext>, made once by "ffmpeg <args> <file>"; its bytes, empty
// when ffmpeg failed. The key is a digest of the arguments, so a stream made with other options
// is never taken for this one.
inline std::vector<uint8_t> CachedStream(const std::string& area, const std::string& file, const std::string& args)
{
    uint64_t key = 14695981039346656037ull; // FNV-1a
    for (const char c : args)
        key = (key ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
    const size_t dot = file.rfind('.');
    const std::string keyed = file.substr(0, dot) + "-" + hex + (dot == std::string::npos ? "" : file.substr(dot));
    const std::string path = lumo_test::DataDir(area) + "/" + keyed;
    const bool made = lumo_test::MakeOnce(
        path, [&](const std::string& tmp) { return "ffmpeg -y -nostdin -loglevel error " + args + " " + tmp; });
    return made ? lumo_test::ReadFile(path) : std::vector<uint8_t>{};
}

// libavcodec's decoder for one codec on one thread, for the life of the object.
class LibavcodecDecoder {
public:
    explicit LibavcodecDecoder(AVCodecID id)
    {
        const AVCodec* codec = avcodec_find_decoder(id);
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->thread_count = 1;
        open_ = avcodec_open2(ctx_, codec, nullptr) >= 0;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~LibavcodecDecoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&ctx_);
    }
    LibavcodecDecoder(const LibavcodecDecoder&) = delete;
    LibavcodecDecoder& operator=(const LibavcodecDecoder&) = delete;

    bool Open() const { return open_; }
    AVCodecContext* Context() { return ctx_; }

    // Sends one packet (its buffer padded as libavcodec asks) and returns the pictures it let out.
    int Send(uint8_t* data, int size)
    {
        packet_->data = data;
        packet_->size = size;
        avcodec_send_packet(ctx_, packet_);
        return Drain();
    }
    // Ends the stream and returns the pictures still held.
    int Flush()
    {
        avcodec_send_packet(ctx_, nullptr);
        return Drain();
    }

private:
    int Drain()
    {
        int pictures = 0;
        while (avcodec_receive_frame(ctx_, frame_) == 0)
            ++pictures;
        return pictures;
    }

    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool open_ = false;
};

// A whole elementary stream (followed by libavcodec's zeroed padding) cut into packets by
// libavcodec's parser and decoded on one thread; returns the pictures let out.
inline int DecodeWithParser(AVCodecID id, const uint8_t* stream, size_t size)
{
    LibavcodecDecoder decoder(id);
    AVCodecContext* ctx = decoder.Context();
    AVCodecParserContext* parser = av_parser_init(id);
    uint8_t* data = nullptr;
    int length = 0;
    int pictures = 0;
    const uint8_t* p = stream;
    size_t left = size;
    while (left > 0) {
        const int used = av_parser_parse2(parser, ctx, &data, &length, p, static_cast<int>(left), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        p += used;
        left -= static_cast<size_t>(used);
        if (length)
            pictures += decoder.Send(data, length);
    }
    av_parser_parse2(parser, ctx, &data, &length, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (length)
        pictures += decoder.Send(data, length);
    pictures += decoder.Flush();
    av_parser_close(parser);
    return pictures;
}

// Pictures per run, and pictures per second over the runs.
inline void ReportPictures(benchmark::State& state, int pictures)
{
    state.counters["pictures"] = pictures;
    state.SetItemsProcessed(state.iterations() * pictures);
}

// Folds the samples of a picture into a digest (FNV-1a): a change meant to leave our pictures
// as they were can be checked on the benchmark material.
inline void FoldPicture(const UMC::VideoData& picture, uint64_t& digest)
{
    for (int i = 0; i < picture.GetNumPlanes(); ++i) {
        const UMC::PlaneInfo* plane = picture.Plane(i);
        if (!plane || !plane->pointer)
            continue;
        const size_t rowBytes = static_cast<size_t>(plane->width) * plane->samples * plane->sampleSize;
        for (int y = 0; y < plane->height; ++y)
            for (size_t x = 0; x < rowBytes; ++x)
                digest = (digest ^ plane->pointer[y * plane->pitch + x]) * 1099511628211ull;
    }
}

// One row of a decoder benchmark: a whole decode of the same material by our decoder and by
// libavcodec's; each returns the number of pictures it let out (0 when the material is missing).
// digest decodes with ours and returns the digest of its pictures. Every decode makes its own
// decoder; `program` marks the row decoded as the program decodes a recording (one decoder for
// hundreds of pictures, made once per conversion run), whose figure is the one its users see.
struct Row {
    std::string name;
    std::function<int()> ours;
    std::function<int()> libavcodec;
    std::function<uint64_t()> digest;
    bool program = false;
};

// Each side's decodes go through its own function, so that profiles (callgrind's inclusive
// counts) tell the two apart.
[[gnu::noinline]] inline int OursSide(const std::function<int()>& decode) { return decode(); }
[[gnu::noinline]] inline int LibavcodecSide(const std::function<int()>& decode) { return decode(); }

// CPU time of the calling thread in seconds: time the scheduler gives to other processes on a
// shared machine is not counted.
inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Minor page faults of the calling thread so far: memory freshly taken from the system.
inline long ThreadPageFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Ours against libavcodec's, side by side on each row: one warm-up decode each, then `rounds`
// rounds of one decode each, the side going first alternating from round to round; the medians
// of the thread CPU times and their ratio are printed. So the ratio depends neither on the order
// of the runs nor on what ran before (the other side has just run with the same material), and
// a busy machine only widens the spread.
inline void PrintRatios(const std::vector<Row>& rows, int rounds, double target, const std::string& only)
{
    std::printf("\nours / libavcodec, side by side (median thread CPU time of %d interleaved decodes each; "
                "target <= %.1f;\n a decoder of its own for each decode; the program's case is one decoder for "
                "a whole recording, the figure the program's users see):\n",
                rounds, target);
    for (const Row& row : rows) {
        if (!only.empty() && row.name.find(only) == std::string::npos)
            continue;
        const int ours = row.ours(); // the warm-up, which also makes or reads the material
        const int theirs = row.libavcodec();
        if (ours == 0 || theirs == 0) {
            std::printf("  %-26s no material (ours %d, libavcodec %d pictures)\n", row.name.c_str(), ours, theirs);
            continue;
        }
        std::vector<double> a, b;
        long faultsA = 0, faultsB = 0;
        for (int i = 0; i < rounds; ++i) {
            const auto time = [](int (*side)(const std::function<int()>&), const std::function<int()>& decode,
                                 std::vector<double>& into, long& faults) {
                const long faultsBefore = ThreadPageFaults();
                const double start = ThreadSeconds();
                benchmark::DoNotOptimize(side(decode));
                into.push_back(ThreadSeconds() - start);
                faults += ThreadPageFaults() - faultsBefore;
            };
            if (i % 2 == 0) {
                time(OursSide, row.ours, a, faultsA);
                time(LibavcodecSide, row.libavcodec, b, faultsB);
            } else {
                time(LibavcodecSide, row.libavcodec, b, faultsB);
                time(OursSide, row.ours, a, faultsA);
            }
        }
        const double ma = Median(a), mb = Median(b);
        std::printf("  %-26s %.2f   (ours %.2f ms, libavcodec %.2f ms; %d / %d pictures; page faults per decode "
                    "%ld / %ld)%s\n",
                    row.name.c_str(), mb > 0 ? ma / mb : 0.0, 1e3 * ma, 1e3 * mb, ours, theirs, faultsA / rounds,
                    faultsB / rounds, row.program ? "  <- the program's case" : "");
    }
}

// The usual per-decoder figures of the benchmark library for every row (its filters and options
// apply), then the side-by-side ratios. "--ratios_only" skips the former, "--ratio_rounds=N" sets
// the rounds of the latter, "--ratio_row=TEXT" keeps the rows whose name holds TEXT. "--digests"
// prints only the digest of our pictures of each row.
inline int Main(int argc, char** argv, const std::vector<Row>& rows, double target)
{
    int rounds = 15;
    bool ratiosOnly = false;
    std::string only;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ratios_only")
            ratiosOnly = true;
        else if (arg.rfind("--ratio_rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(arg.c_str() + 15));
        else if (arg == "--digests") {
            for (const Row& row : rows)
                std::printf("%-24s %016llx\n", row.name.c_str(), static_cast<unsigned long long>(row.digest()));
            return 0;
        } else if (arg.rfind("--ratio_row=", 0) == 0)
            only = arg.substr(12);
        else
            rest.push_back(argv[i]);
    }
    if (!ratiosOnly) {
        for (const Row& row : rows) {
            for (const auto& [side, decode] : {std::pair{"/ours", &row.ours}, std::pair{"/libavcodec", &row.libavcodec}}) {
                benchmark::RegisterBenchmark((row.name + side).c_str(), [decode = *decode](benchmark::State& state) {
                    // The first decode, untimed, makes or reads the material.
                    int pictures = decode();
                    const long faultsBefore = ThreadPageFaults();
                    for (auto _ : state)
                        benchmark::DoNotOptimize(pictures = decode());
                    if (pictures == 0)
                        state.SkipWithError("no material");
                    ReportPictures(state, pictures);
                    state.counters["faults"] =
                        benchmark::Counter(static_cast<double>(ThreadPageFaults() - faultsBefore),
                                           benchmark::Counter::kAvgIterations);
                })->Unit(benchmark::kMillisecond);
            }
        }
        int n = static_cast<int>(rest.size());
        benchmark::Initialize(&n, rest.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    PrintRatios(rows, rounds, target, only);
    return 0;
}

} // namespace bench_support
