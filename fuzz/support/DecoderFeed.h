#pragma once
// Shared by the video decoder fuzz targets: the decoder is initialised and fed the way a mode
// byte chooses, every call's input an exact heap copy of its bytes, so that any read beyond
// them is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "umc/core/MediaData.h"
#include "umc/core/VideoData.h"
#include "umc/core/VideoDecoder.h"

namespace fuzz_support {

// Pieces of the input: offset and length.
using Units = std::vector<std::pair<size_t, size_t>>;

// A heap copy of exactly these bytes with a media buffer over all of them.
class ExactInput {
public:
    ExactInput(const uint8_t* data, size_t size) : copy_(new uint8_t[size ? size : 1])
    {
        std::copy(data, data + size, copy_.get());
        media_.SetBuffer(copy_.get(), static_cast<uint32_t>(size));
        media_.SetDataSize(static_cast<uint32_t>(size));
    }
    UMC::MediaData* Media() { return &media_; }

private:
    std::unique_ptr<uint8_t[]> copy_;
    UMC::MediaData media_;
};

// More pictures than any decoder holds back.
constexpr int kDrainBound = 1 << 16;

struct FeedPlan {
    bool whole = false;       // the whole input in one call instead of one unit per call
    bool initialData = true;  // initialise with the input; otherwise with params' stream size
    // A call that read nothing ends the unit only when it also failed (a decoder that
    // delivers a held picture without reading is called again).
    bool stopOnlyOnError = false;
};

// Calls the decoder until the input is read, a call reads nothing, or a bound is reached.
template <class Decoder>
void Feed(Decoder& decoder, UMC::VideoData& out, const uint8_t* data, size_t size, bool stopOnlyOnError)
{
    ExactInput input(data, size);
    UMC::MediaData& in = *input.Media();
    for (int guard = 0; guard < 4096 && in.GetDataSize() > 0; ++guard) {
        const uint32_t before = in.GetDataSize();
        const UMC::Status st = decoder.GetFrame(&in, &out);
        if (in.GetDataSize() == before && (!stopOnlyOnError || st != UMC::UMC_OK))
            break;
    }
}

// Initialises the decoder (threads, flags and, without initial data, the stream size already
// in params), feeds it the input by plan, cut by `cut` into units, drains it of every picture
// it holds, and calls `after` with the decoder while the inputs and the picture still live.
// False when the decoder refused to initialise.
struct NothingAfter {
    template <class Decoder>
    void operator()(Decoder&) const
    {
    }
};

template <class Decoder, class Cut, class After = NothingAfter>
bool DecodeAll(Decoder& decoder, UMC::VideoDecoderParams& params, const uint8_t* data, size_t size,
               const FeedPlan& plan, Cut cut, After after = {})
{
    ExactInput initial(data, size);
    if (plan.initialData)
        params.initialData = initial.Media();
    if (decoder.Init(&params) != UMC::UMC_OK)
        return false;
    // The output is as large as the stream says, or, before the decoder knows the stream, as
    // params say: a picture given out into an empty buffer would read as none.
    UMC::VideoDecoderParams info;
    if (decoder.GetInfo(&info) != UMC::UMC_OK || info.streamInfo.width <= 0 || info.streamInfo.height <= 0)
        info.streamInfo = params.streamInfo;
    UMC::VideoData out;
    out.Init(info.streamInfo.width, info.streamInfo.height, UMC::YUV420, 8);
    out.Alloc();
    if (plan.whole) {
        Feed(decoder, out, data, size, plan.stopOnlyOnError);
    } else {
        for (const auto& unit : cut(data, size))
            Feed(decoder, out, data + unit.first, unit.second, plan.stopOnlyOnError);
    }
    // Every picture the decoder still holds comes out; the bound only stops a decoder that
    // would give pictures for ever.
    for (int i = 0; i < kDrainBound && decoder.GetFrame(nullptr, &out) == UMC::UMC_OK; ++i) {
    }
    after(decoder);
    return true;
}

} // namespace fuzz_support
