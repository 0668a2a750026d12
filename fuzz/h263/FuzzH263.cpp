// The H.263 decoder on hostile bytes. The first byte picks the way the rest is fed:
//   bit 0: reordering off;  bit 1: the whole buffer at once instead of one picture per call;
//   bit 2: initialise without initial data (the first call reads the first header).
// Every call's input is an exact copy of its bytes, so that any read beyond them is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "umc/core/VideoData.h"
#include "umc/h263/H263VideoDecoder.h"

namespace {

// Picture units: cut before every picture start code.
std::vector<std::pair<size_t, size_t>> Units(const uint8_t* data, size_t size)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t start = 0;
    for (size_t i = 1; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0xFC) == 0x80) {
            units.emplace_back(start, i - start);
            start = i;
        }
    }
    units.emplace_back(start, size - start);
    return units;
}

void Feed(UMC::H263VideoDecoder& decoder, UMC::VideoData& out, const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    UMC::MediaData in;
    in.SetBuffer(copy.get(), static_cast<uint32_t>(size));
    in.SetDataSize(static_cast<uint32_t>(size));
    for (int guard = 0; guard < 4096 && in.GetDataSize() > 0; ++guard) {
        const uint32_t before = in.GetDataSize();
        decoder.GetFrame(&in, &out);
        if (in.GetDataSize() == before)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    UMC::H263VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = 1;
    params.flags = (mode & 1) ? 0 : 4;
    std::unique_ptr<uint8_t[]> initCopy(new uint8_t[size ? size : 1]);
    std::copy(data, data + size, initCopy.get());
    UMC::MediaData initial;
    initial.SetBuffer(initCopy.get(), static_cast<uint32_t>(size));
    initial.SetDataSize(static_cast<uint32_t>(size));
    if (!(mode & 4))
        params.initialData = &initial;
    else
        params.streamInfo.width = 176, params.streamInfo.height = 144;
    if (decoder.Init(&params) != UMC::UMC_OK)
        return 0;
    UMC::VideoDecoderParams info;
    decoder.GetInfo(&info);
    UMC::VideoData out;
    out.Init(info.streamInfo.width, info.streamInfo.height, UMC::YUV420, 8);
    out.Alloc();
    if (mode & 2) {
        Feed(decoder, out, data, size);
    } else {
        for (const auto& unit : Units(data, size))
            Feed(decoder, out, data + unit.first, unit.second);
    }
    for (int i = 0; i < 4 && decoder.GetFrame(nullptr, &out) == UMC::UMC_OK; ++i) {
    }
    return 0;
}
