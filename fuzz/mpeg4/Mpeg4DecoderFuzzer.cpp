// Feeds arbitrary data to the MPEG-4 decoder the way the codec wrapper does: one call per
// VOP-sized piece (cut before every VOP start code), then one call without data, with the
// output picture following the size the decoder reports.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "umc/core/VideoData.h"
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

namespace {

std::vector<std::pair<size_t, size_t>> Pieces(const uint8_t* data, size_t size)
{
    std::vector<std::pair<size_t, size_t>> pieces;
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
    // The decoder reads but never writes the input; a private copy keeps that honest.
    std::vector<uint8_t> copy(data, data + size);
    const auto pieces = Pieces(copy.data(), copy.size());

    MPEG4VideoDecoder decoder;
    VideoDecoderParams params;
    params.numThreads = 1;
    params.flags = FLAG_VDEC_REORDER;
    MediaData first;
    first.SetBuffer(copy.data() + pieces[0].first, static_cast<uint32_t>(pieces[0].second));
    first.SetDataSize(static_cast<uint32_t>(pieces[0].second));
    params.initialData = &first;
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
        MediaData in;
        in.SetBuffer(copy.data() + start, static_cast<uint32_t>(length));
        in.SetDataSize(static_cast<uint32_t>(length));
        decoder.GetFrame(&in, &out);
    }
    follow();
    decoder.GetFrame(nullptr, &out);
    return 0;
}
