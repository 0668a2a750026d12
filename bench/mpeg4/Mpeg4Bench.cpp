// Our MPEG-4 visual decoder beside libavcodec's, one thread each, on the same streams:
// 720x576 advanced simple profile with B-VOPs, and CIF simple profile, each decode by a decoder
// made for it; and a long 720x576 stream, one decoder for all of its pictures, as the program
// decodes a recording. The ratios are printed from a side-by-side run (see
// bench/support/DecoderBench.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/DecoderBench.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

namespace {

// Both decoders read the stream where it lies, followed by libavcodec's zeroed padding: a
// decode copies nothing first.
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> vops; // one piece per VOP, headers included
    int frames = 0;
};

Stream Make(const std::string& name, const std::string& size, int frames, const std::string& options)
{
    Stream s;
    s.bytes = bench_support::CachedStream("mpeg4-bench", name + ".m4v",
                                          "-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                                              std::to_string(frames) + " " + options + " -f m4v");
    if (s.bytes.empty())
        return {};
    size_t start = 0;
    bool vop = false;
    for (size_t i = 0; i + 3 < s.bytes.size(); ++i) {
        if (s.bytes[i] || s.bytes[i + 1] || s.bytes[i + 2] != 1)
            continue;
        const uint8_t code = s.bytes[i + 3];
        if (vop && (code == 0xB6 || code == 0xB0 || code == 0xB3 || code <= 0x2F)) {
            s.vops.emplace_back(start, i - start);
            start = i;
            vop = false;
        }
        vop = vop || code == 0xB6;
    }
    s.vops.emplace_back(start, s.bytes.size() - start);
    s.frames = frames;
    s.bytes.resize(s.bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return s;
}

const Stream& Asp576()
{
    static const Stream s = Make("asp_576", "720x576", 50, "-c:v mpeg4 -g 12 -bf 2 -flags +mv4+qpel -mpeg_quant 1 -q:v 3");
    return s;
}

// 600 pictures: the decoder's making and its first use of fresh memory weigh little.
const Stream& Asp576Long()
{
    static const Stream s =
        Make("asp_576_long", "720x576", 600, "-c:v mpeg4 -g 12 -bf 2 -flags +mv4+qpel -mpeg_quant 1 -q:v 3");
    return s;
}

const Stream& CifSimple()
{
    static const Stream s = Make("simple_cif", "352x288", 100, "-c:v mpeg4 -g 12 -q:v 3");
    return s;
}

// digest, when given, takes every picture let out.
int DecodeOurs(const Stream& s, uint64_t* digest = nullptr)
{
    using namespace UMC;
    MPEG4VideoDecoder dec;
    VideoDecoderParams params;
    params.numThreads = 1;
    params.flags = FLAG_VDEC_REORDER;
    // The decoder only reads its input.
    auto* data = const_cast<uint8_t*>(s.bytes.data());
    MediaData first;
    first.SetBuffer(data, static_cast<uint32_t>(s.vops[0].second));
    first.SetDataSize(static_cast<uint32_t>(s.vops[0].second));
    params.initialData = &first;
    if (dec.Init(&params) != UMC_OK)
        return 0;
    VideoDecoderParams info;
    dec.GetInfo(&info);
    VideoData out;
    out.Init(info.streamInfo.width, info.streamInfo.height, YUV420, 0);
    out.Alloc();
    int pictures = 0;
    for (const auto& [start, length] : s.vops) {
        MediaData in;
        in.SetBuffer(data + start, static_cast<uint32_t>(length));
        in.SetDataSize(static_cast<uint32_t>(length));
        if (dec.GetFrame(&in, &out) == UMC_OK) {
            ++pictures;
            if (digest)
                bench_support::FoldPicture(out, *digest);
        }
    }
    if (dec.GetFrame(nullptr, &out) == UMC_OK) {
        ++pictures;
        if (digest)
            bench_support::FoldPicture(out, *digest);
    }
    return pictures;
}

int DecodeLibavcodec(const Stream& s)
{
    bench_support::LibavcodecDecoder decoder(AV_CODEC_ID_MPEG4);
    if (!decoder.Open())
        return 0;
    auto* data = const_cast<uint8_t*>(s.bytes.data());
    int pictures = 0;
    for (const auto& [start, length] : s.vops)
        pictures += decoder.Send(data + start, static_cast<int>(length));
    pictures += decoder.Flush();
    return pictures;
}

} // namespace

int main(int argc, char** argv)
{
    const auto row = [](const char* name, const Stream& (*material)(), bool program = false) {
        return bench_support::Row{name, [material] { return material().bytes.empty() ? 0 : DecodeOurs(material()); },
                                  [material] { return material().bytes.empty() ? 0 : DecodeLibavcodec(material()); },
                                  [material] {
                                      uint64_t digest = 0;
                                      if (!material().bytes.empty())
                                          DecodeOurs(material(), &digest);
                                      return digest;
                                  },
                                  program};
    };
    return bench_support::Main(argc, argv,
                               {row("Asp720x576_BVops", Asp576), row("CifSimple", CifSimple),
                                row("Asp720x576_600_OneDecoder", Asp576Long, true)},
                               1.2);
}
