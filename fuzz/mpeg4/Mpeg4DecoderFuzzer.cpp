// Feeds arbitrary data to the MPEG-4 decoder the way the codec wrapper does: one call per
// VOP-sized piece (cut before every VOP start code), then one call without data, with the
// output picture following the size the decoder reports. Every call's input is an exact copy
// of its piece, so that any read beyond it is caught.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/DecoderFeed.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

namespace {

fuzz_support::Units Pieces(const uint8_t* data, size_t size)
{
    fuzz_support::Units pieces;
    size_t start = 0;
    for (size_t i = 1; i + 3 < size; ++i) {
        const bool vop = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6;
        const bool picture = data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0xFC) == 0x80;
        if ((vop || picture) && i - start > 4) {
            pieces.emplace_back(start, i - start);
            start = i;
        }
    }
    pieces.emplace_back(start, size - start);
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace UMC;
    if (size < 4)
        return 0;
    const auto pieces = Pieces(data, size);

    MPEG4VideoDecoder decoder;
    VideoDecoderParams params;
    params.numThreads = 1;
    params.flags = FLAG_VDEC_REORDER;
    fuzz_support::ExactInput first(data + pieces[0].first, pieces[0].second);
    params.initialData = first.Media();
    if (decoder.Init(&params) != UMC_OK) {
        params.initialData = nullptr;
        params.streamInfo.width = 64;
        params.streamInfo.height = 48;
        if (decoder.Init(&params) != UMC_OK)
            return 0;
    }
    VideoData out;
    int w = 0, h = 0;
    auto follow = [&] {
        VideoDecoderParams info;
        if (decoder.GetInfo(&info) != UMC_OK)
            return;
        if (info.streamInfo.width != w || info.streamInfo.height != h) {
            w = info.streamInfo.width;
            h = info.streamInfo.height;
            if (w > 0 && h > 0 && out.Init(w, h, YUV420, 0) == UMC_OK)
                out.Alloc();
        }
    };
    for (const auto& [start, length] : pieces) {
        follow();
        fuzz_support::ExactInput in(data + start, length);
        decoder.GetFrame(in.Media(), &out);
    }
    follow();
    decoder.GetFrame(nullptr, &out);
    return 0;
}
