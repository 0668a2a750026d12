// Decoding 720x576 MPEG-2 (4:2:0 and 4:2:2, I/P/B) with our decoder beside libavcodec on
// one thread, in the same run. The streams are made once by ffmpeg in the test data folder.
// Report the ratio of the two times per format.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

namespace {

std::vector<uint8_t> Stream(const std::string& pixelFormat)
{
    const std::string dir = std::string(LUMO_TEST_DATA_DIR) + "/mpeg2";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/bench_720x576_" + pixelFormat + ".m2v";
    if (!std::filesystem::exists(path)) {
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 50 -pix_fmt " +
                                pixelFormat + " -c:v mpeg2video -g 12 -bf 2 -b:v 8M -maxrate 9M -bufsize 2M "
                                "-flags +ildct+ilme -f rawvideo " + path + ".tmp && mv " + path + ".tmp " + path;
        if (std::system(cmd.c_str()) != 0)
            return {};
    }
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void DecodeOurs(benchmark::State& state, const std::string& pixelFormat)
{
    std::vector<uint8_t> bytes = Stream(pixelFormat);
    if (bytes.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    const bool is422 = pixelFormat == "yuv422p";
    int pictures = 0;
    for (auto _ : state) {
        UMC::MPEG2VideoDecoder decoder;
        UMC::MediaData in;
        in.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        in.SetDataSize(static_cast<uint32_t>(bytes.size()));
        UMC::VideoDecoderParams params;
        params.initialData = &in;
        params.numThreads = 1;
        params.flags = 4;
        decoder.Init(&params);
        UMC::VideoData out;
        out.Init(720, 576, is422 ? UMC::YUV422 : UMC::YUV420, 8);
        out.Alloc();
        pictures = 0;
        while (in.GetDataSize() > 0) {
            const uint32_t before = in.GetDataSize();
            const UMC::Status st = decoder.GetFrame(&in, &out);
            pictures += st == UMC::UMC_OK;
            if (st != UMC::UMC_OK && in.GetDataSize() == before)
                break;
        }
        while (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK)
            ++pictures;
        benchmark::DoNotOptimize(out.GetPlanePointer(0));
    }
    state.counters["pictures"] = pictures;
    state.SetItemsProcessed(state.iterations() * pictures);
}

void DecodeLibavcodec(benchmark::State& state, const std::string& pixelFormat)
{
    std::vector<uint8_t> bytes = Stream(pixelFormat);
    if (bytes.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const size_t size = bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    int pictures = 0;
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        pictures = 0;
        const uint8_t* p = bytes.data();
        size_t left = size;
        auto drain = [&]() {
            while (avcodec_receive_frame(ctx, frame) == 0)
                ++pictures;
        };
        while (left > 0) {
            const int used = av_parser_parse2(parser, ctx, &packet->data, &packet->size, p, static_cast<int>(left),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            p += used;
            left -= static_cast<size_t>(used);
            if (packet->size) {
                avcodec_send_packet(ctx, packet);
                drain();
            }
        }
        av_parser_parse2(parser, ctx, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (packet->size) {
            avcodec_send_packet(ctx, packet);
            drain();
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_parser_close(parser);
        avcodec_free_context(&ctx);
    }
    state.counters["pictures"] = pictures;
    state.SetItemsProcessed(state.iterations() * pictures);
}

BENCHMARK_CAPTURE(DecodeOurs, yuv420p, std::string("yuv420p"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeLibavcodec, yuv420p, std::string("yuv420p"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeOurs, yuv422p, std::string("yuv422p"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeLibavcodec, yuv422p, std::string("yuv422p"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
