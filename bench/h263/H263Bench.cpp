// Decoding CIF H.263 (one I picture, then P pictures) with our decoder beside libavcodec on
// one thread, in the same run: baseline, and with four vectors, overlapped motion
// compensation and the deblocking filter. Both get the same pictures one per call. The
// streams are made once by ffmpeg in the test data folder. Report the ratio of the times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/DecoderBench.h"
#include "tests/support/StreamMaterial.h"
#include "umc/core/VideoData.h"
#include "umc/h263/H263VideoDecoder.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

Units Pictures(const std::string& name, const std::string& options)
{
    Units units = lumo_test::SplitAtPictureStartCodes(bench_support::CachedStream(
        "h263", "bench_cif_" + name + ".h263",
        "-f lavfi -i testsrc2=size=352x288:rate=30000/1001 -frames:v 60 -g 600 -b:v 600k " + options + " -f h263"));
    // Room for libavcodec's padding; the payload sizes stay those of the pictures.
    for (auto& u : units)
        u.reserve(u.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    return units;
}

void DecodeOurs(benchmark::State& state, const std::string& name, const std::string& options)
{
    const Units units = Pictures(name, options);
    if (units.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    int pictures = 0;
    for (auto _ : state) {
        UMC::H263VideoDecoder decoder;
        UMC::MediaData first;
        first.SetBuffer(const_cast<uint8_t*>(units[0].data()), static_cast<uint32_t>(units[0].size()));
        first.SetDataSize(static_cast<uint32_t>(units[0].size()));
        UMC::VideoDecoderParams params;
        params.initialData = &first;
        params.numThreads = 1;
        params.flags = 4;
        decoder.Init(&params);
        UMC::VideoData out;
        out.Init(352, 288, UMC::YUV420, 8);
        out.Alloc();
        pictures = 0;
        for (const auto& u : units) {
            UMC::MediaData in;
            in.SetBuffer(const_cast<uint8_t*>(u.data()), static_cast<uint32_t>(u.size()));
            in.SetDataSize(static_cast<uint32_t>(u.size()));
            pictures += decoder.GetFrame(&in, &out) == UMC::UMC_OK;
        }
        pictures += decoder.GetFrame(nullptr, &out) == UMC::UMC_OK;
        benchmark::DoNotOptimize(out.GetPlanePointer(0));
    }
    bench_support::ReportPictures(state, pictures);
}

void DecodeLibavcodec(benchmark::State& state, const std::string& name, const std::string& options)
{
    Units units = Pictures(name, options);
    if (units.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    std::vector<int> sizes;
    for (auto& u : units) {
        sizes.push_back(static_cast<int>(u.size()));
        u.resize(u.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    int pictures = 0;
    for (auto _ : state) {
        bench_support::LibavcodecDecoder decoder(AV_CODEC_ID_H263);
        pictures = 0;
        for (size_t i = 0; i < units.size(); ++i)
            pictures += decoder.Send(units[i].data(), sizes[i]);
        pictures += decoder.Flush();
    }
    bench_support::ReportPictures(state, pictures);
}

const std::string kBaseline = "-c:v h263";
const std::string kAdvanced = "-c:v h263p -flags +mv4+loop -obmc 1 -umv 1";

BENCHMARK_CAPTURE(DecodeOurs, baseline, std::string("baseline"), kBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeLibavcodec, baseline, std::string("baseline"), kBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeOurs, mv4_obmc_loop, std::string("mv4_obmc_loop"), kAdvanced)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeLibavcodec, mv4_obmc_loop, std::string("mv4_obmc_loop"), kAdvanced)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
