// Decoding 720x576 MPEG-2 (4:2:0 and 4:2:2, I/P/B) with our decoder beside libavcodec on
// one thread, in the same run. The streams are made once by ffmpeg in the test data folder.
// Report the ratio of the two times per format.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/DecoderBench.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

namespace {

std::vector<uint8_t> Stream(const std::string& pixelFormat)
{
    return bench_support::CachedStream("mpeg2", "bench_720x576_" + pixelFormat + ".m2v",
                                       "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 50 -pix_fmt " +
                                           pixelFormat +
                                           " -c:v mpeg2video -g 12 -bf 2 -b:v 8M -maxrate 9M -bufsize 2M "
                                           "-flags +ildct+ilme -f rawvideo");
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
    bench_support::ReportPictures(state, pictures);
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
    int pictures = 0;
    for (auto _ : state) {
        bench_support::LibavcodecDecoder decoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* ctx = decoder.Context();
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
        uint8_t* data = nullptr;
        int length = 0;
        pictures = 0;
        const uint8_t* p = bytes.data();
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
    }
    bench_support::ReportPictures(state, pictures);
}

BENCHMARK_CAPTURE(DecodeOurs, yuv420p, std::string("yuv420p"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeLibavcodec, yuv420p, std::string("yuv420p"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeOurs, yuv422p, std::string("yuv422p"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeLibavcodec, yuv422p, std::string("yuv422p"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
