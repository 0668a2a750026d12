// Decoding CIF H.263 (one I picture, then P pictures) with our decoder beside libavcodec on
// one thread: baseline, and with four vectors, overlapped motion compensation and the
// deblocking filter, each decode by a decoder made for it; and a long baseline stream, one
// decoder for all of its pictures, as the program decodes a recording. Both get the same
// pictures one per call. The streams are made once by
// ffmpeg in the test data folder; the ratios are printed from a side-by-side run (see
// bench/support/DecoderBench.h).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/DecoderBench.h"
#include "tests/support/StreamMaterial.h"
#include "umc/core/VideoData.h"
#include "umc/h263/H263VideoDecoder.h"

namespace {

// The pictures of a stream, each with room for libavcodec's zeroed padding after its payload.
struct Units {
    std::vector<std::vector<uint8_t>> padded;
    std::vector<int> sizes;
};

Units Pictures(const std::string& name, int frames, const std::string& options)
{
    Units units;
    for (auto& u : lumo_test::SplitAtPictureStartCodes(bench_support::CachedStream(
             "h263", "bench_cif_" + name + ".h263",
             "-f lavfi -i testsrc2=size=352x288:rate=30000/1001 -frames:v " + std::to_string(frames) +
                 " -g 600 -b:v 600k " + options + " -f h263"))) {
        units.sizes.push_back(static_cast<int>(u.size()));
        u.resize(u.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        units.padded.push_back(std::move(u));
    }
    return units;
}

// digest, when given, takes every picture let out.
int DecodeOurs(const Units& units, uint64_t* digest = nullptr)
{
    if (units.padded.empty())
        return 0;
    UMC::H263VideoDecoder decoder;
    UMC::MediaData first;
    first.SetBuffer(const_cast<uint8_t*>(units.padded[0].data()), static_cast<uint32_t>(units.sizes[0]));
    first.SetDataSize(static_cast<uint32_t>(units.sizes[0]));
    UMC::VideoDecoderParams params;
    params.initialData = &first;
    params.numThreads = 1;
    params.flags = 4;
    decoder.Init(&params);
    UMC::VideoData out;
    out.Init(352, 288, UMC::YUV420, 8);
    out.Alloc();
    int pictures = 0;
    for (size_t i = 0; i < units.padded.size(); ++i) {
        UMC::MediaData in;
        in.SetBuffer(const_cast<uint8_t*>(units.padded[i].data()), static_cast<uint32_t>(units.sizes[i]));
        in.SetDataSize(static_cast<uint32_t>(units.sizes[i]));
        if (decoder.GetFrame(&in, &out) == UMC::UMC_OK) {
            ++pictures;
            if (digest)
                bench_support::FoldPicture(out, *digest);
        }
    }
    if (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK) {
        ++pictures;
        if (digest)
            bench_support::FoldPicture(out, *digest);
    }
    benchmark::DoNotOptimize(out.GetPlanePointer(0));
    return pictures;
}

int DecodeLibavcodec(Units& units)
{
    if (units.padded.empty())
        return 0;
    bench_support::LibavcodecDecoder decoder(AV_CODEC_ID_H263);
    int pictures = 0;
    for (size_t i = 0; i < units.padded.size(); ++i)
        pictures += decoder.Send(units.padded[i].data(), units.sizes[i]);
    return pictures + decoder.Flush();
}

bench_support::Row Material(const std::string& name, const std::string& options, int frames = 60,
                            bool program = false)
{
    // Made on first use, shared by both sides.
    const auto units = std::make_shared<Units>();
    const auto get = [=]() -> Units& {
        if (units->padded.empty())
            *units = Pictures(name, frames, options);
        return *units;
    };
    return {name, [get] { return DecodeOurs(get()); }, [get] { return DecodeLibavcodec(get()); },
            [get] {
                uint64_t digest = 0;
                DecodeOurs(get(), &digest);
                return digest;
            },
            program};
}

} // namespace

int main(int argc, char** argv)
{
    return bench_support::Main(argc, argv,
                               {Material("baseline", "-c:v h263"),
                                Material("mv4_obmc_loop", "-c:v h263p -flags +mv4+loop -obmc 1 -umv 1"),
                                Material("baseline_600_OneDecoder", "-c:v h263", 600, true)},
                               1.2);
}
