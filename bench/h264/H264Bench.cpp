// Decoding 1080p H.264 (CAVLC Baseline, CAVLC High with B pyramids, x264's defaults with CABAC)
// and a 10-bit 4:2:2 CAVLC stream with our decoder beside libavcodec on one thread. The streams
// are made once by ffmpeg (libx264) in the test data folder; the ratios come from a side-by-side
// run (see bench/support/DecoderBench.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/DecoderBench.h"
#include "tools/h264dec/AccessUnits.h"
#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

// The elementary stream followed by libavcodec's zeroed padding.
struct Material {
    std::vector<uint8_t> padded;
    size_t size = 0;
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

// Fed one access unit at a time, as the program feeds recorded frames, then drained.
int DecodeOurs(Material& m, uint64_t* digest = nullptr)
{
    PictureCounter counter(digest);
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = 1;
    params.flags = UMC::FLAG_VDEC_REORDER;
    params.postProcessing = &counter;
    if (decoder.Init(&params) != UMC::UMC_OK)
        return 0;
    lumo::h264dec::DecodeAccessUnits(decoder, m.padded.data(), m.size);
    return counter.pictures;
}

int DecodeLibavcodec(Material& m) { return bench_support::DecodeWithParser(AV_CODEC_ID_H264, m.padded.data(), m.size); }

// A row over a stream made by libx264 from a moving test pattern with the given options.
bench_support::Row Stream(const std::string& name, const std::string& pixelFormat, int frames,
                          const std::string& x264)
{
    const auto m = std::make_shared<Material>();
    const auto get = [=]() -> Material* {
        if (m->size == 0) {
            m->padded = bench_support::CachedStream(
                "h264", "bench_1080p_" + name + ".264",
                "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
                    " -pix_fmt " + pixelFormat + " -c:v libx264 -preset medium " + x264 + " -f h264");
            m->size = m->padded.size();
            m->padded.resize(m->size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        }
        return m->size ? m.get() : nullptr;
    };
    return {name, [get] { return get() ? DecodeOurs(*get()) : 0; },
            [get] { return get() ? DecodeLibavcodec(*get()) : 0; },
            [get] {
                uint64_t digest = 0;
                if (get())
                    DecodeOurs(*get(), &digest);
                return digest;
            }};
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<bench_support::Row> rows = {
        Stream("baseline_cavlc", "yuv420p", 40, "-profile:v baseline -crf 23 -x264-params keyint=50"),
        Stream("high_cavlc_bpyramid", "yuv420p", 40,
               "-profile:v high -crf 23 -x264-params keyint=50:cabac=0:bframes=3:b-pyramid=normal"),
        Stream("high422_10bit_cavlc", "yuv422p10le", 20, "-profile:v high422 -crf 23 -x264-params keyint=50:cabac=0"),
        Stream("x264_defaults_cabac", "yuv420p", 40, "-crf 23 -x264-params keyint=50"),
    };
    return bench_support::Main(argc, argv, rows, 1.5);
}
