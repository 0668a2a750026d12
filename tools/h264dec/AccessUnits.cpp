#include "tools/h264dec/AccessUnits.h"

#include <cstring>

#include "umc/core/VideoData.h"
#include "umc/core/VideoDecoder.h"
#include "umc/h264/H264VideoDecoder.h"

namespace lumo::h264dec {

std::vector<ByteRange> SplitAccessUnits(const uint8_t* data, size_t size)
{
    std::vector<ByteRange> units;
    size_t unitStart = 0;
    bool hasPicture = false;
    for (size_t i = 0; i + 3 < size; ++i) {
        // Start codes end in the byte 1: the search jumps from one to the next.
        const void* one = std::memchr(data + i + 2, 1, size - 3 - i);
        if (!one)
            break;
        i = static_cast<size_t>(static_cast<const uint8_t*>(one) - data) - 2;
        if (data[i] != 0 || data[i + 1] != 0)
            continue;
        // A four-byte start code belongs to the unit it starts.
        const size_t codeStart = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        const int type = data[i + 3] & 0x1F;
        const bool slice = type == 1 || type == 5;
        const bool firstSlice = slice && i + 4 < size && (data[i + 4] & 0x80);
        const bool opensUnit = type == 9 || type == 7 || type == 8 || type == 6 || type == 13 ||
                               (type >= 14 && type <= 18) || firstSlice;
        if (hasPicture && opensUnit && codeStart > unitStart) {
            units.push_back({unitStart, codeStart - unitStart});
            unitStart = codeStart;
            hasPicture = false;
        }
        if (slice)
            hasPicture = true;
        i += 2;
    }
    if (size > unitStart)
        units.push_back({unitStart, size - unitStart});
    return units;
}

namespace {

// The pictures go to the post-processing stage; the output only says that one came, which
// takes a few bytes of room (without any, every call would look empty and the decoder would
// go on giving out pictures in the same call).
struct PictureSignal {
    PictureSignal() { picture.MediaData::SetBuffer(room, sizeof room); }
    uint8_t room[16] = {};
    UMC::VideoData picture;
};

} // namespace

void FeedAccessUnits(UMC::VideoDecoder& decoder, const uint8_t* data, size_t size, size_t first, size_t last)
{
    FeedAccessUnits(decoder, data, SplitAccessUnits(data, size), first, last);
}

void FeedAccessUnits(UMC::VideoDecoder& decoder, const uint8_t* data, const std::vector<ByteRange>& units,
                     size_t first, size_t last)
{
    PictureSignal out;
    // The decoder reads its input and never writes it.
    auto* bytes = const_cast<uint8_t*>(data);
    for (size_t u = first; u < last && u < units.size(); ++u) {
        UMC::MediaData input;
        input.SetBuffer(bytes + units[u].offset, static_cast<uint32_t>(units[u].size));
        input.SetDataSize(static_cast<uint32_t>(units[u].size));
        for (;;) {
            const uint32_t before = input.GetDataSize();
            const UMC::Status s = decoder.GetFrame(&input, &out.picture);
            if (input.GetDataSize() <= 4 || (s != UMC::UMC_OK && input.GetDataSize() == before))
                break;
        }
    }
}

void DrainDecoder(UMC::VideoDecoder& decoder)
{
    PictureSignal out;
    while (decoder.GetFrame(nullptr, &out.picture) == UMC::UMC_OK) {
    }
}

void DecodeAccessUnits(UMC::VideoDecoder& decoder, const uint8_t* data, size_t size)
{
    FeedAccessUnits(decoder, data, size);
    DrainDecoder(decoder);
}

bool DecodeStream(const uint8_t* data, size_t size, int threads, UMC::BaseCodec& output)
{
    return DecodeStream(data, SplitAccessUnits(data, size), threads, output);
}

bool DecodeStream(const uint8_t* data, const std::vector<ByteRange>& units, int threads, UMC::BaseCodec& output)
{
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = threads;
    params.flags = UMC::FLAG_VDEC_REORDER;
    params.postProcessing = &output;
    if (decoder.Init(&params) != UMC::UMC_OK)
        return false;
    FeedAccessUnits(decoder, data, units);
    DrainDecoder(decoder);
    return true;
}

} // namespace lumo::h264dec
