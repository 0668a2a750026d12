// Decoding 720x576 MPEG-2 (4:2:0 and 4:2:2, I/P/B, interlaced coding) with our decoder beside
// libavcodec on one thread. The streams are made once by ffmpeg in the test data folder; the
// ratios are printed from a side-by-side run (see bench/support/DecoderBench.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/DecoderBench.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

namespace {

// The elementary stream followed by libavcodec's zeroed padding.
struct Material {
    std::vector<uint8_t> padded;
    size_t size = 0;
};

Material Stream(const std::string& pixelFormat)
{
    Material m;
    m.padded = bench_support::CachedStream("mpeg2", "bench_720x576_" + pixelFormat + ".m2v",
                                           "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 50 -pix_fmt " +
                                               pixelFormat +
                                               " -c:v mpeg2video -g 12 -bf 2 -b:v 8M -maxrate 9M -bufsize 2M "
                                               "-flags +ildct+ilme -f rawvideo");
    m.size = m.padded.size();
    m.padded.resize(m.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return m;
}

// digest, when given, takes every picture let out.
int DecodeOurs(Material& m, bool is422, uint64_t* digest = nullptr)
{
    UMC::MPEG2VideoDecoder decoder;
    // Init gets the headers before the first picture (the program gives it one record, not a
    // whole stream to copy); the pictures then come from the start of the stream.
    size_t headers = 0;
    while (headers + 3 < m.size &&
           !(m.padded[headers] == 0 && m.padded[headers + 1] == 0 && m.padded[headers + 2] == 1 &&
             m.padded[headers + 3] == 0))
        ++headers;
    UMC::MediaData initial;
    initial.SetBuffer(m.padded.data(), static_cast<uint32_t>(headers));
    initial.SetDataSize(static_cast<uint32_t>(headers));
    UMC::MediaData in;
    in.SetBuffer(m.padded.data(), static_cast<uint32_t>(m.size));
    in.SetDataSize(static_cast<uint32_t>(m.size));
    UMC::VideoDecoderParams params;
    params.initialData = &initial;
    params.numThreads = 1;
    params.flags = 4;
    decoder.Init(&params);
    UMC::VideoData out;
    out.Init(720, 576, is422 ? UMC::YUV422 : UMC::YUV420, 8);
    out.Alloc();
    int pictures = 0;
    while (in.GetDataSize() > 0) {
        const uint32_t before = in.GetDataSize();
        const UMC::Status st = decoder.GetFrame(&in, &out);
        if (st == UMC::UMC_OK) {
            ++pictures;
            if (digest)
                bench_support::FoldPicture(out, *digest);
        }
        if (st != UMC::UMC_OK && in.GetDataSize() == before)
            break;
    }
    while (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK) {
        ++pictures;
        if (digest)
            bench_support::FoldPicture(out, *digest);
    }
    benchmark::DoNotOptimize(out.GetPlanePointer(0));
    return pictures;
}

int DecodeLibavcodec(Material& m) { return bench_support::DecodeWithParser(AV_CODEC_ID_MPEG2VIDEO, m.padded.data(), m.size); }

bench_support::Row Format(const std::string& pixelFormat)
{
    // Made on first use, shared by both sides.
    const auto m = std::make_shared<Material>();
    const auto get = [=]() -> Material* {
        if (m->size == 0)
            *m = Stream(pixelFormat);
        return m->size ? m.get() : nullptr;
    };
    const bool is422 = pixelFormat == "yuv422p";
    return {pixelFormat, [get, is422] { return get() ? DecodeOurs(*get(), is422) : 0; },
            [get] { return get() ? DecodeLibavcodec(*get()) : 0; },
            [get, is422] {
                uint64_t digest = 0;
                if (get())
                    DecodeOurs(*get(), is422, &digest);
                return digest;
            }};
}

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv, {Format("yuv420p"), Format("yuv422p")}, 1.0);
}
