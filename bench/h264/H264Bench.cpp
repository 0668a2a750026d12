// Decoding 1080p H.264 (CAVLC Baseline, CAVLC High with B pyramids, x264's defaults with CABAC)
// and a 10-bit 4:2:2 CAVLC stream with our decoder beside libavcodec on one thread, and pictures
// cut into many slices (one macroblock each, at most 400 bytes each at 720p, 16 and 64 a
// picture). The streams are made once by ffmpeg (libx264) in the test data folder; the ratios
// come from a side-by-side run (see bench/support/DecoderBench.h). "--threads=N[,N...]" (2 to 8)
// prints instead the wall time of our decoder with each N threads against ours and libavcodec's
// with one ("--thread_rounds=R").
// "--fresh_memory" gives our decoder's kept picture memory back to the system before each of its
// decodes, so that every decode maps and faults in its pictures anew, as libavcodec's does here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/DecoderBench.h"
extern "C" {
#include <libavutil/log.h>
}
#include "platform/win32/LargeBlocks.h"
#include "tools/h264dec/AccessUnits.h"
#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"

namespace {

// The elementary stream followed by libavcodec's zeroed padding, and its access units: a
// recording hands the decoder one unit per record, so cutting the stream is not timed.
struct Material {
    std::vector<uint8_t> padded;
    size_t size = 0;
    std::vector<lumo::h264dec::ByteRange> units;
};

// The last stage of our decoder: counts the pictures it is given, and folds them into a digest
// when asked; it copies nothing, as libavcodec's side keeps its pictures where they are.
class PictureCounter : public UMC::BaseCodec {
    UMC_DERIVED_CLASS(PictureCounter, BaseCodec)
public:
    explicit PictureCounter(uint64_t* digestInto) : digest(digestInto) {}
    UMC::Status Init(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status GetFrame(UMC::MediaData* in, UMC::MediaData* out) override
    {
        auto* picture = UMC::DynamicCast<UMC::VideoData>(in);
        if (!picture || !out)
            return UMC::UMC_ERR_NULL_PTR;
        ++pictures;
        if (digest)
            bench_support::FoldPicture(*picture, *digest);
        out->SetDataSize(2);
        return UMC::UMC_OK;
    }
    UMC::Status GetInfo(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status Close() override { return UMC::UMC_OK; }
    UMC::Status Reset() override { return UMC::UMC_OK; }

    int pictures = 0;

private:
    uint64_t* digest;
};

bool freshMemory = false;

// Fed one access unit at a time, as the program feeds recorded frames, then drained.
int DecodeOurs(Material& m, uint64_t* digest = nullptr, int threads = 1)
{
    if (freshMemory)
        lumo::ReleaseKeptLargeBlocks();
    PictureCounter counter(digest);
    return lumo::h264dec::DecodeStream(m.padded.data(), m.units, threads, counter) ? counter.pictures : 0;
}

int DecodeLibavcodec(Material& m) { return bench_support::DecodeWithParser(AV_CODEC_ID_H264, m.padded.data(), m.size); }

// A row over a stream made by libx264 from a moving test pattern with the given options; get()
// of the row's material (null when ffmpeg could not make it) goes into materialOut.
bench_support::Row Stream(const std::string& name, const std::string& pixelFormat, int frames,
                          const std::string& x264, std::function<Material*()>* materialOut = nullptr,
                          const std::string& size = "1920x1080")
{
    const auto m = std::make_shared<Material>();
    const auto get = [=]() -> Material* {
        if (m->size == 0) {
            m->padded = bench_support::CachedStream(
                "h264", (size == "1920x1080" ? "bench_1080p_" : "bench_" + size + "_") + name + ".264",
                "-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
                    " -pix_fmt " + pixelFormat + " -c:v libx264 -preset medium " + x264 + " -f h264");
            m->size = m->padded.size();
            m->units = lumo::h264dec::SplitAccessUnits(m->padded.data(), m->size);
            m->padded.resize(m->size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        }
        return m->size ? m.get() : nullptr;
    };
    if (materialOut)
        *materialOut = get;
    return {name, [get] { return get() ? DecodeOurs(*get()) : 0; },
            [get] { return get() ? DecodeLibavcodec(*get()) : 0; },
            [get] {
                uint64_t digest = 0;
                if (get())
                    DecodeOurs(*get(), &digest);
                return digest;
            }};
}

double WallSeconds(const std::function<int()>& decode)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(decode());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our decoder with one and with each of `threads` threads and libavcodec's with one, in turn (the
// order rotating from round to round), timed by the wall clock: the medians and, per thread
// count, the two ratios.
void PrintThreadScaling(const std::vector<std::pair<std::string, std::function<Material*()>>>& materials,
                        const std::vector<int>& threads, int rounds, const std::string& only)
{
    std::printf("\nthreads: wall time, median of %d rounds; per thread count N: ours 1 thread / ours N threads "
                "(never below 1), libavcodec 1 thread / ours N threads:\n",
                rounds);
    for (const auto& [name, get] : materials) {
        if (!only.empty() && name.find(only) == std::string::npos)
            continue;
        Material* m = get();
        if (!m) {
            std::printf("  %-28s no material\n", name.c_str());
            continue;
        }
        // Side 0: ours with one thread, 1..n: ours with threads[i - 1], n + 1: libavcodec's.
        std::vector<std::function<int()>> sides = {[m] { return DecodeOurs(*m, nullptr, 1); }};
        for (const int t : threads)
            sides.push_back([m, t] { return DecodeOurs(*m, nullptr, t); });
        sides.push_back([m] { return DecodeLibavcodec(*m); });
        const size_t count = sides.size();
        std::vector<std::vector<double>> times(count);
        for (const auto& side : sides)
            side(); // warm-up
        for (int i = 0; i < rounds; ++i)
            for (size_t k = 0; k < count; ++k) {
                const size_t which = (static_cast<size_t>(i) + k) % count;
                times[which].push_back(WallSeconds(sides[which]));
            }
        std::vector<double> medians;
        for (const auto& t : times)
            medians.push_back(bench_support::Median(t));
        const double one = medians.front(), theirs = medians.back();
        std::printf("  %-28s ours 1: %.1f ms, libavcodec 1: %.1f ms\n", name.c_str(), 1e3 * one, 1e3 * theirs);
        for (size_t i = 0; i < threads.size(); ++i) {
            const double many = medians[i + 1];
            std::printf("  %-28s   %d threads: %.1f ms  %.2f  %.2f\n", "", threads[i], 1e3 * many,
                        many > 0 ? one / many : 0.0, many > 0 ? theirs / many : 0.0);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // libavcodec warns at every slice past its own count of a picture's slices.
    av_log_set_level(AV_LOG_ERROR);
    std::vector<std::pair<std::string, std::function<Material*()>>> materials(10);
    const std::vector<bench_support::Row> rows = {
        Stream("baseline_cavlc", "yuv420p", 40, "-profile:v baseline -crf 23 -x264-params keyint=50", &materials[0].second),
        Stream("high_cavlc_bpyramid", "yuv420p", 40,
               "-profile:v high -crf 23 -x264-params keyint=50:cabac=0:bframes=3:b-pyramid=normal", &materials[1].second),
        Stream("high422_10bit_cavlc", "yuv422p10le", 20, "-profile:v high422 -crf 23 -x264-params keyint=50:cabac=0",
               &materials[2].second),
        Stream("x264_defaults_cabac", "yuv420p", 40, "-crf 23 -x264-params keyint=50", &materials[3].second),
        // Pictures cut into many slices, as many cameras cut theirs.
        Stream("slices_one_mb", "yuv420p", 3, "-crf 23 -x264-params slice-max-mbs=1", &materials[4].second),
        Stream("slices_400_bytes_720p", "yuv420p", 30, "-crf 23 -x264-params slice-max-size=400", &materials[5].second,
               "1280x720"),
        Stream("slices_16", "yuv420p", 30, "-crf 23 -x264-params slices=16", &materials[6].second),
        Stream("slices_64", "yuv420p", 20, "-crf 23 -x264-params slices=64", &materials[7].second),
        // An interlaced camera's MBAFF frames cut into slices of one macroblock pair.
        Stream("slices_mbaff_pairs_576i", "yuv420p", 30, "-crf 23 -x264-params interlaced=1:tff=1:slice-max-mbs=2",
               &materials[8].second, "704x576"),
        // One picture of one-macroblock slices from a Constrained Baseline camera.
        Stream("slices_one_mb_baseline", "yuv420p", 1, "-profile:v baseline -crf 23 -x264-params slice-max-mbs=1",
               &materials[9].second),
    };
    for (size_t i = 0; i < rows.size(); ++i)
        materials[i].first = rows[i].name;
    // The thread options are taken out here; the rest goes to the shared main.
    std::vector<int> threads;
    int rounds = 9;
    std::string only;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--threads=", 0) == 0) {
            // A list: "--threads=2,4,8".
            for (size_t at = 10; at < arg.size();) {
                const size_t comma = std::min(arg.find(',', at), arg.size());
                const int t = std::atoi(arg.substr(at, comma - at).c_str());
                if (t >= 2 && t <= 8)
                    threads.push_back(t);
                at = comma + 1;
            }
        }
        else if (arg.rfind("--thread_rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(arg.c_str() + 16));
        else if (arg == "--fresh_memory")
            freshMemory = true;
        else {
            if (arg.rfind("--ratio_row=", 0) == 0)
                only = arg.substr(12);
            rest.push_back(argv[i]);
        }
    }
    if (!threads.empty()) {
        PrintThreadScaling(materials, threads, rounds, only);
        return 0;
    }
    return bench_support::Main(static_cast<int>(rest.size()), rest.data(), rows, 1.5);
}
