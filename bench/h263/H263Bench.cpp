// Decoding CIF H.263 (one I picture, then P pictures) with our decoder beside libavcodec on
// one thread, in the same run: baseline, and with four vectors, overlapped motion
// compensation and the deblocking filter. Both get the same pictures one per call. The
// streams are made once by ffmpeg in the test data folder. Report the ratio of the times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "umc/core/VideoData.h"
#include "umc/h263/H263VideoDecoder.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

Units Pictures(const std::string& name, const std::string& options)
{
    const std::string dir = std::string(LUMO_TEST_DATA_DIR) + "/h263";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/bench_cif_" + name + ".h263";
    if (!std::filesystem::exists(path)) {
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=30000/1001 -frames:v 60 "
                                "-g 600 -b:v 600k " + options + " -f h263 " + path + ".tmp && mv " + path + ".tmp " + path;
        if (std::system(cmd.c_str()) != 0)
            return {};
    }
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> es((std::istreambuf_iterator<char>(f)), {});
    Units units;
    size_t start = 0;
    for (size_t i = 1; i + 2 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && (es[i + 2] & 0xFC) == 0x80) {
            units.emplace_back(es.begin() + static_cast<long>(start), es.begin() + static_cast<long>(i));
            start = i;
        }
    if (start < es.size())
        units.emplace_back(es.begin() + static_cast<long>(start), es.end());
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
    state.counters["pictures"] = pictures;
    state.SetItemsProcessed(state.iterations() * pictures);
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
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
    int pictures = 0;
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        pictures = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            packet->data = units[i].data();
            packet->size = sizes[i];
            avcodec_send_packet(ctx, packet);
            while (avcodec_receive_frame(ctx, frame) == 0)
                ++pictures;
        }
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0)
            ++pictures;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
    state.counters["pictures"] = pictures;
    state.SetItemsProcessed(state.iterations() * pictures);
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
