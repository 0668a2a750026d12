// The MPEG-1/MPEG-2 decoder on hostile bytes. The first byte picks the way the rest is fed:
//   bit 0: three slice threads instead of one;  bit 1: reordering off;
//   bit 2: the whole buffer at once instead of one picture per call (as a recording stores them);
//   bit 3: initialise without initial data (the first call finds the sequence header).
// Every call's input is an exact copy of its bytes, so that any read beyond them is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "umc/core/VideoData.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

namespace {

// Picture units: cut before every picture start code that follows another one.
std::vector<std::pair<size_t, size_t>> Units(const uint8_t* data, size_t size)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t start = 0;
    bool pictureSeen = false;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) {
            if (pictureSeen) {
                units.emplace_back(start, i - start);
                start = i;
            }
            pictureSeen = true;
        }
    }
    units.emplace_back(start, size - start);
    return units;
}

void Feed(UMC::MPEG2VideoDecoder& decoder, UMC::VideoData& out, const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    UMC::MediaData in;
    in.SetBuffer(copy.get(), static_cast<uint32_t>(size));
    in.SetDataSize(static_cast<uint32_t>(size));
    for (int guard = 0; guard < 4096 && in.GetDataSize() > 0; ++guard) {
        const uint32_t before = in.GetDataSize();
        const UMC::Status st = decoder.GetFrame(&in, &out);
        if (st != UMC::UMC_OK && in.GetDataSize() == before)
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    UMC::MPEG2VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = (mode & 1) ? 3 : 1;
    params.flags = (mode & 2) ? 0 : 4;
    std::unique_ptr<uint8_t[]> initCopy(new uint8_t[size ? size : 1]);
    std::copy(data, data + size, initCopy.get());
    UMC::MediaData initial;
    initial.SetBuffer(initCopy.get(), static_cast<uint32_t>(size));
    initial.SetDataSize(static_cast<uint32_t>(size));
    if (!(mode & 8))
        params.initialData = &initial;
    else
        params.streamInfo = {352, 288};
    if (decoder.Init(&params) != UMC::UMC_OK)
        return 0;
    UMC::VideoDecoderParams info;
    decoder.GetInfo(&info);
    UMC::VideoData out;
    out.Init(info.streamInfo.width, info.streamInfo.height, UMC::YUV420, 8);
    out.Alloc();
    if (mode & 4) {
        Feed(decoder, out, data, size);
    } else {
        for (const auto& unit : Units(data, size))
            Feed(decoder, out, data + unit.first, unit.second);
    }
    for (int i = 0; i < 4 && decoder.GetFrame(nullptr, &out) == UMC::UMC_OK; ++i) {
    }
    UMC::MediaData user;
    while (decoder.GetUserData(&user) == UMC::UMC_OK) {
    }
    return 0;
}
