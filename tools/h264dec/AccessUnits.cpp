#include "tools/h264dec/AccessUnits.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "umc/core/VideoData.h"
#include "umc/core/VideoDecoder.h"
#include "umc/h264/H264PictureStarts.h"
#include "umc/h264/H264VideoDecoder.h"

namespace lumo::h264dec {

std::vector<ByteRange> SplitAccessUnits(const uint8_t* data, size_t size)
{
    // Where each start code begins (a four-byte one with its leading zero) and its unit after it.
    std::vector<size_t> codes;
    for (size_t i = 0; i + 3 < size; ++i) {
        // Start codes end in the byte 1: the search jumps from one to the next.
        const void* one = std::memchr(data + i + 2, 1, size - 3 - i);
        if (!one)
            break;
        i = static_cast<size_t>(static_cast<const uint8_t*>(one) - data) - 2;
        if (data[i] != 0 || data[i + 1] != 0)
            continue;
        codes.push_back(i);
        i += 2;
    }
    std::vector<ByteRange> units;
    UMC::H264PictureStarts starts;
    std::optional<UMC::H264SliceHeader> before;   // the slice before, where it could be read
    size_t unitStart = 0;
    bool hasPicture = false;
    for (size_t k = 0; k < codes.size(); ++k) {
        const size_t nal = codes[k] + 3;
        const size_t end = k + 1 < codes.size() ? codes[k + 1] : size;
        const auto length = static_cast<int32_t>(std::min<size_t>(end - nal, INT32_MAX));
        const size_t codeStart = (codes[k] > 0 && data[codes[k] - 1] == 0) ? codes[k] - 1 : codes[k];
        const int type = data[nal] & 0x1F;
        if (type == 7 || type == 8)
            starts.ParameterSet(data + nal, length);
        const bool slice = type == 1 || type == 2 || type == 5;
        bool opensUnit = type == 9 || type == 7 || type == 8 || type == 6 || type == 13 || (type >= 14 && type <= 18);
        if (slice) {
            // A slice whose header cannot be read opens a picture at macroblock 0.
            const std::optional<UMC::H264SliceHeader> h = starts.Slice(data + nal, length);
            opensUnit = h && before ? starts.NewPicture(*before, *h) : nal + 1 < size && (data[nal + 1] & 0x80);
            before = h;
        }
        if (hasPicture && opensUnit && codeStart > unitStart) {
            units.push_back({unitStart, codeStart - unitStart});
            unitStart = codeStart;
            hasPicture = false;
        }
        if (slice)
            hasPicture = true;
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
